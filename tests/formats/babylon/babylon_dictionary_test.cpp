/*
 * Puts Babylon BGL files on disk and opens them through BabylonDictionary, checking decoding,
 * headword cleaning, look-up and the errors for unusable files. A BglWriter gathers properties and
 * records, and its bytes reach the reader once they are written to the fixture's temporary
 * directory. Two forms of a headword matter throughout: entries keep the cleaned spelling, while
 * allHeadwords, headwordCount and prefixMatching work on folded keys.
 */
#include "formats/babylon/babylon_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include "bgl_writer.h"
#include "debian_dictd_articles.h"
#include "files.h"
#include "formats/babylon/babylon_error.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "text/unicode.h"
#include "installed.h"

namespace tarnwick::babylon {
namespace {

using testing::BglBytes;
using testing::bglBytes;
using testing::BglWriter;

// As a big-endian number these bytes are 0x8000, and so is the shorter value 80 00 used below,
// which also selects UTF-8; 80 alone does not.
const BglBytes kUtf8Flags = {0x00, 0x00, 0x80, 0x00};

class BabylonDictionaryTest : public ::testing::Test {
 protected:
  std::shared_ptr<const BabylonDictionary> open(const BglWriter& writer, const std::string& name = "Sample.bgl") {
    const auto path = dir_ / name;
    writer.write(path);
    return BabylonDictionary::open(path);
  }

  // Returns the error of a failed open for comparison. ADD_FAILURE records an unexpected success
  // but does not stop the function, so badHeader is there just to have a value to return. An
  // exception of another type escapes and fails the test.
  BabylonError failure(const BglWriter& writer) {
    try {
      open(writer);
    } catch (const BabylonError& error) {
      return error;
    }
    ADD_FAILURE() << "opened";
    return BabylonError::badHeader();
  }

