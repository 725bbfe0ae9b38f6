/*
 * Answers every question about a pane from one constant table indexed by the key's enum value; the
 * reverse look-up scans all keys and compares identifiers exactly.
 */
#include "settings/settings_pane_key.h"

#include "l10n/settings_l10n.h"

namespace tarnwick::settings {
namespace {

struct PaneRow {
  std::string_view identifier;
  std::string_view title;
  bool preference;
};

// The rows must stay in the order of the SettingsPaneKey enumerators, because row() uses the enum
// value as the index: library is 2 and reads the third row.
constexpr PaneRow kRows[] = {
    {"dictionary.appearance", "Appearance", true}, {"dictionary.behavior", "Behavior", true},
    {"dictionary.library", "Library", false},      {"dictionary.indexing", "Indexing", false},
    {"dictionary.backup", "Backup", false},
};

const PaneRow& row(SettingsPaneKey key) { return kRows[static_cast<int>(key)]; }

}  // namespace

std::string_view identifierOf(SettingsPaneKey key) noexcept { return row(key).identifier; }

std::optional<SettingsPaneKey> paneKeyFromIdentifier(std::string_view identifier) noexcept {
  for (SettingsPaneKey key : kAllPaneKeys) {
    if (identifierOf(key) == identifier) return key;
  }
  return std::nullopt;
}

bool isPreferencePane(SettingsPaneKey key) noexcept { return row(key).preference; }

std::string_view paneTitleKey(SettingsPaneKey key) noexcept { return row(key).title; }

std::string paneTitle(SettingsPaneKey key, const std::string& locale) {
  // An empty locale is passed on as no locale at all.
  return l10n::SettingsL10n::render(paneTitleKey(key), {}, locale.empty() ? std::nullopt : std::optional(locale));
}

}  // namespace tarnwick::settings
