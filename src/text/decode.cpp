#include "text/decode.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "text/fold.h"
#include "text/icu_bridge.h"
#include "text/unicode.h"

namespace tarnwick::text {

namespace {

std::string_view asChars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void checkLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long to decode");
}

// Whether NFC can change text around a code point. Code points below U+0300 have no canonical
// decomposition, never combine with what precedes them and only combine with a following mark
// at or above U+0300; other code points are safe when ICU calls them inert (no decomposition,
// no combining in either direction). Text made only of safe code points is already NFC, and
// text before the code point that precedes the first unsafe one needs no checking.
class NfcSafety {
 public:
  static bool isSafe(char32_t c) {
    if (c < 0x300) return true;
    if (c > 0xFFFF) return false;
    static const NfcSafety instance;
    return instance.inert_[c];
  }

 private:
  NfcSafety() {
    const icu::Normalizer2& nfc = detail::nfcNormalizer();
    for (UChar32 c = 0x300; c <= 0xFFFF; ++c) inert_[static_cast<std::size_t>(c)] = nfc.isInert(c);
  }
  std::bitset<0x10000> inert_;
};

// `text` normalised to NFC from `from` on, where text[0, from) is known to be NFC and `from`
// is the start of the text or of a safe code point.
std::string normalizeFrom(std::string text, std::size_t from) {
  const std::string_view rest = std::string_view(text).substr(from);
  const icu::Normalizer2& normalizer = detail::nfcNormalizer();
  const icu::StringPiece piece(rest.data(), static_cast<int32_t>(rest.size()));
  std::string out(text, 0, from);
  out.reserve(text.size() + text.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error("NFC normalisation failed");
  return out;
}

// Where valid UTF-8 `text` stops being NFC, when text[0, stableEnd) needs no checking: the
// start of the first stretch that normalising would change, or npos when the text is NFC. NFC
// never works across the start of a safe code point, so only each stretch of unsafe code
// points, with the safe one before it, is given to ICU's check.
std::size_t firstDenormalized(std::string_view text, std::size_t stableEnd) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const icu::Normalizer2& normalizer = detail::nfcNormalizer();
  std::size_t lastSafe = stableEnd;            // start of the last safe code point seen
  std::size_t stretch = std::string::npos;     // start of the stretch being collected
  auto stretchIsNormalized = [&](std::size_t end) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data() + stretch, static_cast<int32_t>(end - stretch));
    return normalizer.isNormalizedUTF8(piece, status) && U_SUCCESS(status);
  };
  std::size_t i = stableEnd;
  while (i < n) {
    if (s[i] < 0x80) {
      if (stretch != std::string::npos) {
        if (!stretchIsNormalized(i)) return stretch;
        stretch = std::string::npos;
      }
      // ASCII is safe: skip it, eight bytes at a time.
      std::size_t j = i + 1;
      while (j + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, s + j, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        j += 8;
      }
      while (j < n && s[j] < 0x80) ++j;
      lastSafe = j - 1;
      i = j;
      continue;
    }
    int32_t length = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    UChar32 c;
    U8_NEXT(s + i, length, rest, c);
    if (NfcSafety::isSafe(static_cast<char32_t>(c))) {
      if (stretch != std::string::npos) {
        if (!stretchIsNormalized(i)) return stretch;
        stretch = std::string::npos;
      }
      lastSafe = i;
    } else if (stretch == std::string::npos) {
      stretch = std::min(lastSafe, i);
    }
    i += static_cast<std::size_t>(length);
  }
  if (stretch != std::string::npos && !stretchIsNormalized(n)) return stretch;
  return std::string::npos;
}

// Valid UTF-8 `text` normalised to NFC, where text[0, stableEnd) needs no checking.
std::string finishNfc(std::string text, std::size_t stableEnd) {
  const std::size_t from = firstDenormalized(text, stableEnd);
  if (from == std::string::npos) return text;
  return normalizeFrom(std::move(text), from);
}

// Loads 16-bit code units in the given byte order.
template <Utf16Order order>
char16_t unitAt(const std::uint8_t* p) {
  if constexpr (order == Utf16Order::littleEndian) {
    return static_cast<char16_t>(p[0] | (p[1] << 8));
  } else {
    return static_cast<char16_t>((p[0] << 8) | p[1]);
  }
}

