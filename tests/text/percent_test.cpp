/*
 * Pins percent-encoding for URL paths and its inverse. One table is run in both directions, so
 * each row also proves that encoding loses nothing; a second test covers escapes that only the
 * decoder can meet.
 */
#include "text/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::text {
namespace {

TEST(Percent, EncodesOutsideThePathSet) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"plain-word_1.0~", "plain-word_1.0~"},
      {"a/b:c@d!$&'()*+,;=", "a/b:c@d!$&'()*+,;="},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"a?b#c", "a%3Fb%23c"},
      {"<\"[\\]^`{|}>", "%3C%22%5B%5C%5D%5E%60%7B%7C%7D%3E"},
      {"café", "caf%C3%A9"},
      {"слово", "%D1%81%D0%BB%D0%BE%D0%B2%D0%BE"},
      {"\t\x7f", "%09%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncodePath(c.text), c.encoded) << c.text;
    EXPECT_EQ(percentDecode(c.encoded), c.text) << c.encoded;
  }
}

TEST(Percent, DecodeRejectsMalformedEscapesAndInvalidUtf8) {
  EXPECT_EQ(percentDecode("%c3%a9"), "é");  // lower-case hex
  EXPECT_EQ(percentDecode("a+b"), "a+b");   // '+' is not a space in a path
  EXPECT_EQ(percentDecode("%2525"), "%25");  // decodes once
  EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
  // Three kinds of failure: a % without two hex digits after it, well-formed escapes whose bytes
  // are not UTF-8 (%ED%A0%80 is a surrogate), and a raw invalid byte.
  for (const char* bad : {"100%.png", "%", "%4", "%G1", "%1G", "a%%20", "%C3", "%FF", "%ED%A0%80", "\xFF"}) {
    EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tarnwick::text
