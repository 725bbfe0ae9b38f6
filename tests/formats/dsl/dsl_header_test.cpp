/*
 * Checks how the # lines at the top of a DSL text become header fields, and at which offset the
 * cards begin. DSLHeader::parse returns both together, so the tests compare the fields and then
 * the offset, which is where card reading takes over.
 */
#include "formats/dsl/dsl_header.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace tarnwick::dsl {
namespace {

using Fields = std::map<std::string, std::string>;

struct DirectiveCase {
  const char* text;
  std::optional<std::string> name;
  Fields other;
};

// Quotes are removed only as a pair round the whole value, so a lone quote stays, and escapes
// inside are kept. Keys are case-sensitive and run from the # to the first blank, so "# NAME" has
// an empty key. A repeated key keeps its last value.
TEST(DSLHeader, DirectiveValues) {
  const DirectiveCase cases[] = {
      {"#NAME \"My Dictionary\"\n", "My Dictionary", {}},
      {"#NAME \t  plain value \t\r\n", "plain value", {}},
      {"#NAME \"\n", "\"", {}},
      {"#NAME \"\"\n", "", {}},
      {"#NAME \"quoted\" and more\n", "\"quoted\" and more", {}},
      {"#NAME \"in \\\"side\\\"\"\n", "in \\\"side\\\"", {}},
      {"#NAME\n", "", {}},
      {"# NAME \"x\"\n", std::nullopt, {{"", "NAME \"x\""}}},
      {"#name \"lower\"\n", std::nullopt, {{"name", "lower"}}},
      {"#NAME \"first\"\n#NAME \"second\"\n", "second", {}},
      {"#\n", std::nullopt, {{"", ""}}},
      {"#ICON_FILE\tpic.bmp\n", std::nullopt, {{"ICON_FILE", "pic.bmp"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [header, start] = DSLHeader::parse(c.text);
    EXPECT_EQ(header.name, c.name);
    EXPECT_EQ(header.other, c.other);
    EXPECT_EQ(start, std::string_view(c.text).size());
  }
}

TEST(DSLHeader, KnownKeysAndWhereCardsBegin) {
  const std::string text =
      "#NAME \"WordNet\"\n"
      "\t #INDEX_LANGUAGE \"English\"\n"
      "\n"
      "  \r\n"
      "#CONTENTS_LANGUAGE \"Russian\"\n"
      "#SOURCE_CODE_PAGE \"Latin\"\n"
      "\n"
      "  house\n"
      "#NAME \"not a directive any more\"\n";
  const auto [header, start] = DSLHeader::parse(text);
  EXPECT_EQ(header, (DSLHeader{"WordNet", "English", "Russian", "Latin", {}}));
  // The offset is the start of the line, before its indentation. The later #NAME belongs to the
  // cards, so the name stays WordNet.
  EXPECT_EQ(text.substr(start, 7), "  house");
}

TEST(DSLHeader, EmptyAndDirectiveOnlyTexts) {
  // Without cards the offset is the length of the text, with or without a final line feed.
  for (const char* text : {"", "\n\n", "#NAME x\n\n  \t\n", "#NAME x"}) {
    SCOPED_TRACE(text);
    const auto [header, start] = DSLHeader::parse(text);
    EXPECT_EQ(start, std::string_view(text).size());
  }
  const auto [header, start] = DSLHeader::parse("");
  EXPECT_EQ(header, DSLHeader{});
}

}  // namespace
}  // namespace tarnwick::dsl
