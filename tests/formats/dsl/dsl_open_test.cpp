// The opening contract of the DSL reader: files only through the non-blocking open (a FIFO
// named like a dictionary, compressed dictionary or resource archive is refused at once), and
// words that fold to nothing find nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "dsl_test_support.h"
#include "files.h"
#include "formats/dsl/dsl_bundle.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "temp_dir.h"
#include "text/decode.h"

namespace tarnwick::dsl {
namespace {

namespace fs = std::filesystem;

// A reader that opened a FIFO for reading would wait for a writer forever (until ctest's time
// limit); it must fail at once instead.
TEST(DSLOpening, FifosAreRefusedAtOnce) {
  testing::TempDir dir;
  for (const char* name : {"x.dsl", "x.dsl.dz", "x.DSL"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    try {
      IndexedDSLDictionary::open(path);
      ADD_FAILURE() << "opened";
    } catch (const DSLError& e) {
      EXPECT_EQ(e.kind(), DSLError::Kind::fileNotReadable);
      EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
      EXPECT_EQ(e.path(), path);
    }
  }
  const fs::path bundle = dir / "x.dsl.files.zip";
  ASSERT_EQ(::mkfifo(bundle.c_str(), 0600), 0);
  EXPECT_EQ(DSLDictionary::discoverBundleURL(dir / "x.dsl"), bundle);
  try {
    DSLBundle b(bundle);
    ADD_FAILURE() << "opened";
  } catch (const base::Error& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
  }
}

// Headwords of combining marks alone fold to "": they are not indexed, and a word that folds
// to "" (marks, or nothing at all) finds nothing and completes to nothing.
TEST(DSLOpening, WordsFoldingToNothingFindNothing) {
  const std::string text = "\xCC\x81\n\tmark alone\n\na\xCC\x81\n\taccented a\n\n\xCC\x81\xCC\x88 b\n\tmarks then b\n";
  const IndexedDSLDictionary d(DSLDictionary::fromData("marks.dsl", text::asBytes(text)));
  EXPECT_EQ(d.entryCount(), 3u);
  EXPECT_EQ(d.headwordCount(), 2u);  // "a" and the key of "́̈ b"
  for (const std::string word : {"\xCC\x81", "\xCC\x81\xCC\x81", "", "\xCC\x88"}) {
    EXPECT_TRUE(d.lookupExact(word).empty()) << word;
    EXPECT_TRUE(d.prefixMatching(word, 10).empty()) << word;
  }
  EXPECT_EQ(d.lookupExact("A").size(), 1u);
  // Every headword is still listed, the unindexed one included.
  std::vector<std::string> visited;
  d.forEachHeadword([&](std::string_view h) { visited.emplace_back(h); });
  EXPECT_EQ(visited, d.allHeadwords());
  EXPECT_EQ(visited.size(), 3u);
}

}  // namespace
}  // namespace tarnwick::dsl
