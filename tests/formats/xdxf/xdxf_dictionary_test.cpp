/*
 * Checks the XDXF dictionary as a whole and the two markup helpers under it, headwordForms and
 * attributeValue. Dictionaries are opened from fixtures, from files written to a temporary folder,
 * or from bytes in memory with a name. The tests compare what the accessors give by article number
 * with what lookups give by folded headword, then cover refusals, memory use, streaming with stop
 * requests, encodings and cut files. Some need the gzip and dictzip tools to be installed.
 */
#include "formats/xdxf/xdxf_dictionary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"

#include "codec/gzip_member.h"
#include "files.h"
#include "gzip_bomb.h"
#include "formats/xdxf/xdxf_markup.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/decode.h"

namespace tarnwick::xdxf {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::TempDir;

// Joins the headwords of all entries in order, so one comparison checks both how many articles
// answered and which forms each carries.
std::vector<std::string> headwordsOf(const std::vector<dict::DictionaryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.insert(out.end(), e.headwords.begin(), e.headwords.end());
  return out;
}

// std::get throws when the body holds another kind of markup, so a wrong kind fails the test here.
std::string htmlOf(const dict::DictionaryEntry& entry) { return std::get<dict::EntryMarkup::Html>(entry.markup.body()).html; }

TEST(XdxfDictionary, ReadsTheSampleFile) {
  const XdxfDictionary d(fixture("xdxf/sample.xdxf"));
  EXPECT_EQ(d.title(), "Sample & Co");
  EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"ENG", "RUS"}));
  EXPECT_EQ(d.articleCount(), 6u);  // <article> opens nothing; the article without <k> is dropped
  EXPECT_EQ(d.headwordsOf(0), (std::vector<std::string>{"colour", "color"}));
  EXPECT_EQ(d.headwordsOf(1), (std::vector<std::string>{"A", "a"}));
  EXPECT_EQ(d.headwordsOf(2), (std::vector<std::string>{"café", "cafés"}));
  EXPECT_EQ(d.headwordsOf(3), (std::vector<std::string>{"hue"}));  // <kref> is no headword
  EXPECT_EQ(d.bodyOf(1), "<k>A</k><k>a</k>\n<def>the first letter</def>");
  // The list holds folded forms, sorted and without repeats: A and a share one place, and the
  // accents are gone.
  EXPECT_EQ(d.allHeadwords(),
            (std::vector<std::string>{"a", "cafe", "cafes", "color", "colour", "hue", "k&r", "trap"}));
  EXPECT_EQ(d.headwordCount(), 8u);

  // Both headword forms of the article with two <k> fold alike: the article answers twice.
  EXPECT_EQ(d.lookupExact("a").size(), 2u);
  // The query matches only the second form, yet the entry brings all forms of its article in their
  // own order.
  EXPECT_EQ(headwordsOf(d.lookupExact("COLOR")), (std::vector<std::string>{"colour", "color"}));
  const auto cafe = d.lookupExact("Cafe");
  ASSERT_EQ(cafe.size(), 1u);
  EXPECT_EQ(cafe[0].sourceFormat, dict::DictionaryFormat::xdxf);
  EXPECT_EQ(cafe[0].sourceTitle, "Sample & Co");
  // Numeric character references reach the HTML as they stand, while headwordsOf gives the same
  // words decoded.
  EXPECT_EQ(htmlOf(cafe[0]),
            "<div class=\"sdct_x\"><span class=\"xdxf_k\">caf&#233;</span><span class=\"xdxf_k\">caf&#xE9;s</span>\n"
            "<div class=\"xdxf_def\"><span style=\"color:brown\">кафе</span>, "
            "<a href=\"https://example.org/cafe\">a page</a></div></div>");
  EXPECT_TRUE(d.lookupExact("ghost").empty());
  EXPECT_TRUE(d.lookupExact("link only").empty());

  // The prefix is folded like the headwords. With room for one result color wins, because it sorts
  // before colour.
  EXPECT_EQ(d.prefixMatching("CO", 1), (std::vector<std::string>{"color"}));
  EXPECT_EQ(d.prefixMatching("caf", 5), (std::vector<std::string>{"cafe", "cafes"}));
  // An empty prefix finds nothing; it does not match every headword.
  EXPECT_TRUE(d.prefixMatching("", 5).empty());
  EXPECT_TRUE(d.prefixMatching("c", 0).empty());

  const auto entries = d.indexEntries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[5].headwords, std::vector<std::string>{"K&R"});
  // The body keeps its escapes, whereas the headword above it is decoded.
  EXPECT_EQ(entries[5].body, "<k>K&amp;R</k>\n<def>kernighan &amp; ritchie</def>");
}