// Of the eight code units in sixteen bytes, how many lead the block as ASCII; their characters
// are written to `out`, which must have room for eight bytes (those after them are scratch).
template <Utf16Order order>
std::size_t leadingAsciiUnits(const std::uint8_t* p, char* out) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (order == Utf16Order::bigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  const int ascii = _mm_movemask_epi8(
      _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  return ascii == 0xFFFF ? 8 : static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(~ascii))) / 2;
#else
  std::size_t k = 0;
  for (; k < 8; ++k) {
    const char16_t u = unitAt<order>(p + 2 * k);
    if (u >= 0x80) break;
    out[k] = static_cast<char>(u);
  }
  return k;
#endif
}

// Transcodes UTF-16 code units straight to UTF-8, then normalises to NFC only where a code point
// at or above U+0300 could need it. `strict` gives nothing on an unpaired surrogate or an odd
// byte; otherwise each becomes U+FFFD.
template <Utf16Order order>
std::optional<std::string> decodeUtf16As(std::span<const std::uint8_t> bytes, bool strict) {
  checkLength(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const bool oddByte = bytes.size() % 2 != 0;
  if (strict && oddByte) return std::nullopt;

  const std::uint8_t* in = bytes.data();
  // Room for every remaining unit as one byte plus a final U+FFFD; grown before a unit that
  // takes more than one byte.
  std::string out(units + 3, '\0');
  char* base = out.data();
  std::size_t pos = 0;
  auto reserveFor = [&](std::size_t unitIndex) {
    const std::size_t need = pos + 4 + (units - unitIndex) + 3;
    if (need > out.size()) {
      out.resize(std::max(need, out.size() + out.size() / 2));
      base = out.data();
    }
  };
  std::size_t stableEnd = std::string::npos;  // byte offset where NFC checking must start
  std::size_t lastCodePoint = 0;              // byte offset of the last code point written

  std::size_t i = 0;
  while (i < units) {
    if (i + 8 <= units) {
      // By blocks of eight units, as long as they start with ASCII.
      if (const std::size_t ascii = leadingAsciiUnits<order>(in + 2 * i, base + pos)) {
        lastCodePoint = pos + ascii - 1;
        pos += ascii;
        i += ascii;
        continue;
      }
    }
    const char16_t u = unitAt<order>(in + 2 * i);
    if (u < 0x80) {
      lastCodePoint = pos;
      base[pos++] = static_cast<char>(u);
      ++i;
      continue;
    }
    reserveFor(i);
    char32_t c = u;
    std::size_t consumed = 1;
    if (U16_IS_SURROGATE(u)) {
      if (U16_IS_LEAD(u) && i + 1 < units && U16_IS_TRAIL(unitAt<order>(in + 2 * (i + 1)))) {
        c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, unitAt<order>(in + 2 * (i + 1))));
        consumed = 2;
      } else if (strict) {
        return std::nullopt;
      } else {
        c = 0xFFFD;
      }
    }
    if (stableEnd == std::string::npos && !NfcSafety::isSafe(c)) stableEnd = lastCodePoint;
    lastCodePoint = pos;
    auto* dst = reinterpret_cast<std::uint8_t*>(base);
    U8_APPEND_UNSAFE(dst, pos, static_cast<UChar32>(c));
    i += consumed;
  }
  if (oddByte) {
    reserveFor(units);
    auto* dst = reinterpret_cast<std::uint8_t*>(base);
    U8_APPEND_UNSAFE(dst, pos, 0xFFFD);
  }
  out.resize(pos);
  if (stableEnd == std::string::npos) return out;
  return finishNfc(std::move(out), std::min(stableEnd, pos));
}

std::optional<std::string> decodeUtf16(std::span<const std::uint8_t> bytes, Utf16Order order, bool strict) {
  return order == Utf16Order::littleEndian ? decodeUtf16As<Utf16Order::littleEndian>(bytes, strict)
                                           : decodeUtf16As<Utf16Order::bigEndian>(bytes, strict);
}

