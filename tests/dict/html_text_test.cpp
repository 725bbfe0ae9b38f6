// HtmlText::plainText walks characters without collecting them and replaces its regular
// expressions by one pass. These tests hold it to the former reading (kept here as
// `plainTextByRegex`) on real markup and on the characters where the two could part: a '<' or
// '>' that a mark joins, ill-formed UTF-8, every kind of white space, entity look-alikes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "dict/html_text.h"
#include "files.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "installed.h"

namespace tarnwick::dict {
namespace {

namespace fs = std::filesystem;

// The reading plainText had before: a vector of every grapheme, then ICU regular expressions.
std::string plainTextByRegex(std::string_view html) {
  std::string out;
  bool inTag = false;
  for (std::string_view ch : text::graphemes(html)) {
    if (ch == "<") {
      inTag = true;
    } else if (ch == ">") {
      out.push_back(' ');
      inTag = false;
    } else if (!inTag) {
      out.append(ch);
    }
  }
  const auto replaceAll = [](std::string& s, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, start)) {
      result.append(s, start, at - start);
      result.append(to);
      start = at + from.size();
    }
    result.append(s, start, std::string::npos);
    s = std::move(result);
  };
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities = {{
      {"&amp;", "&"},
      {"&nbsp;", " "},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&apos;", "'"},
  }};
  for (const auto& [entity, replacement] : kEntities) replaceAll(out, entity, replacement);
  static const text::Regex kOtherEntity("&[#a-zA-Z0-9]+;");
  static const text::Regex kWhiteSpace("\\s+");
  out = kOtherEntity.replaceAll(out, " ");
  out = kWhiteSpace.replaceAll(out, " ");
  return std::string(text::trim(out));
}

TEST(HtmlTextDifferential, CharactersWhereTheReadingsCouldPart) {
  std::vector<std::string> cases = {
      "a<\xCC\x81" "b>c",                        // '<' joined by a combining acute: text, not a tag
      "<b>x</b>\xCC\x81 y",                   // '>' joined by a mark
      "\xD8\x80<b>n</b>",                     // an Arabic prepend character before '<'
      "x\xE2\x80\x8D<i>z</i>",                // a zero-width joiner before '<'
      "bad \xC3 byte \xE0\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xF0\x9F\x98 end",
      "\xFF<b>\xFE</b>\xC0\xAF",
      "\xEF\xBF\xBD kept",
      "&amp;amp; &amp;lt;b&amp;gt; &lt;&gt; &;  &#; &#x41; &a1b2; &&copy; &copy &copy;;",
      "caf\xC3\xA9&eacute;\xC3\xA9&#233;",
      "\r\n<p>\r\n</p>\r",
      "\xE0\xA4\x95<b>\xE0\xA4\xBF</b>",     // a vowel sign after a tag
      "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 <br> \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
      "caf\xC3\xA9 <b>\xC3\xBC</b> x\xCC\x81 y",  // non-ASCII text, no bracket beside it: walked by bytes
      "\xC3<b>x</b>",                        // a broken sequence right before '<'
      "<b>x</b\xCC\x81>",                     // a mark inside a closing tag
  };
  // Every White_Space code point and a few that are not (U+200B, U+FEFF, U+180E, U+001C).
  std::string spaces = "a";
  for (const char32_t cp : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x1Cu, 0x1Fu, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x180Eu,
                            0x2000u, 0x2005u, 0x200Au, 0x200Bu, 0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u,
                            0xFEFFu}) {
    text::appendUtf8(spaces, cp);
    spaces += "b";
    text::appendUtf8(spaces, cp);
    text::appendUtf8(spaces, cp);
    spaces += "&nbsp;";
    text::appendUtf8(spaces, cp);
  }
  cases.push_back(spaces);
  // Single and doubled spaces, tabs, entities and non-ASCII bytes at every place in and around
  // an eight-byte step, with ASCII words long and short between them.
  const std::vector<std::string> pieces = {" ", "  ", "\t", " \t", "&amp;", "&x;", "\xC3\xA9", "\x01", "!", "\xC2\xA0"};
  for (std::size_t shift = 0; shift < 9; ++shift) {
    for (const std::string& piece : pieces) {
      std::string html(shift, 'a');
      for (std::size_t word = 1; word < 12; ++word) html += piece + std::string(word, 'w') + " x" + piece;
      cases.push_back(html + " ");
      cases.push_back(html + piece);
    }
  }
  for (const std::string& html : cases) EXPECT_EQ(HtmlText::plainText(html), plainTextByRegex(html)) << html;
}

