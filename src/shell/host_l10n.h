// HostL10n: the renderer of the application's own interface texts (window titles, menus, the
// status item, branding and requirement texts; later the setup, crash, diagnostics and update
// screens). Every text is its English key, looked up in the "host" string tables
// (l10n/tables/host/<code>.json, l10n/string_tables.h) and filled by our own placeholder
// substituter (l10n/placeholders.h: "%@", "%n$@"; a translation is never a printf format).
//
// render(key, arguments, language, availability):
//  1. the requested code is `language`, or selectedLanguage() when none is given;
//  2. it is resolved among the languages the availability offers (`system` with the requested
//     code as the only preference, host_language.h) — so a code not offered, such as "ru" where
//     Russian is not allowed, gives the closest offered language, English when none is close;
//  3. the key is looked up in that language's table; a missing table or entry gives the key;
//  4. without arguments the text is returned as it is ("%" and "%@" stay); with arguments the
//     placeholders are filled, whole numbers written in the conventions of the requested code.
// No availability given: HostLanguageAvailability::current(), computed at the call.
//
// selectedLanguage(): the language controller's selection for this run (useSelection()), else the
// code stored under "host.language" in the application's settings store (set once at start with
// useSettings(); the language controller keeps the key), passed through
// permittedSelection; "en" when nothing is stored, the stored code is unknown or not permitted,
// or no store was given. Read on every call; nothing is cached.
//
// Thread-safe: every function may be called on any thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "l10n/placeholders.h"
#include "settings/settings_store.h"
#include "shell/host_language.h"

namespace tarnwick::shell {

// The application settings key of the chosen interface language (a code such as "en", "zh-Hans").
inline constexpr std::string_view kHostLanguageKey = "host.language";
// The folder of the host texts' tables.
inline constexpr std::string_view kHostTextsModule = "host";

struct HostL10n {
  HostL10n() = delete;

  static std::string render(std::string_view key, std::span<const l10n::Argument> arguments = {},
                            const std::optional<std::string>& language = std::nullopt,
                            const std::optional<HostLanguageAvailability>& availability = std::nullopt);
  // Convenience for texts with text arguments: render("About %@", {"Tarnwick"}).
  static std::string render(std::string_view key, std::initializer_list<std::string> arguments);

  // The same rendering from another module's tables (l10n/tables/<module>), for windows whose
  // texts live in a module of their own ("setup", "update", …).
  static std::string renderModule(std::string_view module, std::string_view key,
                                  std::span<const l10n::Argument> arguments = {},
                                  const std::optional<std::string>& language = std::nullopt,
                                  const std::optional<HostLanguageAvailability>& availability = std::nullopt);
  static std::string renderModule(std::string_view module, std::string_view key,
                                  std::initializer_list<std::string> arguments);

  static std::string selectedLanguage(const std::optional<HostLanguageAvailability>& availability = std::nullopt);

  // The application's settings store, where "host.language" is read. Null: nothing stored.
  static void useSettings(std::shared_ptr<settings::SettingsStore> store);
  // The language the application's language controller has selected for this run, read before
  // the store: it holds also when the store could not keep it (a read-only data folder). Set by
  // the controller `owner`; forgetSelection(owner) clears it when that controller still holds it.
  static void useSelection(const void* owner, std::string code);
  static void forgetSelection(const void* owner);
  static std::shared_ptr<settings::SettingsStore> settingsStore();
};

}  // namespace tarnwick::shell
