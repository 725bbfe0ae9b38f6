// Large texts take the parallel paths of opening (pieces decoded on several threads, the text
// read in parts at card boundaries): the results must be those of one plain pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "dsl_test_support.h"
#include "formats/dsl/dsl_dictionary.h"
#include "formats/dsl/dsl_text_decoder.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "base/error.h"
#include "files.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/decode.h"
#include "text/fold.h"

namespace tarnwick::dsl {
namespace {

// CRs before LFs go, every other CR stays, whatever their neighbours and wherever the
// eight-byte words and the decoding pieces fall.
TEST(DSLTextDecoder, CarriageReturnsInEveryPosition) {
  const char* const alphabet[] = {"\r", "\r", "\n", "a", "b", " ", "\xC3\xA9", "\xE2\x82\xAC"};
  std::mt19937 random(7);
  std::string source;
  while (source.size() < (6u << 20)) source += alphabet[random() % 8];
  std::string expected;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    expected += source[i];
  }
  for (const auto order : {text::Utf16Order::littleEndian, text::Utf16Order::bigEndian}) {
    const std::string bom = order == text::Utf16Order::littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    const std::string bytes = bom + text::encodeUtf16(source, order);
    DSLTextDecoder decoder("x.dsl", bytes.size(), kLongLineBytes, &pooled());
    decoder.feed(text::asBytes(bytes));
    const std::string text = decoder.finish();
    EXPECT_TRUE(text == expected) << "differs at "
                                  << std::mismatch(text.begin(), text.end(), expected.begin(), expected.end()).first -
                                         text.begin();
  }
  const DSLDictionary plain = DSLDictionary::fromData("x.dsl", text::asBytes(source));
  EXPECT_TRUE(plain.content() == expected);
}

// Card shapes that meet at part boundaries: several headword lines (long runs of them), blank
// lines of spaces, groups without a headword, cards without a body, lone CRs.
std::string largeDictionary() {
  std::string text = "#NAME \"Large\"\n\n";
  for (int i = 0; text.size() < (36u << 20); ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0: text += "word" + n + "\n\t[m1]body " + n + "\n\t[m2]more\n"; break;
      case 1: text += "Alpha" + n + "\nalpha{s}" + n + "\n\tboth\n\n"; break;
      case 2: text += "lone" + n + "\n\n  \n"; break;
      case 3: text += "\n\torphan body " + n + "\n\tstill orphan\n"; break;
      case 4: text += "{only braces}\n\tskipped " + n + "\n"; break;
      case 5: text += "cr" + n + "\r\n\tline\r\n \t\n"; break;
      default: text += "Zeta " + n + "\n\t\n\tindented blank above\n"; break;
    }
    if (i % 7 == 6) {  // a long run of headword lines, so that most cut points fall inside one
      for (int k = 0; k < 300; ++k) text += "many" + std::to_string(k) + "-" + n + "{" + std::string(90, '~') + "}\n";
      text += "\tshared body\n";
    }
  }
  return text;
}

TEST(IndexedDSLDictionary, LargeTextsIndexLikeOneScan) {
  const DSLDictionary opened = DSLDictionary::fromData("large.dsl", text::asBytes(largeDictionary()));
  std::vector<DSLEntry> cards;
  auto it = opened.entries();
  while (auto e = it.next()) cards.push_back(std::move(*e));
  const std::size_t skipped = it.skippedGroups();

  const IndexedDSLDictionary index(opened, pooled());  // read in parts on the pool
  EXPECT_EQ(index.entryCount(), cards.size());
  EXPECT_EQ(index.skippedGroups(), skipped);
  std::vector<std::string> expected;
  for (const DSLEntry& card : cards) expected.insert(expected.end(), card.headwords.begin(), card.headwords.end());
  EXPECT_TRUE(index.allHeadwords() == expected);

  std::unordered_map<std::string, std::size_t> answers;  // folded headword → entries expected
  for (const DSLEntry& card : cards) {
    for (const std::string& h : card.headwords) ++answers[text::fold(h)];
  }
  for (std::size_t i = 0; i < cards.size(); i += cards.size() / 50) {
    const std::string& word = cards[i].headwords.back();
    const auto entries = index.lookupExact(word);
    EXPECT_EQ(entries.size(), answers[text::fold(word)]) << word;
    bool found = false;
    for (const auto& e : entries) found = found || e.headwords == cards[i].headwords;
    EXPECT_TRUE(found) << word;
  }
}