// StarDict's XMLittre: 122 910 French articles in Pango markup (tags, entities, accents).
TEST(HtmlTextDifferential, EveryXMLittreArticle) {
  const fs::path base = "/usr/share/stardict/dic/XMLittre";
  if (!fs::exists(base.string() + ".idx")) TARNWICK_SKIP_OUTSIDE_CI("stardict-xmlittre is not installed");
  const std::vector<std::uint8_t> idx = testing::readBytes(base.string() + ".idx");
  const auto store = codec::DictDataStore::openDictBase(base);
  ASSERT_TRUE(store);
  std::size_t articles = 0;
  std::size_t differing = 0;
  for (std::size_t pos = 0; pos < idx.size();) {
    std::size_t end = pos;
    while (end < idx.size() && idx[end] != 0) ++end;
    ASSERT_LE(end + 9, idx.size());
    const auto be32 = [&](std::size_t at) {
      return (std::uint32_t{idx[at]} << 24) | (std::uint32_t{idx[at + 1]} << 16) |
             (std::uint32_t{idx[at + 2]} << 8) | std::uint32_t{idx[at + 3]};
    };
    const auto bytes = store->bytes(be32(end + 1), be32(end + 5));
    ASSERT_TRUE(bytes);
    const std::string html(bytes->begin(), bytes->end());
    const std::string expected = plainTextByRegex(html);
    if (HtmlText::plainText(html) != expected && ++differing <= 3) ADD_FAILURE() << html;
    ++articles;
    pos = end + 9;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(articles, 100'000u);
}

// Debian's WordNet (dictd) articles laid out as HTML the way a reader shows them: escaped text in
// <pre>, cross-references as links.
TEST(HtmlTextDifferential, EveryWordNetArticleAsHtml) {
  const fs::path base = "/usr/share/dictd/wn";
  if (!fs::exists(base.string() + ".index")) TARNWICK_SKIP_OUTSIDE_CI("dict-wn is not installed");
  const std::string index = testing::readText(base.string() + ".index");
  const auto store = codec::DictDataStore::openDictBase(base);
  ASSERT_TRUE(store);
  const auto base64 = [](std::string_view s) {
    static const std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::int64_t v = 0;
    for (const char c : s) v = v * 64 + static_cast<std::int64_t>(kDigits.find(c));
    return v;
  };
  std::size_t articles = 0;
  std::size_t differing = 0;
  for (std::size_t pos = 0; pos < index.size();) {
    std::size_t eol = index.find('\n', pos);
    if (eol == std::string::npos) eol = index.size();
    const std::string_view line = std::string_view(index).substr(pos, eol - pos);
    pos = eol + 1;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string_view::npos || tab2 == std::string_view::npos) continue;
    const auto bytes = store->bytes(base64(line.substr(tab1 + 1, tab2 - tab1 - 1)), base64(line.substr(tab2 + 1)));
    if (!bytes) continue;
    std::string html = "<pre class=\"dictd\">";
    for (const char c : std::string(bytes->begin(), bytes->end())) {
      if (c == '<')
        html += "&lt;";
      else if (c == '&')
        html += "&amp;";
      else if (c == '{')
        html += "<a href=\"bword:";
      else if (c == '}')
        html += "\">link</a>";
      else
        html += c;
    }
    html += "</pre>";
    if (HtmlText::plainText(html) != plainTextByRegex(html) && ++differing <= 3) ADD_FAILURE() << html;
    ++articles;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(articles, 100'000u);
}

// A few bytes of markup that a compressed article inflates to tens of megabytes: the text comes
// out without a vector of its characters (formerly 16 bytes of view per character, 1.3 GB for
// a 40 MiB article).
TEST(HtmlText, MultiMegabyteArticleConverts) {
  std::string html;
  const std::string_view unit = "<p class=\"x\">\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE &amp; caf\xC3\xA9\xCC\x81</p>\n";
  while (html.size() < 24u * 1024 * 1024) html += unit;
  const std::size_t units = html.size() / unit.size();
  const std::string plain = HtmlText::plainText(html);
  // Per unit: " слово & café́ " collapses with the next unit's leading space; trimmed at the ends.
  const std::string_view word = "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE & caf\xC3\xA9\xCC\x81";
  EXPECT_EQ(plain.size(), units * word.size() + (units - 1));
  EXPECT_EQ(plain.substr(0, word.size()), word);

  const std::string ascii(16u * 1024 * 1024, 'a');
  EXPECT_EQ(HtmlText::plainText("<b>" + ascii + "</b>"), ascii);
}

}  // namespace
}  // namespace tarnwick::dict
