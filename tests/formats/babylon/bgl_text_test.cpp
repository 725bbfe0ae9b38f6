/*
 * Pins the text layer of the Babylon reader with tables of input bytes and expected output. The
 * tests go from charset codes and part-of-speech codes, through the separate steps (dollar
 * indexes, charset tags, cleaning, trailer fields), to processDefi, which turns a raw definition
 * into the article's HTML. Many inputs hold control bytes, so literals are split or given an
 * explicit length where a hex escape or a NUL would otherwise change them.
 */
#include "formats/babylon/bgl_text.h"

#include <gtest/gtest.h>

#include "formats/babylon/bgl_charset.h"
#include "text/decode.h"

namespace tarnwick::babylon {
namespace {

std::string asText(const codec::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(BglCharset, MapsCodesToCodePagesThatDecode) {
  EXPECT_EQ(BglCharset::encodingForCharsetCode(0x41), "windows-1252");
  EXPECT_EQ(BglCharset::encodingForCharsetCode(0x42), "windows-1252");
  // Code 0x00 lies outside the run 0x41 to 0x4E and still gets an answer, windows-1252, so a
  // caller has an encoding to use.
  EXPECT_EQ(BglCharset::encodingForCharsetCode(0x00), "windows-1252");
  EXPECT_EQ(BglCharset::encodingForCharsetCode(0x47), "gb18030");
  // Every code page the format names is known to the converter.
  for (int code = 0x43; code <= 0x4E; ++code) {
    const auto name = BglCharset::encodingForCharsetCode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(text::decodeCodePage(text::asBytes("abc"), name, true)) << name;
  }
  EXPECT_EQ(decodeWithFallback(text::asBytes("\xE4\xEE\xEC"), "windows-1251"), "дом");
  // Not valid in cp932 (a lead byte at the end): windows-1252 takes over.
  EXPECT_EQ(decodeWithFallback(text::asBytes("caf\xE9"), "cp932"), "café");
}

// The three codes without a name are a gap inside the range, 0x3B, and the neighbours just outside
// its ends, 0x2F and 0x45.
TEST(BglCharset, NamesPartsOfSpeech) {
  EXPECT_EQ(BglCharset::partOfSpeech(0x30), "noun");
  EXPECT_EQ(BglCharset::partOfSpeech(0x3F), "masculine and feminine noun and adjective");
  EXPECT_EQ(BglCharset::partOfSpeech(0x44), "participle");
  EXPECT_FALSE(BglCharset::partOfSpeech(0x3B));
  EXPECT_FALSE(BglCharset::partOfSpeech(0x45));
  EXPECT_FALSE(BglCharset::partOfSpeech(0x2F));
}

// Digits between two dollars vanish along with them, and so does a run of bare dollars; a lone
// dollar stays. Matching goes from left to right: in "$$12$" the leading pair is taken first,
// which leaves "12$" and not "$".
TEST(BglText, StripsDollarIndexes) {
  const std::pair<const char*, const char*> cases[] = {
      {"ab$12$cd$$$ef", "abcdef"}, {"a$b", "a$b"}, {"$x$", "$x$"}, {"$$12$", "12$"}, {"$1$$2$", ""}, {"$", "$"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(asText(BglText::stripDollarIndexes(text::asBytes(in))), out) << in;
}

TEST(BglText, DecodesCharsetTags) {
  std::string nested65;
  // One level more than the decoder follows. All 65 opening tags disappear, but the closing tag
  // after them stays as text. The lone 0xE9 is not valid UTF-8 and comes out in its windows-1252
  // reading, é.
  for (int i = 0; i < 65; ++i) nested65 += "<charset c=u>";
  nested65 += "x</charset>\xE9";
  const struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"hex units", "A<charset c=T>0041;0042;</charset>B", "AABB"},
      {"hex pieces trimmed, bad ones skipped", "<charset c=t>0041; 00E9;zz;+042</charset>", "AéB"},
      {"capital tag, quoted U", "\xE9<CHARSET C='U'>\xC3\xA9</CHARSET>\xE9", "ééé"},
      {"k and e select the source code page", "<charset c=k>\xE4</charset><charset c=\"e\">\xEE</charset>", "до"},
      {"a closing tag without an opening one vanishes", "a</charset >b", "ab"},
      {"unknown letter keeps the charset but opens a level",
       "<charset c=t><charset c=x>0041;</charset>0042;</charset>", "AB"},
      {"no c attribute", "<charset foo=u>\xE9</charset>", "é"},
      {"65 levels: the rest stays as text in the 64th level's charset", nested65,
       "x</charset>é"},
  };
  for (const auto& c : cases) {
    // Bytes outside the tags are read as windows-1252, the first name given, while the letters k
    // and e switch to the second, windows-1251. That is why 0xE4 gives "д" there and not "ä". An
    // unknown letter still opens a level, so its closing tag ends only that level and the hex
    // units of the outer tag go on.
    EXPECT_EQ(BglText::decodeCharsetTags(text::asBytes(c.bytes), "windows-1252", "windows-1251"), c.text) << c.name;
  }
}

TEST(BglText, Cleans) {
  using namespace std::string_literals;
  // The s suffix keeps the trailing NUL, which a plain literal would lose on its way into
  // std::string. A control byte between CR and LF does not keep them apart: CR, 0x01, LF still
  // gives one line break.
  const struct Case {
    std::string in;
    bool singleLine;
    std::string out;
  } cases[] = {
      {"a\r\n\r\nb", true, "a b"},   {"a\r\n\nb", false, "a\n\nb"},     {"a\n\n\nb", false, "a\nb"},
      {"a\rb", false, "a\nb"},         {"\x1B" "a\x01" "b\x00"s, false, "ab"}, {"\ta\tb\t", false, "a\tb"},
      {"  \r\n x \n", true, "x"},       {"a\r\x01\nb", false, "a\nb"}, {"a\n\x02\n\rb", false, "a\n\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(BglText::clean(c.in, c.singleLine), c.out) << testing::PrintToString(c.in);
}

// The expected pairs are half-open offsets into the bytes. Tags 0x40 to 0x4F carry their size in
// the low nibble plus 2, so 0x4F needs 15 + 2 = 17 bytes and 16 are refused. Tag 0x18 has a
// one-byte length and 0x28 a two-byte one; 0x50 and 0x60 do the same after one extra byte, so the
// payload of 0x60 starts at 4.
TEST(BglText, ReadsTrailerFields) {
  const struct Case {
    std::string bytes;
    std::optional<std::pair<std::size_t, std::size_t>> payload;
  } cases[] = {
      {"\x02" "0", {{1, 2}}},
      {"\x07" "ab", {{1, 3}}},
      {"\x07" "a", std::nullopt},
      {std::string("\x40") + "ab", {{1, 3}}},
      {std::string("\x4F") + std::string(17, 'x'), {{1, 18}}},
      {std::string("\x4F") + std::string(16, 'x'), std::nullopt},
      {"\x18\x03" "abc", {{2, 5}}},
      {"\x18\x04" "abc", std::nullopt},
      {std::string("\x28\x00\x02" "ab", 5), {{3, 5}}},
      {"\x50" "?" "\x01" "a", {{3, 4}}},
      {std::string("\x60" "?" "\x00\x01" "a", 5), {{4, 5}}},
      {"\x03" "a", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto field = BglText::TrailerField::read(text::asBytes(c.bytes), 0);
    // Stops the test when only one side has a value, so the payload read below is known to exist.
    ASSERT_EQ(field.has_value(), c.payload.has_value()) << testing::PrintToString(c.bytes);
    if (field) {
      EXPECT_EQ(field->payloadBegin, c.payload->first);
      EXPECT_EQ(field->payloadEnd, c.payload->second);
    }
  }
}

// A 0x14 byte starts the trailer only if the fields after it chain exactly to the end; otherwise
// it belongs to the body and does not show in the output. In the last row 0x40 covers the bytes 01
// 02 and 0x4F covers 17 letters, so the 02 inside the first payload is not taken for a
// part-of-speech tag, and 02 32 at the end gives "verb".
TEST(BglText, AssemblesArticles) {
  const std::string noun = "<em class=\"bgl-pos\">noun</em>";
  const struct Case {
    const char* name;
    std::string definition;
    std::string html;
  } cases[] = {
      {"no trailer", "plain <b>text</b>", "plain <b>text</b>"},
      {"part of speech", "body\x14\x02\x30", noun + "<br>\nbody"},
      {"part of speech alone", "\x14\x02\x30", noun},
      {"0x3B has no name", "body\x14\x02\x3B", "body"},
      {"a cut trailer is body text", "body\x14\x02", "body"},
      {"0x14 without a chain to the end", "a\x14zz b", "azz b"},
      {"the earlier of two splits", "x\x14\x06\x14\x02\x30", noun + "<br>\nx"},
      {"transcription with an entity", "b &amp;\x14\x02\x30\x18\x05&amp;", noun + " &<br>\nb &amp;"},
      {"fields 0x40 and 0x4F", "y\x14\x40\x01\x02\x4F" + std::string(17, 'q') + "\x02\x32",
       "<em class=\"bgl-pos\">verb</em><br>\ny"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BglText::processDefi(text::asBytes(c.definition), "windows-1252", "windows-1252"), c.html) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::babylon
