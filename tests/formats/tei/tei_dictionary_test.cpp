/*
 * Opens small TEI documents built in memory and checks what the reader makes of them: titles,
 * language pairs, headwords, entry HTML and error values. A document's text is turned into bytes,
 * in some cases as UTF-16 or gzip, then written to a temporary directory and opened by path,
 * because the file name takes part in the answer. Refusals are caught and compared as TeiError
 * values. The closing tests read a downloaded dictionary and a run of damaged documents.
 */
#include "formats/tei/tei_dictionary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "base/error.h"
#include "files.h"
#include "gzip_bomb.h"
#include "formats/tei/tei_error.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/decode.h"
#include "installed.h"

namespace tarnwick::tei {
namespace {

// std::get throws std::bad_variant_access when the markup is not HTML, so a reader that answered
// with another kind of markup would fail the calling test here.
std::string htmlOf(const dict::DictionaryEntry& entry) { return std::get<dict::EntryMarkup::Html>(entry.markup.body()).html; }

std::vector<std::uint8_t> gzipped(const std::vector<std::uint8_t>& data) {
  z_stream z{};
  // Window bits of 15 select the full 32 KiB window, and the added 16 makes zlib write a gzip
  // header and trailer in place of its own.
  deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size a single deflate call can need, which is why one Z_FINISH
  // call below must reach Z_STREAM_END without a loop.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  // zlib may declare next_in without const; deflate reads the input and does not write to it.
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case, so it is cut to the bytes really written; left as it
  // was, zero bytes would trail the gzip stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// A small TEI document around `entries`.
std::string document(const std::string& entries, const std::string& title = "Tiny Dictionary") {
  return "<?xml version=\"1.0\"?>\n<TEI><teiHeader><fileDesc><titleStmt>\n  <title>" + title +
         "</title>\n</titleStmt></fileDesc></teiHeader>\n<text><body>\n" + entries + "\n</body></text></TEI>\n";
}

// A fixture object is made anew for each test, so files written under the same name in different
// tests do not meet.
class TeiDictionaryTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / name;
    testing::writeBytes(path, bytes);
    return path;
  }
  std::shared_ptr<const TeiDictionary> open(const std::string& text, const std::string& name = "deu-eng.tei") {
    return TeiDictionary::open(write(name, bytesOf(text)));
  }
  // Gives the TeiError of a refused file, or nothing when the file opens, so comparing the result
  // with an expected error also fails on an unexpected success. Exceptions of other types pass
  // through and fail the test.
  std::optional<TeiError> failure(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    try {
      TeiDictionary::open(write(name, bytes));
    } catch (const TeiError& error) {
      return error;
    }
    return std::nullopt;
  }

  testing::TempDir dir_;
};

TEST_F(TeiDictionaryTest, OpensEveryEncodingAndCompressionAlike) {
  const std::string text = document("<entry><form><orth>Haus</orth></form><sense><def>house</def></sense></entry>");
  const std::vector<std::uint8_t> utf8 = bytesOf(text);
  std::vector<std::uint8_t> bom = {0xEF, 0xBB, 0xBF};
  bom.insert(bom.end(), utf8.begin(), utf8.end());
  // The byte order marks are put in by hand: FF FE announces little-endian text and FE FF
  // big-endian text.
  std::vector<std::uint8_t> le = {0xFF, 0xFE}, be = {0xFE, 0xFF};
  const std::string leText = text::encodeUtf16(text, text::Utf16Order::littleEndian);
  const std::string beText = text::encodeUtf16(text, text::Utf16Order::bigEndian);
  le.insert(le.end(), leText.begin(), leText.end());
  be.insert(be.end(), beText.begin(), beText.end());
  // One case holds gzip data under a plain .tei name, so compression must be recognised from the
  // content. The upper-case .TEI.GZ name must still give the language pair.
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"deu-eng.tei", utf8}, {"deu-eng.tei.gz", gzipped(utf8)}, {"deu-eng.tei", bom},
      {"deu-eng.tei", le},   {"deu-eng.tei", be},               {"deu-eng.tei", gzipped(be)},
      {"deu-eng.TEI.GZ", gzipped(utf8)},
  };
  for (const auto& [name, bytes] : cases) {
    const auto dictionary = TeiDictionary::open(write(name, bytes));
    EXPECT_EQ(dictionary->title(), "Tiny Dictionary") << name;
    EXPECT_EQ(dictionary->languagePair(), (dict::LanguagePair{"deu", "eng"})) << name;
    // The lookup is in lower case while the document says "Haus"; the HTML keeps the spelling of
    // the document.
    const auto entries = dictionary->lookupExact("haus");
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(htmlOf(entries[0]),
              "<div class=\"tei_entry\"><span class=\"tei_orth\">Haus</span><div class=\"tei_sense\">"
              "<span class=\"tei_def\">house</span></div></div>");
  }
}

