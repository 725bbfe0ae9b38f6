// Rendering the interface texts of one module: a module's languages, the table look-up and the
// placeholder substitution put together. LibraryL10n and ReaderL10n are the two modules' faces
// of it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/language_matching.h"
#include "l10n/placeholders.h"
#include "l10n/string_tables.h"

namespace tarnwick::l10n {

// The interface languages every module offers, in this order; "en" is the fallback.
inline constexpr std::string_view kInterfaceLanguages[] = {"en", "uk", "fr",  "de", "es", "pt", "zh-Hans",
                                                           "hi", "iu-Cans", "ru", "fil", "gd", "ko", "fa",
                                                           "fi", "ja", "si",  "he", "th", "sv"};

// The plural category ("zero", "one", "two", "few", "many" or "other", as ICU's rules for the
// language give it) of the whole number `count` in the interface language `code`.
std::string pluralCategory(std::int64_t count, std::string_view code);

class ModuleTexts {
 public:
  // `module` names the folder of the module's tables.
  ModuleTexts(std::string module, std::span<const std::string_view> languages);

  const std::string& module() const noexcept { return module_; }
  const std::vector<std::string>& supportedLanguages() const noexcept { return matcher_.codes(); }

  // The first of the module's languages preferred for `preferences`; "en" when none is.
  const std::string& language(std::span<const std::string> preferences) const { return matcher_.choose(preferences); }

  // The text of `key` in the language chosen for `language` (for the process's preferred
  // languages when not given), or the key itself. With arguments, the placeholders are filled
  // and whole numbers written in the conventions of `language` as given (the process's locale
  // when not given); without arguments the text is returned as it is, "%" and all.
  std::string render(std::string_view key, std::span<const Argument> arguments,
                     const std::optional<std::string>& language, const StringTables& tables) const;
  std::string render(std::string_view key, std::span<const Argument> arguments,
                     const std::optional<std::string>& language) const {
    return render(key, arguments, language, StringTables::shared());
  }

  // A text that counts something: its table holds one entry per plural category of the language,
  // under "<key>|<category>" ("%@ selected|one"), and the entry of `count`'s category is used.
  // A missing form falls back to the language's "other" form, then to a plain "<key>" entry (a
  // table written before the text was counted), then to the English forms, then to `key` itself.
  // Arguments as for render(); `count` is not one of them.
  std::string renderCounted(std::string_view key, std::int64_t count, std::span<const Argument> arguments,
                            const std::optional<std::string>& language, const StringTables& tables) const;
  std::string renderCounted(std::string_view key, std::int64_t count, std::span<const Argument> arguments,
                            const std::optional<std::string>& language) const {
    return renderCounted(key, count, arguments, language, StringTables::shared());
  }

 private:
  std::string module_;
  const std::string& chosenCode(const std::optional<std::string>& language) const;
  std::string filled(std::string text, std::span<const Argument> arguments,
                     const std::optional<std::string>& language) const;

  LanguageMatcher matcher_;
};

}  // namespace tarnwick::l10n
