// Internal to tarnwick_text: moving UTF-8 in and out of ICU's UTF-16 strings, and the cached
// normaliser instances. Not part of the module's interface.
#pragma once

#include <string>
#include <string_view>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace tarnwick::text::detail {

// Replaces the contents of `dst` with `utf8` decoded to UTF-16; each maximal invalid
// subsequence becomes U+FFFD. Throws std::length_error beyond ICU's 2^31-1 unit limit.
void assignUtf8(icu::UnicodeString& dst, std::string_view utf8);

// Appends `src` as UTF-8 to `out`.
void appendUtf8(std::string& out, const icu::UnicodeString& src);

// True when `utf8` is well-formed UTF-8 (no surrogates, no overlongs, nothing above U+10FFFF).
bool isValidUtf8(std::string_view utf8) noexcept;

// ICU's normaliser singletons (immutable, thread-safe, owned by ICU).
const icu::Normalizer2& nfcNormalizer();
const icu::Normalizer2& nfdNormalizer();

// NFC of UTF-16 text already held in `src`, as UTF-8.
std::string nfcToUtf8(const icu::UnicodeString& src);

}  // namespace tarnwick::text::detail
