// The real WordNet DSL dictionary (Debian's goldendict-wordnet), as shipped (UTF-8 with a mark,
// dictzip) and as a UTF-16LE copy made with gzip and iconv once per ctest run by the
// dsl_real_data fixture step (or by the program itself, run directly, when the copy is missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsl_test_support.h"
#include "run_tool.h"
#include "formats/dsl/indexed_dsl_dictionary.h"

namespace tarnwick::dsl {
namespace {

namespace fs = std::filesystem;

const fs::path kWordNet = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";
const fs::path kUtf16Copy = DSL_REAL_DATA_UTF16;

// Run directly rather than through ctest, the program makes the UTF-16LE copy first, as the fixture
// step does (written aside, then renamed, so that a half-made copy is never read).
class Utf16Copy : public ::testing::Environment {
 public:
  void SetUp() override {
    if (fs::exists(kUtf16Copy)) return;
    fs::create_directories(kUtf16Copy.parent_path());
    const fs::path plain = kUtf16Copy.string() + ".utf8.part";
    const fs::path part = kUtf16Copy.string() + ".part";
    ASSERT_EQ(tarnwick::testing::runTool({"gzip", "-dc", kWordNet.string()}, std::nullopt, {}, plain).exitCode, 0)
        << "goldendict-wordnet is needed";
    ASSERT_EQ(tarnwick::testing::runTool({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", plain.string()}, std::nullopt, {}, part).exitCode, 0);
    fs::remove(plain);
    fs::rename(part, kUtf16Copy);
  }
};
::testing::Environment* const kUtf16CopyStep = ::testing::AddGlobalTestEnvironment(new Utf16Copy);

// Each copy is opened once per test program, when a test first asks for it, on a pool.
class WordNetDSL : public ::testing::TestWithParam<const char*> {
 protected:
  static const IndexedDSLDictionary& shipped() {
    static const auto d = IndexedDSLDictionary::open(kWordNet, pooled());
    return *d;
  }
  static const IndexedDSLDictionary& utf16() {
    EXPECT_TRUE(fs::exists(kUtf16Copy)) << "run through ctest, whose dsl_real_data step makes " << kUtf16Copy;
    static const auto d = IndexedDSLDictionary::open(kUtf16Copy, pooled());
    return *d;
  }
  static bool isUtf16() { return std::string(GetParam()) == "utf16le"; }
  static const IndexedDSLDictionary& dict() { return isUtf16() ? utf16() : shipped(); }
};

TEST_P(WordNetDSL, OpensWithItsHeader) {
  const auto& d = dict();
  EXPECT_EQ(d.dictionary().encoding(), isUtf16() ? DSLEncoding::utf16LE : DSLEncoding::utf8WithBOM);
  EXPECT_EQ(d.title(), "WordNet 3.0 (En-En)");
  EXPECT_EQ(d.languagePair(), (dict::LanguagePair{"English", "English"}));
  EXPECT_EQ(d.entryCount(), 148'730u);
  EXPECT_EQ(d.skippedGroups(), 0u);
  EXPECT_EQ(d.headwordCount(), 147'306u);
}

TEST_P(WordNetDSL, HouseIsAStructuredArticle) {
  const auto entries = dict().lookupExact("house");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].headwords, std::vector<std::string>{"house"});
  ASSERT_EQ(entries[0].markup.kind(), dict::EntryMarkup::Kind::structured);
  const std::string plain = entries[0].markup.plainText();
  for (const char* kept : {"a dwelling that serves as living quarters", "Hypernyms", "beach house", "he has a house on Cape Cod"}) {
    EXPECT_NE(plain.find(kept), std::string::npos) << kept;
  }
  for (const char* dropped : {"[trn]", "[m2]", "[/c]", "<<", ">>", "[ex]"}) {
    EXPECT_EQ(plain.find(dropped), std::string::npos) << dropped;
  }
  EXPECT_EQ(dict().lookupExact("HoUsE"), entries);
}

TEST_P(WordNetDSL, CapitalisedHeadwordsByLowerCaseAndPrefixes) {
  const auto lincoln = dict().lookupExact("abraham lincoln");
  ASSERT_FALSE(lincoln.empty());
  EXPECT_EQ(lincoln[0].headwords, std::vector<std::string>{"Abraham Lincoln"});
  EXPECT_EQ(dict().prefixMatching("Hous", 5),
            (std::vector<std::string>{"housatonic", "housatonic river", "house", "house agent", "house arrest"}));
  EXPECT_TRUE(dict().lookupExact("xyzzyq").empty());
}

INSTANTIATE_TEST_SUITE_P(Encodings, WordNetDSL, ::testing::Values("dictzip", "utf16le"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tarnwick::dsl