TEST(XdxfDictionary, HostileAttributesComeOutInert) {
  const XdxfDictionary d(fixture("xdxf/sample.xdxf"));
  const auto trap = d.lookupExact("trap");
  ASSERT_EQ(trap.size(), 1u);
  // The quotes inside the first link's target come out escaped, so the onclick text stays part of
  // the value and does not become an attribute. The colour span has a class and no style, and the
  // last two links are left with an empty target.
  EXPECT_EQ(htmlOf(trap[0]),
            "<div class=\"sdct_x\"><span class=\"xdxf_k\">trap</span>\n<div class=\"xdxf_def\">"
            "<a href=\"x&quot; onclick=&quot;alert(1)\">click</a> <span class=\"xdxf_c\">red</span> "
            "<a href=\"\">js</a> <a href=\"\"></a></div></div>");
}

TEST(XdxfDictionary, UnclosedArticleRunsOnAndEndsTheScan) {
  const XdxfDictionary d(fixture("xdxf/unclosed.xdxf"));
  ASSERT_EQ(d.articleCount(), 2u);
  // The second article is never closed, so it takes in the next headword as its own, and nothing
  // after it becomes an article.
  EXPECT_EQ(d.headwordsOf(1), (std::vector<std::string>{"two", "three"}));
  EXPECT_TRUE(d.lookupExact("four").empty());
  EXPECT_EQ(d.title(), "unclosed");
  EXPECT_EQ(d.languagePair(), std::nullopt);  // lang_to is missing
}