// A plain file larger than one mapped step opens to the same text as the same bytes in memory.
TEST(DSLDictionary, LargePlainFileMatchesData) {
  testing::TempDir dir;
  const std::string source = "\xEF\xBB\xBF" + largeDictionary();
  testing::writeText(dir / "large.dsl", source);
  const DSLDictionary fromFile(dir / "large.dsl", pooled());
  const DSLDictionary fromData = DSLDictionary::fromData("large.dsl", text::asBytes(source));
  EXPECT_EQ(fromFile.encoding(), DSLEncoding::utf8WithBOM);
  EXPECT_EQ(fromFile.byteSize(), static_cast<std::int64_t>(source.size()));
  EXPECT_TRUE(fromFile.content() == fromData.content());
}

// The same file opened with the work spread over a pool and all on the calling thread: plain
// (mapped, decoded in pieces) and dictzip (chunks inflated in runs), then indexed in parts. One case
// per kind of file, so that the two run side by side (each is long under ThreadSanitizer); each
// process writes only the file its case reads.
class LargeDSLFiles : public ::testing::TestWithParam<const char*> {
 protected:
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The case's file, written on first use: "plain" a UTF-8 text, "dictzip" the same packed.
  static std::filesystem::path file() {
    const std::string kind = GetParam();
    if (dir_ == nullptr) dir_ = new testing::TempDir;
    const std::filesystem::path text = *dir_ / (kind + ".dsl");
    const std::filesystem::path packed = *dir_ / (kind + ".dsl.dz");
    if (kind == "dictzip" && std::filesystem::exists(packed)) return packed;
    if (kind != "dictzip" && std::filesystem::exists(text)) return text;
    testing::writeText(text, "\xEF\xBB\xBF" + largeDictionary());
    if (kind != "dictzip") return text;
    EXPECT_EQ(testing::runTool({"dictzip", text.string()}).exitCode, 0);
    return packed;
  }
  static testing::TempDir* dir_;
};
testing::TempDir* LargeDSLFiles::dir_ = nullptr;

TEST_P(LargeDSLFiles, PoolAndCallingThreadOpenAlike) {
  const auto path = file();
  const DSLDictionary alone(path);
  const DSLDictionary shared(path, pooled());
  EXPECT_TRUE(alone.content() == shared.content());
  const IndexedDSLDictionary a(alone);
  const IndexedDSLDictionary b(shared, pooled());
  EXPECT_EQ(a.entryCount(), b.entryCount());
  EXPECT_EQ(a.skippedGroups(), b.skippedGroups());
  EXPECT_TRUE(a.allHeadwords() == b.allHeadwords());
  EXPECT_EQ(a.prefixMatching("many1", 20), b.prefixMatching("many1", 20));
}

TEST_P(LargeDSLFiles, OpeningReportsProgressAndStopsWhenAsked) {
  const auto path = file();
  std::vector<dict::IndexingProgress> seen;
  dict::OpenContext context = pooled();
  context.progress = [&](dict::IndexingProgress p) { seen.push_back(p); };
  const auto d = IndexedDSLDictionary::open(path, context);
  ASSERT_GE(seen.size(), 2u);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].processed, seen[i - 1].processed);
  ASSERT_TRUE(seen.back().total);
  EXPECT_EQ(seen.back().processed, *seen.back().total);
  EXPECT_EQ(*seen.back().total, d->dictionary().byteSize());

  // Asked to stop at the first report, before the file is read through.
  std::stop_source stop;
  context.stop = stop.get_token();
  context.progress = [&](dict::IndexingProgress) { stop.request_stop(); };
  EXPECT_THROW(IndexedDSLDictionary::open(path, context), base::OperationCancelled);
  // Asked before it starts; and while the cards are read, in parts on the pool.
  context.progress = nullptr;
  EXPECT_THROW(IndexedDSLDictionary::open(path, context), base::OperationCancelled);
  EXPECT_THROW(IndexedDSLDictionary(d->dictionary(), context), base::OperationCancelled);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargeDSLFiles, ::testing::Values("plain", "dictzip"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarnwick::dsl
