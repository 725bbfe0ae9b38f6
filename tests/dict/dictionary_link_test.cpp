/*
 * Checks the step that turns a link inside an article into the headword to look up, given the
 * format of the dictionary the article came from. One table pairs a link and a format with the
 * expected headword or with nothing; a second test runs external links through all known formats
 * and expects nothing from each.
 */
#include "dict/dictionary_link.h"

#include <gtest/gtest.h>

namespace tarnwick::dict {
namespace {

using F = DictionaryFormat;
constexpr std::optional<std::string_view> kNothing = std::nullopt;

TEST(DictionaryLink, HeadwordFromLink) {
  struct Row {
    std::string_view url;
    F format;
    std::optional<std::string_view> expected;
  };
  // The rows fix an order of steps. In bword:%23%23 the encoded signs survive as ##, so a fragment
  // is cut before percent-decoding; bword:%2Fword%2F gives word, so slashes are trimmed from the
  // ends after it. When nothing is left, the answer is nullopt and not an empty string.
  const Row rows[] = {
      // Generic link schemes, in any format.
      {"bword://house", F::xdxf, "house"},
      {"bword:house", F::wordNet, "house"},
      {"BWORD:house", F::dsl, "house"},
      {"bword://house#sense2", F::xdxf, "house"},
      {"bword:%D0%B4%D0%BE%D0%BC", F::xdxf, "\xD0\xB4\xD0\xBE\xD0\xBC"},
      {"bword://head/word", F::xdxf, "head/word"},
      {"bword:", F::xdxf, kNothing},
      {"entry://apple", F::stardict, "apple"},
      {"lookup:word", F::dictd, "word"},
      {"pwlookup://word/", F::dictd, "word"},
      // MDict.
      {"entry://apple", F::mdict, "apple"},
      {"mdict://entry/apple", F::mdict, "apple"},
      {"mdict://entry/", F::mdict, kNothing},
      {"mdict://pear", F::mdict, "pear"},
      {"mdict:word", F::mdict, "word"},
      // ZIM.
      {"zim:///A/Paris", F::zim, "A/Paris"},
      {"zim://A/Paris", F::zim, "Paris"},
      {"A/Paris", F::zim, "Paris"},
      {"zim://A/Paris", F::dsl, "Paris"},  // without the ZIM rule: the last path component
      // Apple.
      {"x-dictionary:d:house:dictid", F::appleDictionary, "house"},
      {"x-dictionary:r:abc", F::appleDictionary, "abc"},
      {"x-dictionary:d:caf%C3%A9", F::appleDictionary, "caf\xC3\xA9"},
      {"x-dictionary:d:a%3Ab:id", F::appleDictionary, "a:b"},  // an encoded colon stays in its piece
      {"x-dictionary:", F::appleDictionary, kNothing},
      // Relative links, fragments, slashes.
      {"page.html#top", F::slob, "page.html"},
      {"#top", F::slob, kNothing},
      {"bword:%2Fword%2F", F::xdxf, "word"},
      {"bword:%2F%5C%2F", F::xdxf, kNothing},
      {"bword:100%", F::xdxf, "100%"},  // not valid percent-encoding: used as written
      {"bword:%23%23", F::xdxf, "##"},
  };
  for (const Row& row : rows) {
    std::optional<std::string> got = DictionaryLink::headwordFrom(row.url, row.format);
    // Both sides need the same optional type to compare; the view points into got, which outlives
    // the comparison.
    EXPECT_EQ(got ? std::optional<std::string_view>(*got) : std::nullopt, row.expected)
        << row.url << " in " << rawValue(row.format);
  }
}

TEST(DictionaryLink, ExternalLinksNameNoHeadword) {
  // The upper-case HTTPS and the capital in Data require schemes to match in any case.
  for (std::string_view url : {"http://example.org/house", "HTTPS://example.org/house", "file:///usr/share/x",
                               "mailto:someone@example.org", "ftp://example.org/x", "Data:text/plain,house"}) {
    for (F format : kAllDictionaryFormats) {
      EXPECT_EQ(DictionaryLink::headwordFrom(url, format), std::nullopt) << url << " in " << rawValue(format);
    }
  }
}

}  // namespace
}  // namespace tarnwick::dict
