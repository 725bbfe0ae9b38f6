/*
 * Checks that links built by crossReferenceURL and soundURL parse back to the same word or file
 * name, and which link type parseArticleLink picks for hand-written addresses.
 */
#include "article/article_link.h"

#include <gtest/gtest.h>

namespace tarnwick::article {
namespace {

// Every headword comes back exactly: "/" is encoded and the path is decoded exactly once.
TEST(ArticleLink, CrossReferenceWordsRoundTripExactly) {
  for (const std::string word : {"and/or", "C/C++", "100%", "a%20b", "50%25", "what?", "#1", "..", "naïve", "日本語",
                                 "x y", "a+b", "semi;colon", ""}) {
    const std::string url = crossReferenceURL(word);
    // The search starts past the prefix, so only a slash left raw in the encoded word would be
    // found.
    EXPECT_EQ(url.find('/', std::string("quillet://lookup/").size()), std::string::npos) << url;
    EXPECT_EQ(parseArticleLink(url), ArticleLink(CrossReferenceLink{word})) << word;
  }
  EXPECT_EQ(crossReferenceURL("x y"), "quillet://lookup/x%20y");
}

TEST(ArticleLink, SoundLinksAndOtherLinks) {
  EXPECT_EQ(parseArticleLink(soundURL("a b/c.wav")), ArticleLink(SoundLink{"a b/c.wav"}));
  EXPECT_EQ(parseArticleLink("quillet://sound/x%20y.wav"), ArticleLink(SoundLink{"x y.wav"}));
  // A missing or undecodable sound name still gives a SoundLink, a default one, whereas a lookup
  // path keeps its raw text. The host must match exactly, case included.
  EXPECT_EQ(parseArticleLink("quillet://sound"), ArticleLink(SoundLink{}));
  EXPECT_EQ(parseArticleLink("quillet://sound/%zz"), ArticleLink(SoundLink{}));
  EXPECT_EQ(parseArticleLink("quillet://soundx/a"), ArticleLink(OtherLink{}));
  EXPECT_EQ(parseArticleLink("quillet://LOOKUP/a"), ArticleLink(OtherLink{}));
  EXPECT_EQ(parseArticleLink("https://example.org/"), ArticleLink(OtherLink{}));
  // A path that does not decode is taken as written.
  EXPECT_EQ(parseArticleLink("quillet://lookup/100%"), ArticleLink(CrossReferenceLink{"100%"}));
}

}  // namespace
}  // namespace tarnwick::article
