// The five panes of the reader's settings, in tab order: each key's identifier (the tab's
// object name), the English key of its title and whether it is a preference pane — a set of
// form sections a host places in a form of its own (Appearance, Behaviour) — or a complete
// pane (Library, Indexing, Backup).
//
//   paneKeyFromIdentifier("dictionary.library")        // SettingsPaneKey::library
//   paneTitle(SettingsPaneKey::backup, "de")           // the German title
//
// Pure functions; callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::settings {

enum class SettingsPaneKey { appearance, behavior, library, indexing, backup };

inline constexpr std::array<SettingsPaneKey, 5> kAllPaneKeys{SettingsPaneKey::appearance, SettingsPaneKey::behavior,
                                                             SettingsPaneKey::library, SettingsPaneKey::indexing,
                                                             SettingsPaneKey::backup};

// "dictionary.appearance", "dictionary.behavior", "dictionary.library", "dictionary.indexing",
// "dictionary.backup".
std::string_view identifierOf(SettingsPaneKey key) noexcept;
// Exactly one of the five identifiers gives its key; any other text (the case name alone,
// other capitals, "") gives none.
std::optional<SettingsPaneKey> paneKeyFromIdentifier(std::string_view identifier) noexcept;
// True for appearance and behavior.
bool isPreferencePane(SettingsPaneKey key) noexcept;
// The English title ("Appearance", "Behavior", "Library", "Indexing", "Backup"), the key of its
// translations.
std::string_view paneTitleKey(SettingsPaneKey key) noexcept;
// The title in the language of `locale` (a locale identifier such as "de_CH"; empty: the
// process's); English where the tables have no translation.
std::string paneTitle(SettingsPaneKey key, const std::string& locale);

}  // namespace tarnwick::settings
