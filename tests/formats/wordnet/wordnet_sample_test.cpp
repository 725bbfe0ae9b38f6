// The sample maker for cross-format tests writes a WordNet our reader opens with exactly the
// headwords asked for, each answering with its own article.
#include "wordnet_sample.h"

#include <gtest/gtest.h>

#include "formats/wordnet/wordnet_dictionary.h"
#include "temp_dir.h"

namespace tarnwick::wordnet {
namespace {

TEST(WordNetSample, OpensWithExactlyTheGivenHeadwords) {
  const testing::TempDir dir;
  const std::vector<std::string> words = {"apple", "Café", "x<y & z", "na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC",
                                          "two words", "say \"hi\""};
  const auto d = WordNetDictionary::open(testing::makeWordNetSample(dir.path(), words));
  EXPECT_EQ(d->title(), "Sample WordNet 1");
  ASSERT_EQ(d->entries().size(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(d->entries()[i].headwords, std::vector<std::string>{words[i]});
    const auto entries = d->lookupExact(words[i]);
    ASSERT_EQ(entries.size(), 1u) << words[i];
    EXPECT_EQ(entries[0].headwords, std::vector<std::string>{words[i]});
    EXPECT_NE(entries[0].markup.plainText().find("article of " + words[i]), std::string::npos)
        << entries[0].markup.plainText();
  }
}

}  // namespace
}  // namespace tarnwick::wordnet