TEST_F(TeiDictionaryTest, RefusesUnreadableAndEntrylessFiles) {
  const auto url = [&](const char* name) { return dir_ / name; };
  // The gzip signature is present, but five bytes are too few for the ten-byte header, so this
  // counts as unreadable and not as another format.
  EXPECT_EQ(failure("a.tei.gz", {0x1F, 0x8B, 0x08, 0x00, 0x01}), TeiError::fileNotReadable(url("a.tei.gz")));
  // A blank orth and an entry without one both give no headword, which leaves the document without
  // a usable entry.
  EXPECT_EQ(failure("b.tei", bytesOf(document("<entry><form><orth> </orth></form></entry><entry>x</entry>"))),
            TeiError::notTei(url("b.tei")));
  EXPECT_EQ(failure("c.tei", bytesOf("<?xml version=\"1.0\"?><html><body>no</body></html>")), TeiError::notTei(url("c.tei")));
  EXPECT_EQ(failure("d.tei", {0xFF, 0xFE, 0x00, 0xD8}), TeiError::notTei(url("d.tei")));  // lone surrogate
  EXPECT_EQ(failure("e.tei", bytesOf(document("<entryFree><orth>x</orth></entryFree>"))), TeiError::notTei(url("e.tei")));
  try {
    // The failure helper cannot serve here, because it writes the file before opening it.
    TeiDictionary::open(dir_ / "missing.tei");
    ADD_FAILURE();
  } catch (const TeiError& error) {
    EXPECT_EQ(error, TeiError::fileNotReadable(dir_ / "missing.tei"));
  }
}

// A compressed file whose text is far more than its compressed bytes can plausibly hold (one
// entry repeated over 24 MiB) is refused as damaged and says why.
TEST_F(TeiDictionaryTest, ABombIsDamagedAndSaysWhy) {
  std::string entries;
  while (entries.size() < (24u << 20)) entries += "<entry><form><orth>bomb</orth></form><sense>x</sense></entry>\n";
  testing::writeGzipFile(dir_ / "deu-eng.tei.gz", document(entries));
  // Swapping with an empty temporary releases the 24 MiB at once, before the opening; clear()
  // could keep the capacity.
  std::string().swap(entries);
  try {
    TeiDictionary::open(dir_ / "deu-eng.tei.gz");
    ADD_FAILURE() << "a bomb opened";
  } catch (const TeiError& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    const std::string what = e.what();
    EXPECT_NE(what.find("TEI file damaged"), std::string::npos) << what;
    EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
  }
}

