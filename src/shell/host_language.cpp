/*
 * Keeps the interface languages in one constant table and answers questions about them by row.
 * Codes are turned into cases by a search of the table, cases into codes and names by using the
 * enum value as index. Availability filters the same table, and its offered codes feed one of two
 * locale matchers, which pick a language when the wanted one is not offered.
 */
#include "shell/host_language.h"

#include <algorithm>

#include "l10n/language_matching.h"
#include "shell/host_l10n.h"

namespace tarnwick::shell {
namespace {

struct Row {
  HostLanguage language;
  std::string_view code;
  std::string_view title;
  std::string_view englishName;
};

// Rows must stand in the order of the enum, because row() indexes by the case's numeric value:
// english is 1 and so reads kRows[1]. A new language needs its case and its row at the same place,
// and the array sizes here and in allHostLanguages() raised together.
constexpr std::array<Row, 21> kRows{{
    {HostLanguage::system, "system", "", "Follow system"},
    {HostLanguage::english, "en", "English", "English"},
    {HostLanguage::ukrainian, "uk", "Українська (Ukrainian)", "Ukrainian"},
    {HostLanguage::french, "fr", "Fran\u00e7ais", "French"},
    {HostLanguage::german, "de", "Deutsch", "German"},
    {HostLanguage::spanish, "es", "Espa\u00f1ol", "Spanish"},
    {HostLanguage::portuguese, "pt", "Portugu\u00eas", "Portuguese"},
    {HostLanguage::simplifiedChinese, "zh-Hans", "简体中文 \u2014 Chinese (Simplified)", "Chinese (Simplified)"},
    {HostLanguage::hindi, "hi", "हिन्दी (Hindi)", "Hindi"},
    {HostLanguage::inuktitut, "iu-Cans", "ᐃᓄᒃᑎᑐᑦ (Inuktitut)", "Inuktitut"},
    {HostLanguage::russian, "ru", "Русский (Russian)", "Russian"},
    {HostLanguage::filipino, "fil", "Filipino", "Filipino"},
    {HostLanguage::scottishGaelic, "gd", "G\u00e0idhlig", "Scottish Gaelic"},
    {HostLanguage::korean, "ko", "한국어 (Korean)", "Korean"},
    {HostLanguage::persian, "fa", "فارس\u06cc (Persian)", "Persian"},
    {HostLanguage::finnish, "fi", "Suomi", "Finnish"},
    {HostLanguage::japanese, "ja", "日本語 (Japanese)", "Japanese"},
    {HostLanguage::sinhala, "si", "සිංහල (Sinhala)", "Sinhala"},
    {HostLanguage::hebrew, "he", "עברית (Hebrew)", "Hebrew"},
    {HostLanguage::thai, "th", "ไทย (Thai)", "Thai"},
    {HostLanguage::swedish, "sv", "Svenska", "Swedish"},
}};

// No range check: the value must be one of the enum's cases.
const Row& row(HostLanguage language) { return kRows[static_cast<std::size_t>(language)]; }

std::vector<std::string> codesOf(const std::vector<HostLanguage>& languages) {
  std::vector<std::string> codes;
  for (HostLanguage language : languages) codes.emplace_back(rawValue(language));
  return codes;
}

// One matcher per availability (its codes begin with "en", the matcher's fallback).
const l10n::LanguageMatcher& matcherFor(const HostLanguageAvailability& availability) {
  // Each matcher is built once, on first use, and C++ makes that initialisation thread-safe. They
  // can be kept for good because the lists depend only on the constant table and the flag.
  static const l10n::LanguageMatcher withRussian(codesOf(HostLanguageAvailability{true}.languages()));
  static const l10n::LanguageMatcher withoutRussian(codesOf(HostLanguageAvailability{false}.languages()));
  return availability.allowsRussian ? withRussian : withoutRussian;
}

}  // namespace

const std::array<HostLanguage, 21>& allHostLanguages() {
  // Copied from the table, so the two orders cannot drift apart.
  static const std::array<HostLanguage, 21> all = [] {
    std::array<HostLanguage, 21> languages{};
    for (std::size_t i = 0; i < kRows.size(); ++i) languages[i] = kRows[i].language;
    return languages;
  }();
  return all;
}

std::string_view rawValue(HostLanguage language) noexcept { return row(language).code; }

std::optional<HostLanguage> hostLanguageFromRawValue(std::string_view code) noexcept {
  for (const Row& r : kRows) {
    if (r.code == code) return r.language;
  }
  return std::nullopt;
}

std::string title(HostLanguage language) {
  // The table's title for system is empty, since this one name follows the interface language.
  if (language == HostLanguage::system) return HostL10n::render("Follow system");
  return std::string(row(language).title);
}

std::string_view englishName(HostLanguage language) noexcept { return row(language).englishName; }

bool isRightToLeft(HostLanguage language) noexcept {
  return language == HostLanguage::persian || language == HostLanguage::hebrew;
}

std::optional<std::string> translationReviewNotice(HostLanguage language) {
  if (language == HostLanguage::system || language == HostLanguage::english) return std::nullopt;
  // The language's own code is passed, so the user's selection is not consulted. It is still
  // resolved among the offered languages: for Russian where it is not allowed, the notice comes
  // from another language's table.
  return HostL10n::render("Draft translation", {}, std::string(rawValue(language)));
}

HostLanguageAvailability HostLanguageAvailability::current(const BuildIdentity& identity,
                                                           const Environment& environment) {
  // A development build decides alone, without asking for the region. A locale that names no
  // region gives an empty optional, which is unequal to "RU".
  return HostLanguageAvailability{identity.isDevelopment() || environment.region() == "RU"};
}

std::vector<HostLanguage> HostLanguageAvailability::languages() const {
  std::vector<HostLanguage> languages;
  for (const Row& r : kRows) {
    if (offers(r.language)) languages.push_back(r.language);
  }
  return languages;
}

bool HostLanguageAvailability::offers(HostLanguage language) const {
  // Leaving system out is what sends it to the matcher in resolved() and to English in
  // permittedSelection().
  return language != HostLanguage::system && (language != HostLanguage::russian || allowsRussian);
}

HostLanguage HostLanguageAvailability::permittedSelection(std::optional<HostLanguage> language) const {
  return language && offers(*language) ? *language : HostLanguage::english;
}

HostLanguage HostLanguageAvailability::resolved(HostLanguage language, std::span<const std::string> preferences) const {
  // Russian where it is not allowed gets past this line too and is then chosen by the preferences,
  // not turned straight into English.
  if (offers(language)) return language;
  const std::string& code = matcherFor(*this).choose(preferences);
  // The matcher was given codes from the table, so the search normally finds one; English covers
  // any other answer.
  return hostLanguageFromRawValue(code).value_or(HostLanguage::english);
}

}  // namespace tarnwick::shell
