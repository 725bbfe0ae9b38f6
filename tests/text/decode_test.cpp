/*
 * Feeds raw bytes to the UTF-8, UTF-16 and code page decoders and pins what comes out. Strict
 * decoding must give no value for malformed input, while lenient decoding must put U+FFFD in place
 * of the bad bytes; for well-formed input the two must agree. The UTF-8 table also derives what
 * the in-place check should say from the strict result. Code page samples are produced by the
 * external iconv tool, so an encoding mistake shared with the decoder cannot hide.
 */
#include "text/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "installed.h"

namespace tarnwick::text {
namespace {

// U+FFFD as UTF-8: three bytes, which matters where results are cut by byte count below.
const std::string kFffd = "\xEF\xBF\xBD";

// Takes ints so that values above 0x7F and embedded zeros can be listed without narrowing errors
// or a string literal ending early.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(DecodeUtf8, StrictFailsLenientReplaces) {
  struct Case {
    std::string input;
    std::optional<std::string> strict;
    std::string lenient;
  };
  // An empty optional in the middle column means strict decoding must fail. The number of
  // replacements is part of the contract: the encoded surrogate ED A0 80 gives three because no
  // prefix of it is well-formed, while E2 82 is a valid beginning cut short and gives one.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // decoded text is NFC
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},                 // a BOM is kept
      {bytes({'a', 0xFF, 'b'}), std::nullopt, "a" + kFffd + "b"},
      {bytes({0xC3}), std::nullopt, kFffd},                                // truncated at the end
      {bytes({0xC0, 0xAF}), std::nullopt, kFffd + kFffd},                  // overlong '/'
      {bytes({0xED, 0xA0, 0x80}), std::nullopt, kFffd + kFffd + kFffd},    // encoded surrogate
      {bytes({0xF4, 0x90, 0x80, 0x80}), std::nullopt, kFffd + kFffd + kFffd + kFffd},  // > U+10FFFF
      {bytes({0xE2, 0x82, 'x'}), std::nullopt, kFffd + "x"},  // maximal subpart gives one U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeUtf8Strict(asBytes(c.input)), c.strict) << c.input;
    EXPECT_EQ(decodeUtf8Lenient(asBytes(c.input)), c.lenient) << c.input;
    // No strict result means invalid; a strict result equal to the input means the text was
    // already NFC. The row starting with "e" and a combining acute decodes to different bytes, so
    // it must report notNfc, while the BOM row comes back unchanged and must report nfc.
    const Utf8Check check = !c.strict              ? Utf8Check::invalid
                            : *c.strict == c.input ? Utf8Check::nfc
                                                   : Utf8Check::notNfc;
    EXPECT_EQ(checkUtf8(c.input), check) << c.input;
  }
}

TEST(DecodeUtf16, BothByteOrders) {
  const std::string text = "Wörterbuch 😀 словарь";
  for (auto order : {Utf16Order::littleEndian, Utf16Order::bigEndian}) {
    const std::string encoded = encodeUtf16(text, order);
    // Ten units for the first word, two for the emoji, seven for the last word and two spaces make
    // 21, at two bytes each. A BOM written by the encoder would make it 44.
    EXPECT_EQ(encoded.size(), 42u);  // 21 code units, the emoji as a surrogate pair
    EXPECT_EQ(decodeUtf16Strict(asBytes(encoded), order), text);
    EXPECT_EQ(decodeUtf16Lenient(asBytes(encoded), order), text);
  }
  EXPECT_EQ(encodeUtf16("A\xC3\xA9", Utf16Order::littleEndian), bytes({'A', 0, 0xE9, 0}));
  EXPECT_EQ(encodeUtf16("A\xC3\xA9", Utf16Order::bigEndian), bytes({0, 'A', 0, 0xE9}));
}

TEST(DecodeUtf16, InvalidInput) {
  struct Case {
    std::string littleEndian;
    std::string lenient;
  };
  // Units are written low byte first, so 0x00, 0xD8 is the lone surrogate D800 and 0x3D, 0xD8,
  // 0x00, 0xDE is the pair D83D DE00, U+1F600. Each row has a defect, so the strict decoder must
  // refuse them all.
  const std::vector<Case> cases = {
      {bytes({'a', 0, 'b'}), "a" + kFffd},                             // odd trailing byte
      {bytes({0x00, 0xD8, 'a', 0}), kFffd + "a"},                      // lone high surrogate
      {bytes({'a', 0, 0x00, 0xDC}), "a" + kFffd},                      // lone low surrogate
      {bytes({0x00, 0xDC, 0x00, 0xD8}), kFffd + kFffd},                // pair in the wrong order
      {bytes({0x00, 0xD8}), kFffd},                                    // high surrogate at the end
      {bytes({0x3D, 0xD8, 0x00, 0xDE, 'x'}), "\xF0\x9F\x98\x80" + kFffd},  // pair, then odd byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeUtf16Strict(asBytes(c.littleEndian), Utf16Order::littleEndian), std::nullopt);
    EXPECT_EQ(decodeUtf16Lenient(asBytes(c.littleEndian), Utf16Order::littleEndian), c.lenient);
  }
  // Decomposed input comes out composed; a BOM is left for the caller to strip.
  EXPECT_EQ(decodeUtf16Strict(asBytes(bytes({0xFF, 0xFE, 'e', 0, 0x01, 0x03})), Utf16Order::littleEndian),
            "\xEF\xBB\xBF\xC3\xA9");
  // Empty input is valid: the result is an empty string, not an empty optional.
  EXPECT_EQ(decodeUtf16Strict({}, Utf16Order::bigEndian), "");
}

