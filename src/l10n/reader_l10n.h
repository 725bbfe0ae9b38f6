// The interface texts of the reader: every label, menu title, message and status line of the
// reader's interface. Keys are the English texts; the tables live in <l10n folder>/reader/.
// A missing table folder is no error (the texts show in English), unlike a missing resource
// bundle, which used to stop the process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/localizer.h"

namespace tarnwick::l10n {

struct ReaderL10n {
  static std::span<const std::string_view> supportedLanguages() { return kInterfaceLanguages; }
  static std::string language(std::span<const std::string> preferences) { return texts().language(preferences); }
  static std::string render(std::string_view key, std::span<const Argument> arguments = {},
                            const std::optional<std::string>& language = std::nullopt) {
    return texts().render(key, arguments, language);
  }
  static const ModuleTexts& texts();
};

// Look-ups bound to the interface locale the views carry.
struct ReaderLocalizer {
  std::string locale;

  static ReaderLocalizer current();

  std::string operator()(std::string_view key, std::span<const Argument> arguments = {}) const {
    return ReaderL10n::render(key, arguments, locale);
  }
};

}  // namespace tarnwick::l10n
