// The localiser of one module's interface texts, and a localiser bound to one locale. Each
// module names its table folder once (see library_l10n.h, reader_l10n.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/localizer.h"

namespace tarnwick::l10n {

// The process's locale (ICU's default locale) as an identifier such as "de_CH".
std::string defaultLocaleName();

// `Module` supplies `static constexpr std::string_view folder`: the folder of its tables.
template <class Module>
struct ModuleL10n {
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
  // See ModuleTexts::renderCounted: the form of `key` for `count` in the language's plural rules.
  static std::string renderCounted(std::string_view key, std::int64_t count, std::span<const Argument> arguments = {},
                                   const std::optional<std::string>& language = std::nullopt) {
    return texts().renderCounted(key, count, arguments, language);
  }
  static const ModuleTexts& texts() {
    static const ModuleTexts texts(std::string(Module::folder), kInterfaceLanguages);
    return texts;
  }
};

// Look-ups bound to one locale identifier ("de_CH", "fr").
template <class L10n>
struct BoundLocalizer {
  std::string locale;

  // A localiser of the process's locale.
  static BoundLocalizer current() { return {defaultLocaleName()}; }

  std::string operator()(std::string_view key, std::span<const Argument> arguments = {}) const {
    return L10n::render(key, arguments, locale);
  }
};

}  // namespace tarnwick::l10n
