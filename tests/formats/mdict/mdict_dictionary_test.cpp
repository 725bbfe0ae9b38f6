// Look-ups on dictionaries written from real FreeDict articles, in each of the encodings,
// encipherings and block types the writer offers.
#include "formats/mdict/mdict_dictionary.h"

#include <gtest/gtest.h>

#include <map>

#include "mdict_test_support.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "text/unicode.h"
#include "installed.h"

namespace tarnwick::mdict {
using namespace std::string_literals;
namespace {

namespace w = testing::mdict_writer;

// Works in one pass over the bytes, so the ampersand of an entity it has just written is not
// escaped again: "a<b" gives "a&lt;b". The four replaced characters are ASCII, so multi-byte UTF-8
// sequences pass through unchanged. Newlines become <br>.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '\n') out += "<br>";
    else out += c;
  }
  return out;
}

// The record encoding sits beside the writer options because makeSource turns the text into bytes
// through recordText before the writer sees it.
struct Variant {
  const char* name;
  w::Options options;
  bool utf16Records;
};

// One utf16 flag sets both the key option and the record flag, so the two cannot disagree within a
// variant.
Variant variant(const char* name, std::string encrypted, std::string encoding, bool utf16, std::uint8_t keyType,
                std::uint8_t recordType) {
  Variant v{name, {}, utf16};
  v.options.encrypted = std::move(encrypted);
  v.options.encoding = std::move(encoding);
  v.options.utf16Keys = utf16;
  v.options.keyBlockType = keyType;
  v.options.recordBlockType = recordType;
  return v;
}

// Built on first call and then shared by the parameterised suite and the independent-reader test.
// The encoding names differ in spelling and case ("utf-8", "Utf16"), so the reader has to accept
// these forms too.
const std::vector<Variant>& variants() {
  static const std::vector<Variant> all = {
      variant("Utf8Zlib", "0", "UTF-8", false, 2, 2),
      variant("EncipheredStoredKeys", "2", "utf-8", false, 0, 2),
      variant("Utf16StoredRecords", "0", "UTF-16", true, 2, 0),
      variant("Utf16Enciphered", "2", "Utf16", true, 0, 0),
  };
  return all;
}

// The article dictionary every variant writes: FreeDict articles as HTML, then the extras.
struct Source {
  // Parallel to records: index i in both is the same article, here as UTF-8 text and there as the
  // bytes handed to the writer. Code that shortens one must shorten the other.
  std::vector<test::SourceArticle> articles;  // in file order, extras included
  std::vector<w::Record> records;
};

// Loaded once per process and reused by each variant. The tests take an empty result to mean that
// the package is not installed, and skip.
const std::vector<test::SourceArticle>& freedict() {
  static const auto articles = test::freedictArticles(3000, 150);
  return articles;
}

// The records are derived last, from the finished article list, so the extras get them too. The
// extras cover two spellings with one folded form, a redirect that resolves, one without a target,
// and a two-step cycle.
Source makeSource(bool utf16Records) {
  Source s;
  for (const auto& a : freedict()) s.articles.push_back({a.headword, "<div>" + escape(a.text) + "</div>"});
  s.articles.push_back({"Résumé", "<p>curriculum vitae</p>"});
  s.articles.push_back({"resume", "<p>to begin again</p>"});
  s.articles.push_back({"colour", "@@@LINK=color"});
  s.articles.push_back({"color", "<p>colour, hue</p>"});
  s.articles.push_back({"grey", "@@@LINK=nothing such"});
  // The line ending belongs to the stored text. RedirectsAreFollowed expects the link target to be
  // plain "cycle", so the reader has to drop it.
  s.articles.push_back({"ring", "@@@LINK=cycle\r\n"});
  s.articles.push_back({"cycle", "@@@LINK=ring"});
  for (const auto& a : s.articles) s.records.push_back({a.headword, w::recordText(a.text, utf16Records)});
  return s;
}

class MDictVariantTest : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (freedict().empty()) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-deu is not installed");
    source_ = makeSource(GetParam().utf16Records);
    // A copy, since the parameter is const and shared between tests; the block sizes are set here
    // for all variants alike.
    w::Options o = GetParam().options;
    o.keysPerBlock = 100;
    o.recordBlockBytes = 8 * 1024;
    const w::Written file = w::write(source_.records, o);
    dict_ = std::make_shared<const MDictDictionary>(
        "/dicts/freedict.mdx", std::make_shared<const codec::MemoryByteSource>(file.bytes));
  }

  Source source_;
  std::shared_ptr<const MDictDictionary> dict_;
};

