// The interface texts of the library and index side: the index type labels and the indexing
// status line. Keys are the English texts; the tables live in <l10n folder>/library/.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/localizer.h"

namespace tarnwick::l10n {

struct LibraryL10n {
  // "en", "uk", "fr", "de", "es", "pt", "zh-Hans", "hi", "iu-Cans", "ru", "fil", "gd", "ko", "fa",
  // "fi", "ja", "si", "he", "th", "sv".
  static std::span<const std::string_view> supportedLanguages() { return kInterfaceLanguages; }
  // One of supportedLanguages() (see language_matching.h); "en" when none matches.
  static std::string language(std::span<const std::string> preferences) { return texts().language(preferences); }
  // See ModuleTexts::render. Never fails; a missing table or entry gives the key.
  static std::string render(std::string_view key, std::span<const Argument> arguments = {},
                            const std::optional<std::string>& language = std::nullopt) {
    return texts().render(key, arguments, language);
  }
  static const ModuleTexts& texts();
};

// Look-ups bound to one locale identifier ("de_CH", "fr").
struct LibraryLocalizer {
  std::string locale;

  // A localiser of the process's locale (ICU's default locale).
  static LibraryLocalizer current();

  std::string operator()(std::string_view key, std::span<const Argument> arguments = {}) const {
    return LibraryL10n::render(key, arguments, locale);
  }
};

}  // namespace tarnwick::l10n
