/*
 * Moves text between UTF-8 byte strings and ICU's UTF-16 strings, and gives access to ICU's shared
 * NFC and NFD instances. Decoding is lenient and puts U+FFFD in place of bad sequences, whereas
 * the validity test is strict, so a caller that has to tell damaged input apart must run the test
 * before decoding. ICU reports failure through status codes; the converting and normalising
 * functions here turn those into exceptions.
 */
#include "text/icu_bridge.h"

#include <climits>
#include <stdexcept>

#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace tarnwick::text::detail {

void assignUtf8(icu::UnicodeString& dst, std::string_view utf8) {
  // ICU counts in int32_t, so the size is tested before the narrowing cast below.
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::length_error("text too long for the Unicode layer");
  }
  const auto length = static_cast<int32_t>(utf8.size());
  // An empty view may carry a null data pointer; returning here keeps it away from the converter.
  if (length == 0) {
    dst.remove();
    return;
  }
  // Every UTF-8 byte gives at most one UTF-16 unit, so `length` units always suffice.
  char16_t* buffer = dst.getBuffer(length);
  if (buffer == nullptr) throw std::bad_alloc();
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(buffer, dst.getCapacity(), &written, utf8.data(), length, 0xFFFD, nullptr,
                       &status);
  // After getBuffer() the string is unusable until releaseBuffer() sets its length, so this runs
  // before the throw too, leaving `dst` empty on failure.
  dst.releaseBuffer(U_SUCCESS(status) ? written : 0);
  if (U_FAILURE(status)) throw std::runtime_error("UTF-8 conversion failed");
}

void appendUtf8(std::string& out, const icu::UnicodeString& src) { src.toUTF8String(out); }

bool isValidUtf8(std::string_view utf8) noexcept {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    if (n - i > static_cast<std::size_t>(INT32_MAX)) return false;
    int32_t j = 0;
    const auto rest = static_cast<int32_t>(n - i);
    UChar32 c;
    // U8_NEXT moves j past the sequence and makes c negative when it is ill-formed or cut short by
    // the end of the text.
    U8_NEXT(s + i, j, rest, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(j);
  }
  return true;
}

const icu::Normalizer2& nfcNormalizer() {
  // Initialised once, even with several threads arriving together. If the lambda throws, the
  // static stays unset and the next call tries again.
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFC data missing");
    return n;
  }();
  return *instance;
}

const icu::Normalizer2& nfdNormalizer() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || n == nullptr) throw std::runtime_error("ICU NFD data missing");
    return n;
  }();
  return *instance;
}

std::string nfcToUtf8(const icu::UnicodeString& src) {
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2& nfc = nfcNormalizer();
  if (nfc.isNormalized(src, status) && U_SUCCESS(status)) {
    appendUtf8(out, src);
    return out;
  }
  // ICU functions return at once when handed a failed status, so an error from the quick check
  // must be cleared first.
  status = U_ZERO_ERROR;
  icu::UnicodeString normalized = nfc.normalize(src, status);
  if (U_FAILURE(status)) throw std::runtime_error("NFC normalisation failed");
  appendUtf8(out, normalized);
  return out;
}

}  // namespace tarnwick::text::detail