  testing::TempDir dir_;
};

std::vector<std::string> headwordsOf(const dict::DictionaryEntry& entry) { return entry.headwords; }

// std::get throws when the markup holds another alternative than Html, so an entry rendered
// otherwise fails the test here.
std::string htmlOf(const dict::DictionaryEntry& entry) { return std::get<dict::EntryMarkup::Html>(entry.markup.body()).html; }

// A Russian dictionary in windows-1251 with index markers, charset tags and a trailer.
TEST_F(BabylonDictionaryTest, RendersACp1251DictionaryWithCharsetTagsAndTrailers) {
  BglWriter writer;
  writer.property(0x01, bglBytes("\xD0\xF3\xF1\xF1\xEA\xE8\xE9 \xF1\xEB\xEE\xE2\xE0\xF0\xFC  "))  // "Русский словарь  "
      .property(0x1A, {0x44})
      .property(0x1B, {0x44})
      .entry(bglBytes("$1$\xE4\xEE\xEC"),  // $1$дом
             bglBytes("\xE4\xEE\xEC <i>house</i> <charset c=u>\xC3\xBC</charset> <charset c=t>263A;</charset>"
                      "\x14\x02\x30\x18\x05[dOm]"),
             {bglBytes("<b>\xC4\xEE\xEC</b>"), bglBytes("\xE6\xE8\xEB\xE8\xF9\xE5")})  // Дом, жилище
      .longEntry(bglBytes("\xEA\xEE\xF2"), bglBytes("cat\x14\x02\x30"), {bglBytes("\xEA\xEE\xF8\xEA\xE0")});  // кот, кошка
  const auto dictionary = open(writer);

  EXPECT_EQ(dictionary->title(), "Русский словарь");
  // The query is folded like the stored keys, so capitals find дом. The entry keeps both дом and
  // Дом, without the $1$ and the bold tags.
  const auto entries = dictionary->lookupExact("ДОМ");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(headwordsOf(entries[0]), (std::vector<std::string>{"дом", "Дом", "жилище"}));
  // The bytes 14 02 30 become the noun label, and 18 05 announces the five bytes of [dOm]; both
  // move in front of the definition. The charset tags give ü from UTF-8 bytes and ☺ from the
  // hexadecimal code point 263A.
  EXPECT_EQ(htmlOf(entries[0]), "<em class=\"bgl-pos\">noun</em> [dOm]<br>\nдом <i>house</i> ü ☺");
  EXPECT_EQ(entries[0].sourceFormat, dict::DictionaryFormat::babylon);
  EXPECT_EQ(entries[0].sourceTitle, "Русский словарь");

  const auto cats = dictionary->lookupExact("кошка");
  ASSERT_EQ(cats.size(), 1u);
  EXPECT_EQ(htmlOf(cats[0]), "<em class=\"bgl-pos\">noun</em><br>\ncat");
  // Counts folded keys: five stored spellings give four, as дом and Дом share one.
  EXPECT_EQ(dictionary->headwordCount(), 4);  // дом, жилище, кот, кошка
  EXPECT_EQ(dictionary->allHeadwords(), (std::vector<std::string>{"дом", "жилище", "кот", "кошка"}));
  EXPECT_EQ(dictionary->prefixMatching("ко", 5), (std::vector<std::string>{"кот", "кошка"}));
  EXPECT_EQ(dictionary->indexEntries().size(), 2u);
  EXPECT_FALSE(dictionary->languagePair());
  EXPECT_FALSE(dictionary->indexCSS());
}

TEST_F(BabylonDictionaryTest, ChoosesEncodingsFromFlagsSettingsAndProperties) {
  const std::string cafe = "caf\xC3\xA9";  // café in UTF-8, "cafÃ©" in windows-1252
  // The cases show the order of precedence: UTF-8 flags first, then a charset property that is not
  // empty, then the default setting, and windows-1252 when nothing is given. In windows-1252 the
  // two bytes of é read as two characters, so a wrong choice shows in the headword.
  const struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, BglBytes>> properties;
    std::optional<std::uint8_t> setting;
    std::string headword;
    std::string expected;
  } cases[] = {
      {"flags 00 00 80 00 override the charsets", {{0x11, kUtf8Flags}, {0x1A, {0x44}}}, std::nullopt, cafe, "café"},
      {"flags 80 00", {{0x11, {0x80, 0x00}}}, std::nullopt, cafe, "café"},
      {"flags 80 alone are not UTF-8", {{0x11, {0x80}}}, std::nullopt, cafe, "cafÃ©"},
      {"default windows-1252", {}, std::nullopt, cafe, "cafÃ©"},
      {"setting 08 44 gives windows-1251", {}, 0x44, "\xE4\xEE\xEC", "дом"},
      {"an empty source charset falls back to the setting", {{0x1A, {}}}, 0x44, "\xE4\xEE\xEC", "дом"},
  };
  for (const auto& c : cases) {
    BglWriter writer;
    if (c.setting) writer.defaultCharset(*c.setting);
    for (const auto& [code, value] : c.properties) writer.property(code, value);
    writer.entry(bglBytes(c.headword), bglBytes("x"));
    const auto dictionary = open(writer);
    const auto entries = dictionary->lookupExact(c.expected);
    ASSERT_EQ(entries.size(), 1u) << c.name;
    EXPECT_EQ(entries[0].headwords.front(), c.expected) << c.name;
  }
}

TEST_F(BabylonDictionaryTest, CleansHeadwords) {
  const std::pair<const char*, const char*> cases[] = {
      {"$12$index", "index"}, {"<b>bold</b>", "bold"}, {"R&amp;D", "R&D"}, {"two\r\nlines", "two lines"},
      {"  padded\t", "padded"},
  };
  for (const auto& [stored, expected] : cases) {
    const auto dictionary = open(BglWriter().entry(bglBytes(stored), bglBytes("body")));
    // allHeadwords returns folded keys, so the expected text is folded too; the entry itself keeps
    // the cleaned spelling.
    EXPECT_EQ(dictionary->allHeadwords(), std::vector<std::string>{text::fold(expected)}) << stored;
    const auto entries = dictionary->lookupExact(expected);
    ASSERT_EQ(entries.size(), 1u) << stored;
    EXPECT_EQ(entries[0].headwords, std::vector<std::string>{expected});
  }
}

TEST_F(BabylonDictionaryTest, KeepsRecordsInFileOrderUnderFoldedKeys) {
  BglWriter writer;
  // The second café repeats the headword exactly and is dropped from the list; Café differs in
  // case and stays. All of them and CAFE fold to the key cafe, so one query returns both records.
  writer.property(0x11, kUtf8Flags)
      .entry(bglBytes("café"), bglBytes("first"), {bglBytes("Café"), bglBytes("café")})
      .entry(bglBytes("CAFE"), bglBytes("second"))
      .entry(bglBytes("zebra"), bglBytes("third"));
  const auto dictionary = open(writer);
  for (const char* query : {"cafe", "CAFÉ"}) {
    const auto entries = dictionary->lookupExact(query);
    ASSERT_EQ(entries.size(), 2u) << query;
    EXPECT_EQ(entries[0].headwords, (std::vector<std::string>{"café", "Café"}));
    EXPECT_EQ(htmlOf(entries[0]), "first");
    EXPECT_EQ(htmlOf(entries[1]), "second");
  }
  EXPECT_EQ(dictionary->headwordCount(), 2);
  EXPECT_EQ(dictionary->allHeadwords(), (std::vector<std::string>{"cafe", "zebra"}));
  EXPECT_TRUE(dictionary->prefixMatching("c", 0).empty());
  EXPECT_TRUE(dictionary->prefixMatching("", 1).empty());  // an empty prefix completes to nothing
  EXPECT_TRUE(dictionary->prefixMatching("\u0301", 1).empty());  // nor does a mark that folds to ""
  EXPECT_EQ(dictionary->prefixMatching("ZE", 10), std::vector<std::string>{"zebra"});
  EXPECT_TRUE(dictionary->lookupExact("caf").empty());
}

TEST_F(BabylonDictionaryTest, SkipsDamagedRecords) {
  // Short form, one definition length past the payload; long form whose alternate count
  // promises more than there is.
  BglBytes badDefinition = {0x03, 'b', 'a', 'd', 0x00, 0x09, 'x'};
  // The count says three alternates: a is read, then the next claims nine bytes where none are
  // left, so the whole record is dropped.
  BglBytes shortOfAlternates = {0, 0, 0, 0, 4, 'l', 'o', 'n', 'g', 0, 0, 0, 3, 0, 0, 0, 1, 'a', 0, 0, 0, 9};
  // Three alternates are promised again, but a length of zero ends the list after a, and the next
  // length, 2, belongs to the definition ok.
  BglBytes zeroAlternate = {0, 0, 0, 0, 4, 'z', 'e', 'r', 'o', 0, 0, 0, 3, 0, 0, 0, 1, 'a', 0, 0, 0, 0,
                            0, 0, 0, 2, 'o', 'k'};
  // In the short form the definition comes before the alternates. When the last alternate claims
  // five bytes and one is left, the definition and ab have already been read, so the record stays.
  BglBytes cutAlternate = {0x03, 'c', 'u', 't', 0x00, 0x01, 'd', 0x02, 'a', 'b', 0x05, 'x'};
  BglWriter writer;
  writer.block(1, badDefinition)
      .block(11, shortOfAlternates)
      .block(11, zeroAlternate)
      .block(7, cutAlternate)
      .entry(bglBytes("$$"), bglBytes("empty headword"));
  const auto dictionary = open(writer);
  EXPECT_TRUE(dictionary->lookupExact("bad").empty());
  EXPECT_TRUE(dictionary->lookupExact("long").empty());
  const auto zero = dictionary->lookupExact("zero");
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].headwords, (std::vector<std::string>{"zero", "a"}));
  EXPECT_EQ(htmlOf(zero[0]), "ok");
  const auto cut = dictionary->lookupExact("cut");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].headwords, (std::vector<std::string>{"cut", "ab"}));
  // The headword $$ cleans to an empty string and adds no entry, which leaves zero and cut.
  EXPECT_EQ(dictionary->indexEntries().size(), 2u);
}

