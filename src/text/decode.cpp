#include "text/decode.h"

#include <climits>
#include <memory>
#include <stdexcept>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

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

// Decodes UTF-16 code units; `strict` gives nothing on an unpaired surrogate or an odd byte,
// otherwise each becomes U+FFFD.
std::optional<std::string> decodeUtf16(std::span<const std::uint8_t> bytes, Utf16Order order,
                                       bool strict) {
  checkLength(bytes.size());
  const std::size_t units = bytes.size() / 2;
  const bool oddByte = bytes.size() % 2 != 0;
  if (strict && oddByte) return std::nullopt;

  icu::UnicodeString s;
  char16_t* buffer = s.getBuffer(static_cast<int32_t>(units + 1));
  if (buffer == nullptr) throw std::bad_alloc();
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t a = bytes[2 * i];
    const std::uint8_t b = bytes[2 * i + 1];
    buffer[i] = order == Utf16Order::littleEndian ? static_cast<char16_t>(a | (b << 8))
                                                  : static_cast<char16_t>((a << 8) | b);
  }
  // Replace unpaired surrogates in place.
  const auto length = static_cast<int32_t>(units);
  for (int32_t i = 0; i < length; ++i) {
    const char16_t u = buffer[i];
    if (!U16_IS_SURROGATE(u)) continue;
    if (U16_IS_LEAD(u) && i + 1 < length && U16_IS_TRAIL(buffer[i + 1])) {
      ++i;
      continue;
    }
    if (strict) {
      s.releaseBuffer(0);
      return std::nullopt;
    }
    buffer[i] = 0xFFFD;
  }
  int32_t total = length;
  if (oddByte) buffer[total++] = 0xFFFD;
  s.releaseBuffer(total);
  return detail::nfcToUtf8(s);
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
  const std::string_view text = asChars(bytes);
  if (!detail::isValidUtf8(text)) return std::nullopt;
  return nfc(text);
}

std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes) {
  // nfc() already decodes invalid sequences to U+FFFD.
  return nfc(asChars(bytes));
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