// Checks UTF-8 (eight bytes at a time while they are ASCII). Gives nothing when it is invalid,
// otherwise where NFC checking must start (npos when the text is NFC as it stands).
std::optional<std::size_t> scanUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t stableEnd = std::string::npos;
  std::size_t lastCodePoint = 0;
  std::size_t i = 0;
  while (i < n) {
    // Long ASCII runs (most of a dictionary's text) pass 32 bytes at a time.
    while (i + 32 <= n) {
      std::uint64_t words[4];
      std::memcpy(words, s + i, sizeof words);
      if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ULL) != 0) break;
      i += 32;
      lastCodePoint = i - 1;
    }
    if (i >= n) break;
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      const std::uint64_t high = word & 0x8080808080808080ULL;
      // The ASCII bytes that lead the word (a little-endian load puts the first byte lowest).
      std::size_t ascii = 8;
      if (high != 0) {
        ascii = std::endian::native == std::endian::little ? static_cast<std::size_t>(__builtin_ctzll(high)) / 8 : 0;
      }
      if (ascii > 0) {
        lastCodePoint = i + ascii - 1;
        i += ascii;
        continue;
      }
    }
    if (s[i] < 0x80) {
      lastCodePoint = i++;
      continue;
    }
    if (s[i] >= 0xC2 && s[i] < 0xCC && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      lastCodePoint = i;  // U+0080 to U+02FF: valid and safe
      i += 2;
      continue;
    }
    int32_t length = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    UChar32 c;
    U8_NEXT(s + i, length, rest, c);
    if (c < 0) return std::nullopt;
    if (stableEnd == std::string::npos && !NfcSafety::isSafe(static_cast<char32_t>(c))) stableEnd = lastCodePoint;
    lastCodePoint = i;
    i += static_cast<std::size_t>(length);
  }
  return stableEnd;
}

// Lenient code-page conversion writes U+FFFD for every unmappable or illegal sequence
// (ICU's own substitute would give U+001A for some single-byte code pages).
void U_CALLCONV replaceWithFffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *status = U_ZERO_ERROR;
  static const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::optional<std::string> decodeUtf8Strict(std::span<const std::uint8_t> bytes) {
  checkLength(bytes.size());
  const std::string_view text = asChars(bytes);
  const std::optional<std::size_t> stableEnd = scanUtf8(text);
  if (!stableEnd) return std::nullopt;
  if (*stableEnd == std::string::npos) return std::string(text);
  return finishNfc(std::string(text), *stableEnd);
}

Utf8Check checkUtf8(std::string_view text) {
  checkLength(text.size());
  const std::optional<std::size_t> stableEnd = scanUtf8(text);
  if (!stableEnd) return Utf8Check::invalid;
  if (*stableEnd == std::string::npos) return Utf8Check::nfc;
  return firstDenormalized(text, *stableEnd) == std::string::npos ? Utf8Check::nfc : Utf8Check::notNfc;
}

std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes) {
  checkLength(bytes.size());
  const std::string_view text = asChars(bytes);
  if (const std::optional<std::size_t> stableEnd = scanUtf8(text)) {
    if (*stableEnd == std::string::npos) return std::string(text);
    return finishNfc(std::string(text), *stableEnd);
  }
  // nfc() already decodes invalid sequences to U+FFFD.
  return nfc(text);
}

std::optional<std::string> decodeUtf16Strict(std::span<const std::uint8_t> bytes, Utf16Order order) {
  return decodeUtf16(bytes, order, true);
}

std::string decodeUtf16Lenient(std::span<const std::uint8_t> bytes, Utf16Order order) {
  return *decodeUtf16(bytes, order, false);
}

std::optional<std::string> decodeCodePage(std::span<const std::uint8_t> bytes, std::string_view charset,
                                          bool strict) {
  // An empty name would open ICU's default converter; a name with a NUL would be cut short.
  if (charset.empty() || charset.find('\0') != std::string_view::npos) return std::nullopt;
  checkLength(bytes.size());
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !converter) return std::nullopt;

  if (strict) {
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  } else {
    ucnv_setToUCallBack(converter.get(), replaceWithFffd, nullptr, nullptr, nullptr, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;

  const icu::UnicodeString decoded(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status) || decoded.isBogus()) return std::nullopt;
  return detail::nfcToUtf8(decoded);
}

std::string encodeUtf16(std::string_view utf8, Utf16Order order) {
  icu::UnicodeString s;
  detail::assignUtf8(s, utf8);
  std::string out;
  out.reserve(static_cast<std::size_t>(s.length()) * 2);
  for (int32_t i = 0; i < s.length(); ++i) {
    const char16_t u = s.charAt(i);
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    if (order == Utf16Order::littleEndian) {
      out.push_back(lo);
      out.push_back(hi);
    } else {
      out.push_back(hi);
      out.push_back(lo);
    }
  }
  return out;
}

}  // namespace tarnwick::text
