// HostLanguageController: the user's choice of interface language, kept under "host.language"
// in the application's settings store, and what the windows apply from it: the locale code, the
// layout direction and the window titles. Toolkit-free: the Qt application observes `selection`
// and re-titles and mirrors its windows (every title through windowTitle(kind), the direction
// through isRightToLeft()).
//
// Rules:
//  - English until the user picks another language: the system's preferred languages never
//    choose the interface language.
//  - The choice is always one of availability().languages(): never `system`, never Russian where
//    Russian is not allowed. A stored value that is unknown, "system" or not permitted is
//    replaced by English at start and "en" is written back; the store always holds a normalised
//    code after construction.
//  - A language given at launch (the program's --language CODE) is taken instead of the stored
//    one, once, and stored (so a later choice is what the next start finds). A code that is not
//    one of the offered languages gives English (launchLanguageRefused() says so).
//  - The selection is this run's language for every text (HostL10n::useSelection), also when the
//    store cannot be written (a read-only data folder).
//  - select(): a language not offered gives English; the same language again writes and
//    publishes nothing; otherwise the store is written first, then `selection` is published, so
//    a text rendered while views update already finds the new choice (HostL10n::selectedLanguage).
//    A choice the store cannot write is reported and not made: the windows keep the stored
//    language rather than showing half of their texts in each.
//  - updateAvailability(): keeps the choice when still offered, else English; always writes it.
//    Linux tells a running process nothing when the region changes: availability is evaluated
//    at start; refreshAvailability() re-evaluates it when the application hears of a change.
//  - Right to left exactly for Persian and Hebrew.
// Writes that fail are handed to the reporter given (logged when none) and never thrown; the
// published choice still changes for this run.
//
// Threading: construct and call on the UI thread; observers of the published values are called
// on it. Ownership: shares the settings store; keeps nothing else.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runtime/observable.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"
#include "shell/host_language.h"

namespace tarnwick::shell {

// The windows whose titles follow the interface language.
enum class WindowKind { reader, setup, help, about, diagnostics, crash, backup };

// The title of a window in the selected interface language: the reader window "<name> Beta"
// (HostBranding::windowTitle with the display name, beta), setup "Setup Wizard…", help
// "<name> Help", about "About <name>", diagnostics "Save Diagnostic Report", crash "Crash Report",
// backup "Backup".
std::string windowTitle(WindowKind kind);

class HostLanguageController {
 public:
  struct Options {
    // Used instead of HostLanguageAvailability::current() (tests, fixed builds).
    std::optional<HostLanguageAvailability> availabilityOverride;
    // The language code given at launch, taken once instead of the stored one.
    std::optional<std::string> launchLanguage;
    settings::WriteFailureReporter report;
  };

  // Reads and normalises the stored choice as described above and writes it back.
  HostLanguageController(std::shared_ptr<settings::SettingsStore> defaults, Options options);
  explicit HostLanguageController(std::shared_ptr<settings::SettingsStore> defaults)
      : HostLanguageController(std::move(defaults), Options{}) {}
  ~HostLanguageController();
  HostLanguageController(const HostLanguageController&) = delete;
  HostLanguageController& operator=(const HostLanguageController&) = delete;

  // The launch language was given but is not one of the offered languages (English instead).
  bool launchLanguageRefused() const { return launchRefused_; }

  HostLanguage selection() const { return selection_.get(); }
  HostLanguageAvailability availability() const { return availability_.get(); }
  runtime::Observable<HostLanguage>& selectionUpdates() { return selection_; }
  runtime::Observable<HostLanguageAvailability>& availabilityUpdates() { return availability_; }

  // The locale code of the selection ("en", "fa", "zh-Hans"): the language whose texts are shown.
  std::string locale() const;
  bool isRightToLeft() const { return shell::isRightToLeft(selection()); }

  void select(HostLanguage language);
  void refreshAvailability();
  void updateAvailability(HostLanguageAvailability availability);

 private:
  bool store(HostLanguage language);
  void publish(HostLanguage language);

  std::shared_ptr<settings::SettingsStore> defaults_;
  Options options_;
  runtime::Observable<HostLanguageAvailability> availability_;
  runtime::Observable<HostLanguage> selection_;
  bool launchRefused_ = false;
};

}  // namespace tarnwick::shell
