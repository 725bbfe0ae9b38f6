/*
 * Pins down substitutePlaceholders by exact output: a table of templates run with two arguments to
 * the call, then one call that also passes a language and a number formatter.
 */
#include "l10n/placeholders.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::l10n {
namespace {

struct Case {
  const char* text;
  // Templates number these from 1, so with "a" and "b", "%2$@" takes arguments[1] and gives "b";
  // "%0$@" matches none and stays as written.
  std::vector<Argument> arguments;
  const char* expected;
};

TEST(Placeholders, FillOnlyWhatTheArgumentsCover) {
  const std::vector<Case> cases = {
      {"Indexing %@", {std::string("wn")}, "Indexing wn"},
      {"Stopping %@ index build%@", {std::string("2"), std::string("s")}, "Stopping 2 index builds"},
      {" (%@ queued)", {std::int64_t{3}}, " (3 queued)"},
      {"%2$@ before %1$@", {std::string("a"), std::string("b")}, "b before a"},
      {"%d of %ld", {std::int64_t{1}, std::int64_t{20}}, "1 of 20"},
      {"100%% done", {std::string("x")}, "100% done"},
      // More placeholders than arguments: the rest stay as written, nothing is read past the end.
      {"%@ and %@", {std::string("one")}, "one and %@"},
      {"%3$@", {std::string("one")}, "%3$@"},
      {"%0$@", {std::string("one")}, "%0$@"},
      // printf conversions a translation might carry are never interpreted.
      {"%s %n %x %", {std::string("one")}, "%s %n %x %"},
      {"%99999999999999999999$@", {std::string("one")}, "%99999999999999999999$@"},
  };
  for (const Case& c : cases) {
    // A mismatch doesn't stop the loop, so the template is printed to tell which row failed.
    EXPECT_EQ(substitutePlaceholders(c.text, c.arguments), c.expected) << c.text;
  }
}

TEST(Placeholders, NumbersGoThroughTheGivenFormatter) {
  const std::vector<Argument> arguments = {std::int64_t{1234567}};
  // Putting the language into the result proves both that this formatter ran and that "de_CH"
  // reached it unchanged.
  const auto grouped = [](std::int64_t value, std::string_view language) {
    return std::string(language) + ":" + std::to_string(value);
  };
  EXPECT_EQ(substitutePlaceholders("%@ words", arguments, "de_CH", grouped), "de_CH:1234567 words");
}

}  // namespace
}  // namespace tarnwick::l10n
