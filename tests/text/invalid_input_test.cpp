// Arbitrary bytes through every entry point: no crash, and the invariants callers rely on hold.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/decode.h"
#include "text/fold.h"
#include "text/percent.h"
#include "text/unicode.h"

namespace tarnwick::text {
namespace {

// Looks only at whether decoding succeeds, not at the text: the decoder returns NFC, which can
// differ from a valid input.
bool isValidUtf8(const std::string& s) { return decodeUtf8Strict(asBytes(s)).has_value(); }

TEST(InvalidInput, RandomBytesKeepInvariants) {
  // The fixed seed repeats the same inputs on each run, so a round number printed by a failure can
  // be reproduced.
  std::mt19937 random(20261214);
  // Bytes biased towards UTF-8 lead and continuation bytes so that near-valid sequences occur.
  const std::string alphabet = std::string("aZ \r\n%\x00\x7f", 8) +
                               "\x80\x8f\xbf\xc2\xc3\xcc\xe0\xe2\xed\xef\xf0\xf4\xf5\xff";
  // Both bounds are inclusive, hence size() - 1. The alphabet's first part is built with length 8
  // so that its NUL byte is kept.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    for (std::size_t n = length(random); n > 0; --n) input.push_back(alphabet[pick(random)]);
    const auto bytes = asBytes(input);

    const std::string folded = fold(input);
    ASSERT_TRUE(isValidUtf8(folded)) << round;
    ASSERT_EQ(fold(folded), folded) << round;
    ASSERT_TRUE(isValidUtf8(nfc(input)) && isValidUtf8(nfd(input))) << round;
    ASSERT_TRUE(isValidUtf8(toUpper(input)) && isValidUtf8(toLower(input))) << round;
    ASSERT_TRUE(isValidUtf8(decodeUtf8Lenient(bytes))) << round;
    ASSERT_TRUE(isValidUtf8(decodeUtf16Lenient(bytes, Utf16Order::bigEndian))) << round;
    // The dereference relies on lenient decoding with a known charset always giving a value,
    // whatever the bytes.
    ASSERT_TRUE(isValidUtf8(*decodeCodePage(bytes, "GBK"))) << round;
    ASSERT_EQ(decodeUtf8Strict(bytes).has_value(), isValidUtf8(input)) << round;
    const std::string reencoded = fromCodePoints(toCodePoints(input));
    ASSERT_TRUE(isValidUtf8(reencoded)) << round;
    if (isValidUtf8(input)) {
      // Exact equality, so the round trip must not normalise: "a" followed by CC 80 has to stay
      // decomposed.
      ASSERT_EQ(reencoded, input) << round;
    }

    std::string joined;
    // Clusters must be non-empty and join back to the input byte for byte, even when it is
    // malformed.
    for (auto part : graphemes(input)) {
      ASSERT_FALSE(part.empty());
      joined += part;
    }
    ASSERT_EQ(joined, input) << round;

    // The result must be a view into input itself, so its ends are checked against the buffer.
    const std::string_view trimmed = trim(input);
    ASSERT_GE(trimmed.data(), input.data());
    ASSERT_LE(trimmed.data() + trimmed.size(), input.data() + input.size());

    if (const auto decoded = percentDecode(input)) {
      ASSERT_TRUE(isValidUtf8(*decoded)) << round;
    }
    // Restricted to valid input because decoding refuses bytes that are not UTF-8.
    if (isValidUtf8(input)) {
      ASSERT_EQ(percentDecode(percentEncodePath(input)), input) << round;
    }
  }
}

}  // namespace
}  // namespace tarnwick::text