// Expected entries are grouped by folded headword in file order, because one query returns all
// keys that fold alike. The comparison goes position by position, so it checks the order of the
// entries as well as their content. The expected text is put in NFC before it is compared.
TEST_P(MDictVariantTest, ExactLookUpAnswersWhatTheSourceSays) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected;  // folded -> (key, text)
  for (const auto& a : source_.articles) expected[text::fold(a.headword)].push_back({a.headword, text::nfc(a.text)});
  EXPECT_EQ(dict_->headwordCount(), source_.articles.size());
  EXPECT_EQ(dict_->title(), "Test dictionary");
  std::size_t checked = 0;
  for (const auto& a : freedict()) {
    const auto entries = dict_->lookupExact(a.headword);
    const auto& want = expected[text::fold(a.headword)];
    ASSERT_EQ(entries.size(), want.size()) << a.headword;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(entries[i].headwords, std::vector<std::string>{want[i].first});
      EXPECT_EQ(entries[i].markup, dict::EntryMarkup::html(want[i].second)) << a.headword;
      EXPECT_EQ(entries[i].sourceFormat, dict::DictionaryFormat::mdict);
      EXPECT_EQ(entries[i].sourceTitle, "Test dictionary");
    }
    ++checked;
  }
  // Guards against a loop that passes because the source gave it few articles.
  EXPECT_GT(checked, 2000u);
  EXPECT_TRUE(dict_->lookupExact("qqqzzz-not-a-word").empty());
}

TEST_P(MDictVariantTest, FoldedQueryFindsEverySpelling) {
  std::vector<std::string> expected;
  // Collected from the source rather than written out, since FreeDict may bring its own headwords
  // that fold to "resume". The two extras give the minimum of 2 asserted below.
  for (const auto& a : source_.articles) {
    if (text::fold(a.headword) == "resume") expected.push_back(a.headword);
  }
  ASSERT_GE(expected.size(), 2u);
  std::vector<std::string> found;
  for (const auto& e : dict_->lookupExact("RESUME")) found.push_back(e.headwords.at(0));
  EXPECT_EQ(found, expected);  // key order
  EXPECT_NE(std::find(found.begin(), found.end(), "Résumé"), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "resume"), found.end());

  const auto completions = dict_->prefixMatching("RÉSU", 10);
  EXPECT_NE(std::find(completions.begin(), completions.end(), "Résumé"), completions.end());
  EXPECT_NE(std::find(completions.begin(), completions.end(), "resume"), completions.end());
  for (const auto& c : completions) EXPECT_TRUE(text::fold(c).starts_with("resu")) << c;
  EXPECT_EQ(dict_->prefixMatching("a", 5).size(), 5u);
  // A limit of zero and an empty prefix both give no completions, rather than the whole key list.
  EXPECT_TRUE(dict_->prefixMatching("a", 0).empty());
  EXPECT_TRUE(dict_->prefixMatching("", 5).empty());
  EXPECT_EQ(dict_->allHeadwords().size(), source_.articles.size());
}

TEST_P(MDictVariantTest, RedirectsAreFollowed) {
  const auto colour = dict_->lookupExact("colour");
  const auto color = dict_->lookupExact("color");
  // Without this, two empty results would count as equal and the redirect would go unchecked.
  ASSERT_FALSE(color.empty());
  ASSERT_EQ(colour.size(), color.size());
  for (std::size_t i = 0; i < color.size(); ++i) EXPECT_EQ(colour[i].markup, color[i].markup);
  // A target the dictionary lacks stays a link; a cycle ends.
  const auto grey = dict_->lookupExact("grey");
  ASSERT_EQ(grey.size(), 1u);
  EXPECT_EQ(grey[0].markup, dict::EntryMarkup::html("<a href=\"entry://nothing such\">nothing such</a>"));
  const auto ring = dict_->lookupExact("ring");
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].markup, dict::EntryMarkup::html("<a href=\"entry://cycle\">cycle</a>"));
}

// The name becomes part of the test name, so names in variants() must be unique and made of
// characters that GoogleTest accepts there, without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Variants, MDictVariantTest, ::testing::ValuesIn(variants()),
                         [](const auto& info) { return std::string(info.param.name); });

// An absent format or "html" in any of the three letter cases gives HTML markup. "Text" and a
// present but empty format give raw text.
TEST(MDictDictionary, FormatDecidesHtmlOrRawText) {
  const struct {
    std::optional<std::string> format;
    bool html;
  } cases[] = {{"Html", true}, {"HTML", true}, {"html", true}, {std::nullopt, true}, {"Text", false}, {"", false}};
  for (const auto& c : cases) {
    w::Options o;
    o.format = c.format;
    const auto file = w::write({{"word", w::recordText("<b>x</b>")}}, o);
    const MDictDictionary d("/d/x.mdx", std::make_shared<const codec::MemoryByteSource>(file.bytes));
    const auto entries = d.lookupExact("Word");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].markup,
              c.html ? dict::EntryMarkup::html("<b>x</b>") : dict::EntryMarkup::rawText("<b>x</b>"))
        << c.format.value_or("(absent)");
  }
}

