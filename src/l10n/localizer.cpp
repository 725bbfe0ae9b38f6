/*
 * Turns a text key into a finished interface text: a language code is chosen, the key is looked up
 * in the module's table for that code, and the placeholders are filled. Counted texts also ask ICU
 * for a plural category and try several forms in turn. The chosen code selects the table and the
 * plural form, while numbers are written by the language as the caller gave it, so "de_CH" can
 * read the "de" table and keep its own number style.
 */
#include "l10n/localizer.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <map>
#include <memory>
#include <mutex>

#include "l10n/number_format.h"

namespace tarnwick::l10n {

namespace {

std::vector<std::string> toStrings(std::span<const std::string_view> languages) {
  return {languages.begin(), languages.end()};
}

std::string icuNumber(std::int64_t value, std::string_view language) { return formatInteger(value, language); }

// ICU's plural rules of one language, made once per language and kept (select() is const and
// may be called from any thread).
const icu::PluralRules* pluralRules(std::string_view code) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> rules;
  // The lock covers look-up and insertion; callers use the returned pointer after it is released,
  // which holds because entries are never erased or replaced.
  std::lock_guard lock(mutex);
  if (const auto found = rules.find(code); found != rules.end()) return found->second.get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(code, status);
  std::unique_ptr<icu::PluralRules> made;
  if (U_SUCCESS(status)) made.reset(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status)) made.reset();
  // A failure is stored as null too, so a code without rules is not tried again and
  // pluralCategory() answers "other" for it.
  return rules.emplace(std::string(code), std::move(made)).first->second.get();
}

}  // namespace

std::string pluralCategory(std::int64_t count, std::string_view code) {
  const icu::PluralRules* rules = pluralRules(code);
  if (rules == nullptr) return "other";
  std::string category;
  rules->select(static_cast<double>(count)).toUTF8String(category);
  return category.empty() ? std::string("other") : category;
}

ModuleTexts::ModuleTexts(std::string module, std::span<const std::string_view> languages)
    : module_(std::move(module)), matcher_(toStrings(languages)) {}

// The result refers to a string owned by matcher_, not to the temporary list of preferences, so it
// stays valid as long as this object.
const std::string& ModuleTexts::chosenCode(const std::optional<std::string>& language) const {
  return language ? matcher_.choose(std::span<const std::string>(&*language, 1))
                  : matcher_.choose(processPreferredLanguages());
}

std::string ModuleTexts::filled(std::string text, std::span<const Argument> arguments,
                                const std::optional<std::string>& language) const {
  if (arguments.empty()) return text;
  return substitutePlaceholders(text, arguments, language ? std::string_view(*language) : std::string_view(),
                                icuNumber);
}

std::string ModuleTexts::render(std::string_view key, std::span<const Argument> arguments,
                                const std::optional<std::string>& language, const StringTables& tables) const {
  std::string text = tables.lookup(module_, chosenCode(language), key).value_or(std::string(key));
  return filled(std::move(text), arguments, language);
}

// For "%@ selected" with count 3 in "ru", the keys tried are "%@ selected|few", "%@
// selected|other" and "%@ selected", then the English forms.
std::string ModuleTexts::renderCounted(std::string_view key, std::int64_t count, std::span<const Argument> arguments,
                                       const std::optional<std::string>& language,
                                       const StringTables& tables) const {
  const std::string& code = chosenCode(language);
  const auto form = [&](std::string_view in, const std::string& category) {
    return tables.lookup(module_, in, std::string(key) + "|" + category);
  };
  std::optional<std::string> text = form(code, pluralCategory(count, code));
  if (!text) text = form(code, "other");
  if (!text) text = tables.lookup(module_, code, key);
  // The category is worked out again by English rules, since 3 is "few" in Russian but "other" in
  // English.
  if (!text && code != "en") text = form("en", pluralCategory(count, "en"));
  if (!text && code != "en") text = form("en", "other");
  return filled(text.value_or(std::string(key)), arguments, language);
}

}  // namespace tarnwick::l10n
