// Rendering the interface texts of one module: a module's languages, the table look-up and the
// placeholder substitution put together. LibraryL10n and ReaderL10n are the two modules' faces
// of it.
#pragma once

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

 private:
  std::string module_;
  LanguageMatcher matcher_;
};

}  // namespace tarnwick::l10n
