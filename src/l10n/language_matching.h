// Choosing one of a module's interface languages for a list of preferences, with ICU's locale
// matcher (CLDR language distances and likely subtags).
//
// A listed code matches itself; an identifier that adds a region or a script the code implies
// matches the code ("de_CH" and "de-AT" → "de", "zh_CN" → "zh-Hans", "pt_BR" → "pt",
// "iu" → "iu-Cans", "tl" → "fil", "iw" → "he"); POSIX identifiers ("ja_JP.UTF-8", "sv_SE@euro")
// are taken without their encoding and modifier. Traditional Chinese ("zh_TW", "zh_HK",
// "zh-Hant") does not match "zh-Hans": ICU's likely subtags make them zh-Hant, which ICU keeps
// apart from zh-Hans, so they fall back to English until a zh-Hant table exists. The preferences
// are tried in order; the first that matches any code decides. Nothing matching gives the first
// code of the list (the fallback, "en" for every module).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::l10n {

class LanguageMatcher {
 public:
  // REQUIRES: `codes` is not empty; its first code is the fallback.
  explicit LanguageMatcher(std::vector<std::string> codes);
  ~LanguageMatcher();
  LanguageMatcher(const LanguageMatcher&) = delete;
  LanguageMatcher& operator=(const LanguageMatcher&) = delete;

  // One of the codes, always. Thread-safe.
  const std::string& choose(std::span<const std::string> preferences) const;
  const std::vector<std::string>& codes() const noexcept { return codes_; }

 private:
  struct Icu;
  std::vector<std::string> codes_;
  Icu* icu_;
};

// The identifier with its POSIX encoding (".UTF-8") and modifier ("@euro") removed.
std::string withoutEncoding(std::string_view identifier);

// The process's preferred languages, from LANGUAGE (a colon-separated list), then LC_ALL,
// LC_MESSAGES and LANG; "C" and "POSIX" are skipped. May be empty.
std::vector<std::string> processPreferredLanguages();

}  // namespace tarnwick::l10n