TEST(XdxfDictionary, ErrorsCarryTheirKindAndFile) {
  const TempDir dir;
  // The first bytes are a valid gzip signature and method, so the file is taken for gzip and fails
  // only while being inflated.
  testing::writeBytes(dir / "broken.xdxf.dz", {0x1F, 0x8B, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  testing::writeText(dir / "empty.xdxf", "");
  // A FIFO named like an XDXF file, plain or compressed, is refused at once (a reader that
  // opened it would wait for a writer).
  ASSERT_EQ(::mkfifo((dir / "fifo.xdxf").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo.xdxf.dz").c_str(), 0600), 0);
  using base::ErrorCategory;
  struct Case {
    fs::path file;
    XdxfError::Kind kind;
    ErrorCategory category;
    bool hasCause;
  };
  // Failures to get at the text wrap the exception that caused them. A file that reads well but
  // holds no article with a headword is the dictionary's own finding, so it has no cause.
  for (const Case& c : {Case{dir / "missing.xdxf", XdxfError::Kind::fileNotReadable, ErrorCategory::notFound, true},
                        Case{dir / "broken.xdxf.dz", XdxfError::Kind::fileNotReadable, ErrorCategory::malformed, true},
                        Case{dir.path(), XdxfError::Kind::fileNotReadable, ErrorCategory::unreadable, true},
                        Case{dir / "fifo.xdxf", XdxfError::Kind::fileNotReadable, ErrorCategory::unreadable, true},
                        Case{dir / "fifo.xdxf.dz", XdxfError::Kind::fileNotReadable, ErrorCategory::unreadable, true},
                        Case{dir / "empty.xdxf", XdxfError::Kind::notXdxf, ErrorCategory::notThisFormat, false},
                        Case{fixture("xdxf/no-headword.xdxf"), XdxfError::Kind::notXdxf, ErrorCategory::notThisFormat,
                             false}}) {
    try {
      XdxfDictionary::open(c.file);
      ADD_FAILURE() << c.file << " opened";
    } catch (const XdxfError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.file;
      EXPECT_EQ(e.url(), c.file);
      EXPECT_EQ(e.category(), c.category) << base::describeChain(std::current_exception());
      EXPECT_EQ(e.cause() != nullptr, c.hasCause) << c.file;
      // Every message names its file.
      EXPECT_NE(std::string(e.what()).find(c.file.string()), std::string::npos) << e.what();
    }
  }
}

// A compressed file whose text is far more than its compressed bytes can plausibly hold (24 MiB of
// one article repeated) is refused as damaged, says why, and holds only the inflation's steps.
TEST(XdxfDictionary, ABombIsDamagedAndSaysWhy) {
  testing::TempDir dir;
  std::string text = R"(<?xml version="1.0" encoding="UTF-8"?><xdxf lang_from="ENG" lang_to="ENG" format="visual">)"
                     "<full_name>Bomb</full_name>\n";
  while (text.size() < (24u << 20)) text += "<ar><k>bomb</k>a word that goes off</ar>\n";
  text += "</xdxf>\n";
  testing::writeGzipFile(dir / "bomb.xdxf.dz", text);
  // Swapping with an empty string frees the memory, more than 24 MiB here, where clear would keep
  // the capacity.
  std::string().swap(text);
  codec::Gzip::resetInflationPeak();
  // The peak is reset first and the bytes already held are taken as the base, so the check at the
  // end measures this opening alone.
  const std::uint64_t before = codec::Gzip::inflationMemory().held;
  try {
    XdxfDictionary::open(dir / "bomb.xdxf.dz");
    ADD_FAILURE() << "a bomb opened";
  } catch (const XdxfError& e) {
    EXPECT_EQ(e.kind(), XdxfError::Kind::fileNotReadable);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    const std::string what = e.what();
    EXPECT_NE(what.find("XDXF file damaged: " + (dir / "bomb.xdxf.dz").string()), std::string::npos) << what;
    EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
  }
  // Two MiB is far below the 24 MiB of text, so the refusal must come long before the whole text
  // is inflated.
  EXPECT_LE(codec::Gzip::inflationMemory().peak - before, std::uint64_t{2} << 20);
}

// Index entries and headwords are made one at a time as they are visited, in article order,
// and a stop request ends the visit with OperationCancelled; so does a stopped opening. Words
// that fold to nothing find nothing.
TEST(XdxfDictionary, StreamsEntriesAndHeadwordsAndStopsWhenAsked) {
  // The first headword is a lone combining accent, which folds to nothing. Its article still
  // counts, giving 1,001 articles but only 1,000 indexed words.
  std::string text = "<xdxf lang_from=\"en\" lang_to=\"de\"><ar><k>\xCC\x81</k>marks only</ar>";
  for (int i = 0; i < 1000; ++i) text += "<ar><k>w" + std::to_string(i) + "</k>body " + std::to_string(i) + "</ar>";
  text += "</xdxf>";
  const XdxfDictionary d("many.xdxf", text::asBytes(text));
  ASSERT_EQ(d.articleCount(), 1001u);
  std::size_t visited = 0;
  // The visit count doubles as the article number, so each entry is checked against the accessors
  // and any change of order shows.
  d.forEachIndexEntry([&](dict::IndexableEntry&& e) {
    EXPECT_EQ(e.headwords, d.headwordsOf(visited));
    EXPECT_EQ(e.body, d.bodyOf(visited));
    ++visited;
  });
  EXPECT_EQ(visited, 1001u);
  std::vector<std::string> words;
  d.forEachHeadword([&](std::string_view w) { words.emplace_back(w); });
  EXPECT_EQ(words, d.allHeadwords());
  EXPECT_EQ(words.size(), 1000u);  // the form of marks alone is not indexed

  std::stop_source stop;
  visited = 0;
  EXPECT_THROW(d.forEachIndexEntry(
                   [&](dict::IndexableEntry&&) {
                     if (++visited == 10) stop.request_stop();
                   },
                   stop.get_token()),
               base::OperationCancelled);
  // The bound is loose on purpose: the token need not be checked after each entry, so some may
  // still arrive after the tenth, but not all of them.
  EXPECT_LT(visited, 1001u);
  EXPECT_THROW(d.forEachHeadword([](std::string_view) {}, stop.get_token()), base::OperationCancelled);

  EXPECT_TRUE(d.lookupExact("\xCC\x81").empty());
  EXPECT_TRUE(d.lookupExact("").empty());
  EXPECT_TRUE(d.prefixMatching("\xCC\x81", 5).empty());

  const TempDir dir;
  testing::writeText(dir / "many.xdxf", text);
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(XdxfDictionary::open(dir / "many.xdxf", context), base::OperationCancelled);
  std::vector<dict::IndexingProgress> seen;
  // A default token can never be stopped, so the same context now lets the opening run to its end.
  context.stop = {};
  context.progress = [&](dict::IndexingProgress p) { seen.push_back(p); };
  EXPECT_EQ(XdxfDictionary::open(dir / "many.xdxf", context)->articleCount(), 1001u);
  ASSERT_FALSE(seen.empty());
  // The last report must show the work as complete. Its total is optional and has to be set by
  // then.
  EXPECT_EQ(seen.back().processed, *seen.back().total);
}

// The same text with a UTF-8, UTF-16LE and UTF-16BE byte-order mark, and gzip-compressed.
TEST(XdxfDictionary, EncodingsAndCompressionReadAlike) {
  const TempDir dir;
  const std::string text = testing::readText(fixture("xdxf/sample.xdxf"));
  // The mark is taken by value, so the body is appended to a private copy that becomes the file's
  // content.
  auto withMark = [](std::vector<std::uint8_t> mark, const std::string& body) {
    mark.insert(mark.end(), body.begin(), body.end());
    return mark;
  };
  testing::writeBytes(dir / "utf8.xdxf", withMark({0xEF, 0xBB, 0xBF}, text));
  testing::writeBytes(dir / "le.xdxf", withMark({0xFF, 0xFE}, text::encodeUtf16(text, text::Utf16Order::littleEndian)));
  testing::writeBytes(dir / "be.xdxf", withMark({0xFE, 0xFF}, text::encodeUtf16(text, text::Utf16Order::bigEndian)));
  testing::writeText(dir / "Sample.xdxf", text);
  // dictzip replaces its input, so only Sample.xdxf.dz is left to open.
  ASSERT_EQ(testing::runTool({"dictzip", (dir / "Sample.xdxf").string()}).exitCode, 0);

  const XdxfDictionary plain(fixture("xdxf/sample.xdxf"));
  for (const char* name : {"utf8.xdxf", "le.xdxf", "be.xdxf", "Sample.xdxf.dz"}) {
    const XdxfDictionary d(dir / name);
    ASSERT_EQ(d.articleCount(), plain.articleCount()) << name;
    for (std::size_t i = 0; i < d.articleCount(); ++i) {
      EXPECT_EQ(d.headwordsOf(i), plain.headwordsOf(i)) << name;
      EXPECT_EQ(d.bodyOf(i), plain.bodyOf(i)) << name;
    }
  }
  // A UTF-16 text that does not decode reads as empty.
  testing::writeBytes(dir / "odd.xdxf", {0xFF, 0xFE, '<', 0, 0x00, 0xD8});
  // After the mark and one character comes 0xD800, a high surrogate without its partner. The text
  // then counts as empty, has no article, and is refused.
  EXPECT_THROW(XdxfDictionary(dir / "odd.xdxf"), XdxfError);
}

TEST(XdxfDictionary, TitleFallsBackToTheFileName) {
  const TempDir dir;
  // A full_name of white space alone counts as no title.
  testing::writeText(dir / "Sample.xdxf", "<xdxf><full_name> </full_name><ar><k>x</k></ar></xdxf>");
  // The -k option keeps the plain file, since both files are opened below.
  ASSERT_EQ(testing::runTool({"gzip", "-k", (dir / "Sample.xdxf").string()}).exitCode, 0);
  fs::rename(dir / "Sample.xdxf.gz", dir / "Sample.xdxf.dz");
  EXPECT_EQ(XdxfDictionary(dir / "Sample.xdxf").title(), "Sample");
  // Only the last extension is removed, so the compressed file's title still ends in .xdxf.
  EXPECT_EQ(XdxfDictionary(dir / "Sample.xdxf.dz").title(), "Sample.xdxf");
}

struct HeadwordCase {
  const char* raw;
  std::vector<std::string> forms;
};

TEST(XdxfMarkup, HeadwordForms) {
  // Optional parts are kept or left out all together, so two of them give two forms, not four, and
  // the full form comes first. A form that ends up empty is dropped. References to a surrogate or
  // to 4294967296, one past 32 bits, vanish; an unknown entity stays as written. Decoding happens
  // once, so an escaped ampersand before #233; does not turn into an accented letter.
  const HeadwordCase cases[] = {
      {"colo<opt>u</opt>r", {"colour", "color"}},
      {"<opt>the </opt>end<opt attr=\"1\"> game</opt>", {"the end game", "end"}},
      {"a<opt>b\nc</opt>d", {"ab\ncd"}},  // an optional part over a line break stays
      {"caf&#233; &#xE9;&#xD800;&#4294967296;", {"café é"}},
      {"&amp;#233; &lt;x&gt; &nbsp;", {"&#233; <x> &nbsp;"}},
      {"  <b></b>  ", {}},
      {"<opt>x</opt>", {"x"}},
  };
  for (const HeadwordCase& c : cases) EXPECT_EQ(headwordForms(c.raw), c.forms) << c.raw;
}

TEST(XdxfMarkup, AttributeValues) {
  EXPECT_EQ(attributeValue(" lang_from = 'x'", "lang_from", true), std::nullopt);  // space before '='
  EXPECT_EQ(attributeValue(" LANG_FROM=  \"ENG\"", "lang_from", true), "ENG");
  EXPECT_EQ(attributeValue(" bc=\"red\"", "c", false), "red");  // no word-boundary test
  EXPECT_EQ(attributeValue(" c=red", "c", false), std::nullopt);
  EXPECT_EQ(attributeValue(" c=\"\"", "c", false), "");
  // The last argument decides what an empty value means: with true it counts as missing, with
  // false it is returned as an empty string.
  EXPECT_EQ(attributeValue(" c=\"\"", "c", true), std::nullopt);
  EXPECT_EQ(attributeValue(" c=\"open", "c", false), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::xdxf

namespace tarnwick::xdxf {
namespace {

// Every cut of a real file, plain and compressed, opens or fails with XdxfError; whatever opens
// converts every article.
TEST(XdxfDictionary, TruncatedFilesFailCleanly) {
  const std::vector<std::uint8_t> plain = testing::readBytes(fixture("xdxf/sample.xdxf"));
  const TempDir dir;
  testing::writeBytes(dir / "s.xdxf", plain);
  ASSERT_EQ(testing::runTool({"dictzip", (dir / "s.xdxf").string()}).exitCode, 0);
  const std::vector<std::uint8_t> compressed = testing::readBytes(dir / "s.xdxf.dz");
  for (const auto* data : {&plain, &compressed}) {
    // The range includes the full size, so the uncut file is tried as well, and zero gives the
    // empty input.
    for (std::size_t n = 0; n <= data->size(); ++n) {
      try {
        const XdxfDictionary d("cut.xdxf", std::span(data->data(), n));
        for (std::size_t i = 0; i < d.articleCount(); ++i) {
          // Each headword of an article that survived the cut must find something, and the lookup
          // also builds the entries from the cut markup.
          for (const std::string& h : d.headwordsOf(i)) EXPECT_FALSE(d.lookupExact(h).empty());
        }
      } catch (const XdxfError&) {
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::xdxf
