// The sample maker for cross-format tests writes a dictionary our reader opens with exactly the
// headwords asked for, each answering with its own article.
#include "dsl_sample.h"

#include <gtest/gtest.h>

#include "formats/dsl/indexed_dsl_dictionary.h"
#include "temp_dir.h"

namespace tarnwick::dsl {
namespace {

TEST(DslSample, OpensWithExactlyTheGivenHeadwords) {
  const testing::TempDir dir;
  const std::vector<std::string> words = {"apple", "Café", "x<y & z", "na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC",
                                          "two words", "a[b]c"};
  const auto d = IndexedDSLDictionary::open(testing::makeDslSample(dir.path(), words));
  EXPECT_EQ(d->title(), "Sample DSL");
  EXPECT_EQ(d->allHeadwords(), words);
  for (const std::string& word : words) {
    const auto entries = d->lookupExact(word);
    ASSERT_EQ(entries.size(), 1u) << word;
    EXPECT_EQ(entries[0].headwords, std::vector<std::string>{word});
    EXPECT_EQ(entries[0].markup.plainText(), "article of " + word);
  }
}

}  // namespace
}  // namespace tarnwick::dsl
