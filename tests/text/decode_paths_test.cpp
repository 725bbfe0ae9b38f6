// The decoders transcode directly and normalise only where NFC could change something. Their
// results must equal decoding everything through ICU and normalising the whole text, which is
// what the reference below does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "text/decode.h"

namespace tarnwick::text {
namespace {

// UTF-16 code units, unpaired surrogates as U+FFFD, NFC, as UTF-8.
std::string referenceUtf16(const std::u16string& units) {
  icu::UnicodeString s;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (U16_IS_LEAD(u) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
      s.append(u).append(units[++i]);
    } else {
      s.append(U16_IS_SURROGATE(u) ? char16_t{0xFFFD} : u);
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString normalized = icu::Normalizer2::getNFCInstance(status)->normalize(s, status);
  EXPECT_TRUE(U_SUCCESS(status));
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

std::string bytesOf(const std::u16string& units, Utf16Order order) {
  std::string out;
  for (char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += order == Utf16Order::littleEndian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// Fragments that compose, reorder, decompose or stay: ASCII, Latin-1, combining marks of several
// classes, Hangul jamo, a singleton (Ångström sign), an excluded composition, inert symbols,
// supplementary characters (one with a decomposition), and lone surrogates.
const std::vector<std::u16string> kFragments = {
    u"a", u"e", u"E", u" ", u"[", u"abcdefgh", u"\u00E9", u"\u00C5", u"\u0301", u"\u0323", u"\u0308",
    u"\u0344", u"\u1100", u"\u1161", u"\u11A8", u"\uAC00", u"\u212B", u"\u2022", u"\u3042", u"\u3099",
    u"\u0915\u093C", u"\u0958", u"\U0001F600", u"\U0001D15E", u"\U0001D165", u"\uFFFD", u"\uFEFF",
    std::u16string(1, char16_t{0xD800}), std::u16string(1, char16_t{0xDC00}),
};

TEST(DecodePaths, Utf16AgreesWithWholeTextNormalisation) {
  std::mt19937 random(42);
  std::uniform_int_distribution<std::size_t> count(0, 20), fragment(0, kFragments.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::u16string units;
    for (std::size_t n = count(random); n > 0; --n) units += kFragments[fragment(random)];
    const std::string expected = referenceUtf16(units);
    bool paired = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
        ++i;
      } else if (U16_IS_SURROGATE(units[i])) {
        paired = false;
      }
    }
    for (auto order : {Utf16Order::littleEndian, Utf16Order::bigEndian}) {
      const std::string bytes = bytesOf(units, order);
      ASSERT_EQ(decodeUtf16Lenient(asBytes(bytes), order), expected);
      ASSERT_EQ(decodeUtf16Strict(asBytes(bytes), order), paired ? std::optional(expected) : std::nullopt);
      ASSERT_EQ(decodeUtf16Lenient(asBytes(bytes + "x"), order), expected + "\xEF\xBF\xBD");
    }
    if (paired) {
      // The same text as UTF-8 goes through the UTF-8 decoders.
      std::string utf8;
      icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())).toUTF8String(utf8);
      ASSERT_EQ(decodeUtf8Strict(asBytes(utf8)), expected);
      ASSERT_EQ(decodeUtf8Lenient(asBytes(utf8)), expected);
      // The check in place agrees with the decoder: NFC exactly when decoding changes nothing.
      ASSERT_EQ(checkUtf8(utf8), utf8 == expected ? Utf8Check::nfc : Utf8Check::notNfc);
    }
  }
}

TEST(DecodePaths, CompositionAcrossTheEightUnitBlocks) {
  // "e" then a combining acute at every position around the blocks the ASCII path takes.
  for (std::size_t prefix = 0; prefix < 20; ++prefix) {
    const std::u16string units = std::u16string(prefix, u'a') + u"e\u0301" + u"bcdefghijklmnop";
    const std::string expected = std::string(prefix, 'a') + "\xC3\xA9" + "bcdefghijklmnop";
    for (auto order : {Utf16Order::littleEndian, Utf16Order::bigEndian}) {
      EXPECT_EQ(decodeUtf16Strict(asBytes(bytesOf(units, order)), order), expected) << prefix;
    }
    const std::string utf8 = std::string(prefix, 'a') + "e\xCC\x81" + "bcdefghijklmnop";
    EXPECT_EQ(decodeUtf8Strict(asBytes(utf8)), expected) << prefix;
    EXPECT_EQ(checkUtf8(utf8), Utf8Check::notNfc) << prefix;
    EXPECT_EQ(checkUtf8(expected), Utf8Check::nfc) << prefix;
  }
}

}  // namespace
}  // namespace tarnwick::text