TEST_F(BabylonDictionaryTest, FailsWithoutUsableEntries) {
  EXPECT_EQ(failure(BglWriter().property(0x01, bglBytes("Only a title"))),
            BabylonError::noEntries(dir_ / "Sample.bgl"));
  // The tags clean away to an empty headword, and the extra block's headword claims nine bytes
  // with one present, so neither leaves an entry.
  EXPECT_EQ(failure(BglWriter().entry(bglBytes("<b></b>"), bglBytes("x")).block(1, {0x09, 'a'})),
            BabylonError::noEntries(dir_ / "Sample.bgl"));
  EXPECT_EQ(failure(BglWriter()), BabylonError::noEntries(dir_ / "Sample.bgl"));

  // Sixteen million empty blocks: scanned, not tabulated.
  BglBytes file = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
  // A byte of 0x40 is a complete block without data, so these are 16,777,216 blocks, yet the gzip
  // member stays small.
  const BglBytes member = testing::gzipMember(BglBytes(16u << 20, 0x40));
  file.insert(file.end(), member.begin(), member.end());
  testing::writeBytes(dir_ / "Empty.bgl", file);
  try {
    BabylonDictionary::open(dir_ / "Empty.bgl");
    ADD_FAILURE() << "opened";
  } catch (const BabylonError& error) {
    EXPECT_EQ(error, BabylonError::noEntries(dir_ / "Empty.bgl"));
  }
}

TEST_F(BabylonDictionaryTest, TitleFallsBackToTheFileName) {
  const auto dictionary = open(BglWriter().property(0x01, bglBytes("   ")).entry(bglBytes("a"), bglBytes("b")));
  EXPECT_EQ(dictionary->title(), "Sample");
  EXPECT_EQ(dictionary->indexTitle(), "Sample");
  EXPECT_EQ(dictionary->indexSourceURL(), dir_ / "Sample.bgl");
}