TEST_F(TeiDictionaryTest, TitlesAndLanguagesFromHeaderAndName) {
  const std::string entry = "<entry><orth>x</orth></entry>";
  const struct Case {
    const char* name;
    std::string text;
    std::string title;
    std::optional<dict::LanguagePair> pair;
  } cases[] = {
      {"deu-eng.tei", document(entry, "A &amp; <hi>B</hi>"), "A & B", dict::LanguagePair{"deu", "eng"}},
      {"deu--eng.tei", document(entry), "Tiny Dictionary", dict::LanguagePair{"deu", "eng"}},
      {"dict-deu-eng.tei", document(entry), "Tiny Dictionary", std::nullopt},
      {"dictionary.tei", document(entry), "Tiny Dictionary", std::nullopt},
      {"late-title.tei", "<TEI><text><body>" + entry + "<title>Too late</title></body></text></TEI>", "late-title",
       dict::LanguagePair{"late", "title"}},
      {"fra-eng.tei.gz", document(entry, " "), "fra-eng.tei", dict::LanguagePair{"fra", "eng"}},
  };
  for (const auto& c : cases) {
    const auto dictionary = open(c.text, c.name);
    EXPECT_EQ(dictionary->title(), c.title) << c.name;
    EXPECT_EQ(dictionary->indexTitle(), c.title) << c.name;
    EXPECT_EQ(dictionary->languagePair(), c.pair) << c.name;
  }
}

TEST_F(TeiDictionaryTest, CutsEntriesAndCollectsForms) {
  // Forms are trimmed and exact repeats dropped, so the first entry keeps "Über" and "über". The
  // nested entry belongs to the outer one, entryFree is no entry, and the last entry runs to the
  // end of the text: four entries in all.
  const auto dictionary = open(document(
      "<ENTRY id=\"1\"><form><orth> Über </orth><orth>über</orth><orth>Über</orth></form></ENTRY>\n"
      "<entry><orth>R&amp;D</orth><orth>one <hi>two</hi></orth></entry>\n"
      "<entry><orth>outer</orth><entry><orth>inner</orth></entry> tail</entry>\n"
      "<entryFree><orth>free</orth></entryFree>\n"
      "<entry><orth>last</orth><sense>no end tag"));
  EXPECT_EQ(dictionary->entryCount(), 4u);
  const auto uber = dictionary->lookupExact("UBER");
  ASSERT_EQ(uber.size(), 1u);
  EXPECT_EQ(uber[0].headwords, (std::vector<std::string>{"Über", "über"}));
  EXPECT_EQ(dictionary->lookupExact("r&d").at(0).headwords, (std::vector<std::string>{"R&D", "one two"}));
  const auto inner = dictionary->lookupExact("inner");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].headwords, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_TRUE(dictionary->lookupExact("free").empty());
  ASSERT_EQ(dictionary->lookupExact("last").size(), 1u);
  // These are folded keys in sorted order, without case or diacritics. "Über" and "über" share the
  // key "uber", so the seven kept headwords of the four entries give six keys.
  EXPECT_EQ(dictionary->allHeadwords(), (std::vector<std::string>{"inner", "last", "one two", "outer", "r&d", "uber"}));
  EXPECT_EQ(dictionary->headwordCount(), 6);
  EXPECT_EQ(dictionary->prefixMatching("O", 5), (std::vector<std::string>{"one two", "outer"}));
  EXPECT_EQ(dictionary->prefixMatching("o", 1), (std::vector<std::string>{"one two"}));
  // An empty prefix matches nothing here, not the whole list, and a limit of zero also gives an
  // empty answer.
  EXPECT_TRUE(dictionary->prefixMatching("", 5).empty());
  EXPECT_TRUE(dictionary->prefixMatching("o", 0).empty());

  const auto items = dictionary->indexEntries();
  ASSERT_EQ(items.size(), 4u);
  // Index bodies are the raw text between the entry tags, with entities and inner markup
  // untouched, unlike the decoded headword "R&D".
  EXPECT_EQ(items[1].body, "<orth>R&amp;D</orth><orth>one <hi>two</hi></orth>");
  EXPECT_EQ(items[3].body, "<orth>last</orth><sense>no end tag\n</body></text></TEI>\n");
  EXPECT_EQ(dictionary->indexSourceURL(), dir_ / "deu-eng.tei");
}

