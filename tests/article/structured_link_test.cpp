/*
 * Checks that headwords and sound names survive the trip into a quillet link and back. The
 * builders crossReferenceURL and soundURL encode the text, and parseStructuredLink sorts a URL
 * into a cross-reference, a sound or any other link.
 */
#include "article/structured_link.h"

#include <gtest/gtest.h>

namespace tarnwick::article {
namespace {

// Every headword comes back exactly: "/" is encoded and the path is decoded exactly once.
TEST(StructuredLink, CrossReferenceWordsRoundTripExactly) {
  for (const std::string word : {"and/or", "C/C++", "100%", "a%20b", "50%25", "what?", "#1", "..", "naïve", "日本語",
                                 "x y", "a+b", "semi;colon", ""}) {
    const std::string url = crossReferenceURL(word);
    // The search starts after the host's slash, so an unencoded "/" of the word itself would be
    // found.
    EXPECT_EQ(url.find('/', std::string("quillet://lookup/").size()), std::string::npos) << url;
    EXPECT_EQ(parseStructuredLink(url), StructuredLink(CrossReferenceLink{word})) << word;
  }
  EXPECT_EQ(crossReferenceURL("x y"), "quillet://lookup/x%20y");
}

// The host must match as a whole and in lower case. A sound path that does not decode gives a
// SoundLink with an empty name, while a lookup path falls back to its raw text.
TEST(StructuredLink, SoundLinksAndOtherLinks) {
  EXPECT_EQ(parseStructuredLink(soundURL("a b/c.wav")), StructuredLink(SoundLink{"a b/c.wav"}));
  EXPECT_EQ(parseStructuredLink("quillet://sound/x%20y.wav"), StructuredLink(SoundLink{"x y.wav"}));
  EXPECT_EQ(parseStructuredLink("quillet://sound"), StructuredLink(SoundLink{}));
  EXPECT_EQ(parseStructuredLink("quillet://sound/%zz"), StructuredLink(SoundLink{}));
  EXPECT_EQ(parseStructuredLink("quillet://soundx/a"), StructuredLink(OtherLink{}));
  EXPECT_EQ(parseStructuredLink("quillet://LOOKUP/a"), StructuredLink(OtherLink{}));
  EXPECT_EQ(parseStructuredLink("https://example.org/"), StructuredLink(OtherLink{}));
  // A path that does not decode is taken as written.
  EXPECT_EQ(parseStructuredLink("quillet://lookup/100%"), StructuredLink(CrossReferenceLink{"100%"}));
}

}  // namespace
}  // namespace tarnwick::article