// Real content: articles of Debian's English-German FreeDict dictionary, written as a UTF-8
// BGL file, read back by this reader and, when installed, by pyglossary.
TEST_F(BabylonDictionaryTest, ReadsRealContent) {
  const auto sample = testing::dictdSample("freedict-eng-deu", 1500, {"house"});
  if (!sample) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-deu is not installed");
  BglWriter writer;
  writer.property(0x01, bglBytes("English-German sample")).property(0x11, kUtf8Flags);
  // The set drops duplicates and sorts by bytes, so the comparison with allHeadwords checks its
  // order too.
  std::set<std::string> keys;
  for (const auto& article : *sample) {
    // The short form stores the headword length in one byte and the definition length in two,
    // which allows 255 and 65535 bytes; a headword of 300 bytes needs the long form.
    if (article.headword.size() < 256 && article.article.size() < 65536) {
      writer.entry(bglBytes(article.headword), bglBytes(article.article));
    } else {
      writer.longEntry(bglBytes(article.headword), bglBytes(article.article));
    }
    const auto trimmed = text::trim(article.headword);
    if (!trimmed.empty()) keys.insert(text::fold(trimmed));
  }
  const auto path = dir_ / "eng-deu.bgl";
  writer.write(path);
  const auto dictionary = BabylonDictionary::open(path);
  EXPECT_EQ(dictionary->title(), "English-German sample");
  EXPECT_EQ(dictionary->headwordCount(), static_cast<std::int64_t>(keys.size()));
  EXPECT_EQ(dictionary->allHeadwords(), std::vector<std::string>(keys.begin(), keys.end()));
  const auto house = dictionary->lookupExact("House");
  ASSERT_GE(house.size(), 2u);
  EXPECT_TRUE(std::any_of(house.begin(), house.end(), [](const auto& entry) {
    return htmlOf(entry).find("Haus <neut>") != std::string::npos;
  }));

  if (!testing::haveTool("pyglossary")) {
    std::cerr << "pyglossary not installed (python3-pyglossary): cross-check skipped\n";
    return;
  }
  const auto out = dir_ / "eng-deu.txt";
  const auto result = testing::runTool({"pyglossary", path.string(), out.string(), "--read-format=BabylonBgl",
                                        "--write-format=Tabfile", "--no-progress-bar", "--no-color"});
  ASSERT_EQ(result.exitCode, 0);
  std::ifstream in(out);
  std::set<std::string> theirs;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    // Lines starting with ## hold metadata, not entries; rfind with position 0 tests just the
    // start of the line.
    if (tab != std::string::npos && line.rfind("##", 0) != 0) theirs.insert(text::fold(line.substr(0, tab)));
  }
  EXPECT_EQ(theirs, keys);
}

}  // namespace
}  // namespace tarnwick::babylon

namespace tarnwick::babylon {
namespace {

// Damaged files: every cut of the file, and block streams with changed bytes, either open or
// fail with BabylonError; whatever opens answers look-ups of all its keys.
TEST_F(BabylonDictionaryTest, DamagedFilesFailCleanly) {
  BglWriter writer;
  writer.property(0x01, bglBytes("Damage"))
      .property(0x1A, {0x44})
      .entry(bglBytes("$1$\xE4\xEE\xEC"), bglBytes("<charset c=t>0041;</charset>x\x14\x02\x30\x18\x02[d"),
             {bglBytes("alt")})
      .longEntry(bglBytes("long"), bglBytes("<charset c=u>\xC3\xA9</charset>\x14\x60\x00\x00\x01q"),
                 {bglBytes("a1"), bglBytes("a2")});
  const BglBytes file = writer.file();
  std::vector<BglBytes> variants;
  for (std::size_t cut = 0; cut < file.size(); ++cut) variants.emplace_back(file.begin(), file.begin() + cut);
  // A fixed seed makes mt19937 produce the same damage on each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    BglBytes stream = writer.stream();
    for (int k = 0; k < 3; ++k) stream[random() % stream.size()] = static_cast<std::uint8_t>(random());
    BglBytes damaged = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};
    // The changed stream is compressed afresh, so the gzip checksum fits and the damage reaches
    // the block parser instead of stopping at decompression.
    const BglBytes member = testing::gzipMember(stream);
    damaged.insert(damaged.end(), member.begin(), member.end());
    variants.push_back(damaged);
  }
  const auto path = dir_ / "damaged.bgl";
  for (const auto& variant : variants) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before open reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(variant.data()), static_cast<std::streamsize>(variant.size()));
    try {
      const auto dictionary = BabylonDictionary::open(path);
      // The keys are already folded, so folding them again for the look-up must still lead to
      // their entries. BabylonError alone is accepted below; another exception fails the test.
      for (const auto& key : dictionary->allHeadwords()) EXPECT_FALSE(dictionary->lookupExact(key).empty()) << key;
    } catch (const BabylonError&) {
    }
  }
}

}  // namespace
}  // namespace tarnwick::babylon