// Samples encoded by iconv, not by us.
std::string iconvEncode(const std::string& utf8, const std::string& charset) {
  // A failed conversion is only recorded here and the output is still returned, so the caller
  // checks for empty output before decoding it.
  const auto result = testing::runTool({"iconv", "-f", "UTF-8", "-t", charset}, std::nullopt, utf8);
  EXPECT_EQ(result.exitCode, 0) << charset;
  return result.output;
}

TEST(DecodeCodePage, RealEncodings) {
  if (!testing::haveTool("iconv")) TARNWICK_SKIP_OUTSIDE_CI("iconv not installed");
  struct Case {
    // The two names are kept apart because ICU and iconv can spell an encoding differently, as
    // with windows-1251 and CP1251.
    const char* charset;  // ICU name
    const char* iconvName;
    const char* text;
  };
  const Case cases[] = {
      {"windows-1251", "CP1251", "Словарь: ёжик, «щука» — № 5"},
      {"KOI8-R", "KOI8-R", "Привет, мир! ЁЛКА"},
      {"ISO-8859-1", "ISO-8859-1", "Façade, naïve, Ærø"},
      {"windows-1252", "CP1252", "€ “quoted” café"},
      {"GBK", "GBK", "汉语词典"},
      {"Big5", "BIG5", "漢語詞典"},
      {"Shift_JIS", "SHIFT_JIS", "辞書とカタカナ"},
      {"UTF-16LE", "UTF-16LE", "Wörterbuch"},
  };
  for (const auto& c : cases) {
    // Each sample is fully representable in its charset, so the lenient and the strict call must
    // both return the original text.
    const std::string encoded = iconvEncode(c.text, c.iconvName);
    ASSERT_FALSE(encoded.empty()) << c.charset;
    EXPECT_EQ(decodeCodePage(asBytes(encoded), c.charset), c.text) << c.charset;
    EXPECT_EQ(decodeCodePage(asBytes(encoded), c.charset, true), c.text) << c.charset;
  }
}

TEST(DecodeCodePage, UnknownNamesAndUnmappableBytes) {
  EXPECT_EQ(decodeCodePage(asBytes("abc"), "no-such-charset"), std::nullopt);
  EXPECT_EQ(decodeCodePage(asBytes("abc"), ""), std::nullopt);
  // The explicit length of 8 keeps the NUL and the "x" in the name. Read as a C string it would
  // end after "KOI8-R" and wrongly find a converter, so the whole view has to be judged.
  EXPECT_EQ(decodeCodePage(asBytes("abc"), std::string_view("KOI8-R\0x", 8)), std::nullopt);
  // Aliases are matched loosely, as ICU does.
  EXPECT_EQ(decodeCodePage(asBytes(bytes({0xCF, 0xF0})), "cp1251"), "Пр");
  // 0xD2 is unassigned in windows-1253; 0x81 0x20 is an illegal GBK pair.
  const std::string unassigned = bytes({'a', 0xD2, 'b'});
  // With the third argument left out, bad bytes are replaced; with true, one bad byte makes the
  // whole result empty.
  EXPECT_EQ(decodeCodePage(asBytes(unassigned), "windows-1253"), "a" + kFffd + "b");
  EXPECT_EQ(decodeCodePage(asBytes(unassigned), "windows-1253", true), std::nullopt);
  const std::string illegal = bytes({'a', 0x81, 0x20});
  EXPECT_EQ(decodeCodePage(asBytes(illegal), "GBK", true), std::nullopt);
  const auto lenient = decodeCodePage(asBytes(illegal), "GBK");
  ASSERT_TRUE(lenient.has_value());
  // Four bytes cover "a" and one U+FFFD. What follows is left open, since the 0x20 may or may not
  // survive as a space.
  EXPECT_EQ(lenient->substr(0, 4), "a" + kFffd);
  // A truncated double-byte character at the end.
  EXPECT_EQ(decodeCodePage(asBytes(bytes({'x', 0xBA})), "GBK", true), std::nullopt);
  EXPECT_EQ(decodeCodePage(asBytes(bytes({'x', 0xBA})), "GBK"), "x" + kFffd);
}

}  // namespace
}  // namespace tarnwick::text
