/*
 * Checks text helpers for XML fragments: finding an attribute in a tag, decoding entities and
 * numeric references, and reducing markup to plain text. The table tests run one call per row and
 * print the input on failure.
 */
#include "formats/common/xml_text.h"

#include <gtest/gtest.h>

namespace tarnwick::common {
namespace {

TEST(XmlText, AttributeMatchesWholeNamesOnly) {
  struct Case {
    std::string_view tag;
    std::string_view name;
    std::optional<std::string> value;
  };
  // Names match without regard to case. An empty, unquoted or unterminated value counts as no
  // attribute at all.
  const Case cases[] = {
      {R"(<d:entry d:title="maison">)", "d:title", "maison"},
      {R"(<d:entry d:title='maison'>)", "d:title", "maison"},
      {R"(<d:entry D:TITLE="x">)", "d:title", "x"},
      {R"(<e d:title="">)", "d:title", std::nullopt},
      {R"(<e d:title=x>)", "d:title", std::nullopt},
      {R"(<e d:title="open)", "d:title", std::nullopt},
      {R"(<e a=   "spaced">)", "a", "spaced"},
      // The fault mended: "n" must not be found inside "rendition".
      {R"(<hi rendition="#b" n="2">)", "n", "2"},
      {R"(<hi rendition="#b">)", "n", std::nullopt},
      {R"(n="first")", "n", "first"},
      {"<e\tn=\"tab\">", "n", "tab"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlText::attribute(c.tag, c.name), c.value) << c.tag << " " << c.name;
}

TEST(XmlText, EntitiesAndNumericReferences) {
  struct Case {
    std::string_view in;
    std::string out;
  };
  // Decoding makes one pass, so "&amp;lt;" stops at "&lt;". Numeric references to impossible code
  // points vanish, and 4294967296 (2^32) must not wrap round to 0; unknown names and references
  // without digits stay as written.
  const Case cases[] = {
      {"no entities", "no entities"},
      {"&amp;lt;", "&lt;"},
      {"&lt;b&gt; &quot;q&quot; &apos;s&apos;", "<b> \"q\" 's'"},
      {"&#65;&#x41;", "AA"},
      {"a&#xD800;b&#12A;c", "abc"},
      {"&#4294967296;x", "x"},
      {"&#x110000;", ""},
      {"&nbsp;&#X41;", "&nbsp;&#X41;"},
      {"&#xe9;t&#233;", "\xC3\xA9t\xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#;&#x;", "&#;&#x;"},
  };
  for (const auto& c : cases) EXPECT_EQ(XmlText::decodeEntities(c.in), c.out) << c.in;
  // The expected string is built by length, since a "\0" literal would convert to an empty string.
  EXPECT_EQ(XmlText::replaceNumericRefs("&#0;"), std::string(1, '\0'));
}

TEST(XmlText, PlainRemovesTagsDecodesAndTrims) {
  EXPECT_EQ(XmlText::plain("\n\n  <b>Tom</b> &amp; <i>Jerry</i>\n"), "Tom & Jerry");
  // Empty brackets and an unclosed bracket are not tags, so they survive as text.
  EXPECT_EQ(XmlText::plain("a<>b"), "a<>b");
  EXPECT_EQ(XmlText::plain("x <unclosed"), "x <unclosed");
  EXPECT_EQ(XmlText::plain("<p>one</p><p>two</p>"), "onetwo");
}

}  // namespace
}  // namespace tarnwick::common
