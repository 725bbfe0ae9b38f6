// HostLanguage: the interface languages of the application, and HostLanguageAvailability: which
// of them this machine may offer (Russian only in a development build or where the locale's region
// is Russia).
//
// The twenty languages, in this order, with their code (the name of their string tables), the
// name the language picker shows (the same in every interface language), their English name and
// their writing direction: en English, uk Українська (Ukrainian), fr Français, de Deutsch,
// es Español, pt Português, zh-Hans 简体中文 — Chinese (Simplified), hi हिन्दी (Hindi),
// iu-Cans ᐃᓄᒃᑎᑐᑦ (Inuktitut), ru Русский (Russian), fil Filipino, gd Gàidhlig, ko 한국어 (Korean),
// fa فارسی (Persian, right to left), fi Suomi, ja 日本語 (Japanese), si සිංහල (Sinhala),
// he עברית (Hebrew, right to left), th ไทย (Thai), sv Svenska. Before them stands `system`, a
// request for the best offered language for a list of preferences, never a choice; its title is
// the interface text "Follow system".
//
// Plain values; every function is thread-safe. title() of `system` and translationReviewNotice()
// render interface texts (host_l10n.h).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/build_identity.h"
#include "shell/environment.h"

namespace tarnwick::shell {

enum class HostLanguage {
  system,
  english,
  ukrainian,
  french,
  german,
  spanish,
  portuguese,
  simplifiedChinese,
  hindi,
  inuktitut,
  russian,
  filipino,
  scottishGaelic,
  korean,
  persian,
  finnish,
  japanese,
  sinhala,
  hebrew,
  thai,
  swedish,
};

// The 21 cases in order, `system` first.
const std::array<HostLanguage, 21>& allHostLanguages();

// The code ("en", "zh-Hans", "system").
std::string_view rawValue(HostLanguage language) noexcept;
// The case whose code equals `code` exactly (case-sensitive); nothing for any other text.
std::optional<HostLanguage> hostLanguageFromRawValue(std::string_view code) noexcept;
// The picker's name; for `system` the rendered "Follow system".
std::string title(HostLanguage language);
std::string_view englishName(HostLanguage language) noexcept;
// True for Persian and Hebrew: only these lay the interface out right to left.
bool isRightToLeft(HostLanguage language) noexcept;
// "Draft translation" looked up in the language's own table; nothing for `system` and English.
std::optional<std::string> translationReviewNotice(HostLanguage language);

struct HostLanguageAvailability {
  bool allowsRussian = false;

  // Allowed in a development build, or where the environment's locale has the region "RU"
  // (compared after upper-casing). Computed afresh on every call; nothing stores it.
  static HostLanguageAvailability current(const BuildIdentity& identity = BuildIdentity::current(),
                                          const Environment& environment = Environment::process());

  // Every case but `system`, and but Russian unless it is allowed: 20 or 19 languages.
  std::vector<HostLanguage> languages() const;
  bool offers(HostLanguage language) const;
  // What may stand as the user's choice: nothing, `system` and a language not offered give English.
  HostLanguage permittedSelection(std::optional<HostLanguage> language) const;
  // The language whose texts are used: an offered language other than `system` is itself;
  // otherwise the offered language ICU's locale matcher finds closest to `preferences`
  // (l10n/language_matching.h), English when none matches.
  HostLanguage resolved(HostLanguage language, std::span<const std::string> preferences) const;

  friend bool operator==(const HostLanguageAvailability&, const HostLanguageAvailability&) = default;
};

}  // namespace tarnwick::shell
