#include "l10n/localizer.h"

#include "l10n/number_format.h"

namespace tarnwick::l10n {

namespace {

std::vector<std::string> toStrings(std::span<const std::string_view> languages) {
  return {languages.begin(), languages.end()};
}

std::string icuNumber(std::int64_t value, std::string_view language) { return formatInteger(value, language); }

}  // namespace

ModuleTexts::ModuleTexts(std::string module, std::span<const std::string_view> languages)
    : module_(std::move(module)), matcher_(toStrings(languages)) {}

std::string ModuleTexts::render(std::string_view key, std::span<const Argument> arguments,
                                const std::optional<std::string>& language, const StringTables& tables) const {
  const std::string& code = language ? matcher_.choose(std::span<const std::string>(&*language, 1))
                                     : matcher_.choose(processPreferredLanguages());
  std::string text = tables.lookup(module_, code, key).value_or(std::string(key));
  if (arguments.empty()) return text;
  return substitutePlaceholders(text, arguments, language ? std::string_view(*language) : std::string_view(),
                                icuNumber);
}

}  // namespace tarnwick::l10n
