// Shared by the shell tests: an application settings store in a temporary folder, installed as
// the one HostL10n reads the chosen language from, and removed again at the end.
#pragma once

#include <memory>
#include <string>

#include "settings/settings_store.h"
#include "shell/host_l10n.h"
#include "temp_dir.h"

namespace tarnwick::shell::testing {

struct ApplicationSettings {
  tarnwick::testing::TempDir dir;
  std::shared_ptr<settings::SettingsStore> store = settings::SettingsStore::open("standard", dir / "settings");

  ApplicationSettings() { HostL10n::useSettings(store); }
  ~ApplicationSettings() { HostL10n::useSettings(nullptr); }
  void choose(const std::string& code) { store->set(std::string(kHostLanguageKey), code); }
};

inline const HostLanguageAvailability kRelease{false};
inline const HostLanguageAvailability kWithRussian{true};

}  // namespace tarnwick::shell::testing