TEST(MDictDictionary, RecordBoundaries) {
  // Keys a, b share an offset; c's record runs past its block; d is the last key.
  w::Options o;
  // With no title in the header, the title comes from the file name without its directory and
  // extension.
  o.title = std::nullopt;
  // A record runs from its key's offset to the next key's. The blocks hold 5 and 7 bytes, so
  // offsets 0 to 4 lie in the first and 5 to 11 in the second. Key a spans 0 to 0 and is empty; c
  // spans 3 to 7 but stops at 5; e has no next key and ends at the total, 12.
  const std::vector<w::Key> keys = {{"a", 0}, {"b", 0}, {"c", 3}, {"d", 7}, {"e", 11}};
  std::vector<w::Bytes> raw = {{'A', 'B', 0, 'C', 0}, {0, 0, 'D', 0, 'x', 0, 'E'}};
  const auto file = w::writeRaw(keys, raw, o);
  const MDictDictionary d("/d/Plain Name.mdx", std::make_shared<const codec::MemoryByteSource>(file.bytes));
  EXPECT_EQ(d.title(), "Plain Name");
  EXPECT_EQ(d.recordText(0), "");
  EXPECT_EQ(d.recordBytes(1), (codec::Bytes{'A', 'B', 0}));
  EXPECT_EQ(d.recordText(1), "AB");
  EXPECT_EQ(d.recordBytes(2), (codec::Bytes{'C', 0}));  // cut at the end of the first block
  // The s suffix keeps the whole literal; as a plain C string it would end at the NUL and compare
  // as "D".
  EXPECT_EQ(d.recordText(3), "D\0x"s);                    // inner NUL stays, outer ones go
  EXPECT_EQ(d.recordBytes(4), (codec::Bytes{'E'}));      // ends at the total, not the file's end
  const auto entries = d.lookupExact("b");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].sourceTitle, "Plain Name");
  // The nearest invalid index on each side of the five keys, 0 to 4.
  for (const std::int64_t bad : {std::int64_t{-1}, std::int64_t{5}}) {
    try {
      d.recordBytes(bad);
      // Reached when the call returns without throwing, which would otherwise pass unnoticed.
      ADD_FAILURE() << bad;
    } catch (const MDictError& e) {
      EXPECT_EQ(e, MDictError::keyIndexOutOfRange(bad));
    }
  }
}

TEST(MDictDictionary, BadRecordTextIsAnUnavailableEntryOnly) {
  // The bytes 0xFF and 0xFE never occur in valid UTF-8. Both keys fold to "bad", so one look-up
  // returns the broken record and the good one, and the failure of the first must not hide the
  // second.
  const auto file = w::write({{"bad", {0xFF, 0xFE, 'x'}}, {"Bad", w::recordText("fine")}});
  const MDictDictionary d("/d/x.mdx", std::make_shared<const codec::MemoryByteSource>(file.bytes));
  const auto entries = d.lookupExact("bad");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].markup, dict::EntryMarkup::unavailable("Failed to read record: unsupportedKeyEncoding(\"UTF-8\")"));
  EXPECT_EQ(entries[1].markup, dict::EntryMarkup::html("fine"));
}

// An independent reader (pyglossary) reads what the writer made, so the writer follows the
// format and not merely our reader.
TEST(MDictWriter, IndependentReaderAgrees) {
  if (!tarnwick::testing::haveTool("pyglossary")) TARNWICK_SKIP_OUTSIDE_CI("python3-pyglossary is not installed");
  if (freedict().empty()) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-deu is not installed");
  for (const Variant& v : variants()) {
    if (v.utf16Records) continue;  // it does not finish on UTF-16 article files
    tarnwick::testing::TempDir dir;
    Source source = makeSource(false);
    // Both lists are cut to the same length to stay parallel. The extras stand at the end, so with
    // at least 400 FreeDict articles the redirects drop out and the other reader sees plain
    // articles.
    source.articles.resize(400);
    source.records.resize(400);
    w::Options o = v.options;
    o.keysPerBlock = 50;
    o.recordBlockBytes = 4096;
    tarnwick::testing::writeBytes(dir / "d.mdx", w::write(source.records, o).bytes);
    const auto result = tarnwick::testing::runTool(
        {"pyglossary", (dir / "d.mdx").string(), (dir / "out.txt").string(), "--read-format=OctopusMdict",
         "--write-format=Tabfile", "--ui=none", "--no-progress-bar", "--no-color"});
    ASSERT_EQ(result.exitCode, 0) << v.name;
    const std::string out = tarnwick::testing::readText(dir / "out.txt");
    std::size_t found = 0;
    for (const auto& a : source.articles) {
      // Tabfile writes "word\tdefinition" with newlines escaped as \n.
      std::string line = std::string(text::trim(a.headword)) + "\t";  // it trims keys
      std::string body;
      for (char c : a.text) body += c == '\n' ? std::string("\\n") : std::string(1, c);
      // Searches the whole output, so the order in which the tool writes its lines does not
      // matter. The text must follow its headword and tab directly.
      if (out.find(line + body) != std::string::npos) ++found;
      else ADD_FAILURE() << a.headword;
    }
    EXPECT_EQ(found, source.articles.size()) << v.name;
  }
}

}  // namespace
}  // namespace tarnwick::mdict