// The FreeDict English-French dictionary (Debian source package freedict), in its three
// forms. The files come from scripts/fetch-freedict-tei.sh.
TEST_F(TeiDictionaryTest, ReadsFreeDictEnglishFrench) {
  const char* env = std::getenv("TARNWICK_FREEDICT_DIR");
  // The environment variable goes before the directory compiled in through the macro of the same
  // name.
  const std::filesystem::path cache = env ? env : TARNWICK_FREEDICT_DIR;
  const auto source = cache / "eng-fra.tei";
  if (!std::filesystem::exists(source)) {
    TARNWICK_SKIP_OUTSIDE_CI(source << " missing: run scripts/fetch-freedict-tei.sh");
  }
  const auto utf8 = testing::readBytes(source);
  const std::string leText = text::encodeUtf16(std::string(utf8.begin(), utf8.end()), text::Utf16Order::littleEndian);
  std::vector<std::uint8_t> utf16 = {0xFF, 0xFE};
  utf16.insert(utf16.end(), leText.begin(), leText.end());
  const std::pair<const char*, std::vector<std::uint8_t>> forms[] = {
      {"eng-fra.tei", utf8}, {"eng-fra.tei.gz", gzipped(utf8)}, {"eng-fra.tei", utf16}};
  for (const auto& [name, bytes] : forms) {
    const auto dictionary = TeiDictionary::open(write(name, bytes));
    EXPECT_EQ(dictionary->title(), "English-French FreeDict Dictionary") << name;
    EXPECT_EQ(dictionary->languagePair(), (dict::LanguagePair{"eng", "fra"})) << name;
    EXPECT_EQ(dictionary->entryCount(), 8799u) << name;
    const auto house = dictionary->lookupExact("House");
    ASSERT_EQ(house.size(), 1u) << name;
    // A search for one translation is enough here, since the full HTML of the entry depends on the
    // dictionary's own text.
    EXPECT_NE(htmlOf(house[0]).find("<span class=\"tei_quote\">maison</span>"), std::string::npos) << htmlOf(house[0]);
  }
}

}  // namespace
}  // namespace tarnwick::tei

namespace tarnwick::tei {
namespace {

// Damaged documents: every cut and a run of byte changes either open or fail with TeiError,
// and every key of a document that opens can be looked up.
TEST_F(TeiDictionaryTest, DamagedDocumentsFailCleanly) {
  const std::string text = document(
      "<entry><form><orth>Haus</orth></form><sense n=\"1\"><cit><quote>house</quote></cit>"
      "<ref target=\"x\">Heim</ref></sense></entry><entry><orth>Über&amp;</orth><entry><orth>in</orth></entry>"
      "</entry><entry><orth>&#x41;</orth></entry>");
  // The fixed seed makes the damage the same on every run, so a failing variant can be produced
  // again.
  std::mt19937 random(7);
  std::vector<std::string> variants;
  // Cuts are taken at every third byte and start with the empty text, so they also fall inside
  // tags and entities.
  for (std::size_t cut = 0; cut < text.size(); cut += 3) variants.push_back(text.substr(0, cut));
  for (int round = 0; round < 200; ++round) {
    std::string damaged = text;
    // The literal has nine characters and its ending zero byte, so index 9 writes a NUL. C3 and FF
    // break the UTF-8, and the other characters disturb tags and entities. The four changes may
    // hit the same place twice.
    for (int k = 0; k < 4; ++k) damaged[random() % damaged.size()] = "<>/&;#x\xC3\xFF"[random() % 10];
    variants.push_back(damaged);
  }
  for (const auto& variant : variants) {
    try {
      const auto dictionary = open(variant);
      // A key that is listed must also be found, even when damage has altered the headword it was
      // made from.
      for (const auto& key : dictionary->allHeadwords()) EXPECT_FALSE(dictionary->lookupExact(key).empty()) << key;
    } catch (const TeiError&) {
    }
  }
}

}  // namespace
}  // namespace tarnwick::tei
