// The sample maker for cross-format tests writes a dictionary our reader opens with exactly the
// headwords asked for, each answering with its own article.
#include "xdxf_sample.h"

#include <gtest/gtest.h>

#include "formats/xdxf/xdxf_dictionary.h"
#include "temp_dir.h"

namespace tarnwick::xdxf {
namespace {

TEST(XdxfSample, OpensWithExactlyTheGivenHeadwords) {
  const testing::TempDir dir;
  const std::vector<std::string> words = {"apple", "Café", "x<y & z", "na\xC3\xAFve", "\xE6\x97\xA5\xE6\x9C\xAC",
                                          "two words", "a[b]c"};
  const auto d = XdxfDictionary::open(testing::makeXdxfSample(dir.path(), words));
  EXPECT_EQ(d->title(), "Sample XDXF");
  ASSERT_EQ(d->articleCount(), words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(d->headwordsOf(i), std::vector<std::string>{words[i]});
    const auto entries = d->lookupExact(words[i]);
    ASSERT_EQ(entries.size(), 1u) << words[i];
    EXPECT_EQ(entries[0].headwords, std::vector<std::string>{words[i]});
    EXPECT_NE(entries[0].markup.plainText().find("article of " + words[i]), std::string::npos)
        << entries[0].markup.plainText();
  }
}

}  // namespace
}  // namespace tarnwick::xdxf
