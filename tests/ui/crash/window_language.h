// The interface language the crash and diagnostics windows read in a test: a settings store in a
// temporary folder that HostL10n reads, its language controller (English to begin with), and the
// application's light look. Destroying it leaves HostL10n without a store again.
#pragma once

#include <filesystem>
#include <memory>

#include "chrome_test_support.h"
#include "settings/settings_store.h"
#include "shell/host_l10n.h"
#include "shell/language_controller.h"

namespace tarnwick::testing {

struct WindowLanguage {
  explicit WindowLanguage(const std::filesystem::path& folder)
      : settings(settings::SettingsStore::open("standard", folder)),
        controller((shell::HostL10n::useSettings(settings), std::make_unique<shell::HostLanguageController>(settings))) {
    controller->select(shell::HostLanguage::english);
    useLook(false);
  }
  ~WindowLanguage() { shell::HostL10n::useSettings(nullptr); }
  WindowLanguage(const WindowLanguage&) = delete;
  WindowLanguage& operator=(const WindowLanguage&) = delete;

  std::shared_ptr<settings::SettingsStore> settings;
  std::unique_ptr<shell::HostLanguageController> controller;
};

}  // namespace tarnwick::testing
