// The settings window: five tabs, one per settings pane (settings::SettingsPaneKey) — Appearance
// (the application's own sections from the host, the language picker, then the reader's
// appearance sections), Behaviour, Library, Indexing and Backup — in the interface language and
// its writing direction. It opens at 560 × 460 the first time, can be made larger (never
// smaller), and opens again at the size the user last gave it (kept in the application's store,
// within the screen). The Library and Indexing tabs are built through factories the application
// fills (their panes live elsewhere); without one, the tab shows a short placeholder.
//
// A change of interface language re-titles the tabs and re-renders every text at once
// (retranslate), without closing the window. Under the tabs, a line shows a settings write that
// failed in any pane (the controls spring back to the stored values). UI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "settings/settings_pane_key.h"
#include "shell/window_size.h"

class QTabWidget;

namespace tarnwick::session {
class ReaderCoordinator;
}
namespace tarnwick::settings {
class SettingsStore;
}
namespace tarnwick::shell {
class HostLanguageController;
}

namespace tarnwick::ui::settings_panes {
class AppearancePane;
class BehaviourPane;
class BackupPane;
class LanguagePicker;
}

namespace tarnwick::ui {

class SettingWriteNotice;

// The five panes, in tab order; the identifier is the tab's object name.
using settings::SettingsPaneKey;

// Where the window keeps its size (the application's store).
inline constexpr shell::WindowSizeKeys kSettingsWindowSizeKeys{"host.settingsWindow.width",
                                                               "host.settingsWindow.height"};
inline constexpr shell::WindowSize kSettingsWindowMinimum{560, 460};

class SettingsWindow final : public QWidget {
  Q_OBJECT
 public:
  using PaneFactory = std::function<QWidget*(QWidget* parent)>;
  struct Dependencies {
    std::shared_ptr<session::ReaderCoordinator> coordinator;  // the reader (settings store, backup)
    shell::HostLanguageController* language = nullptr;        // the picker, locale and direction
    std::string generator;                                    // the backup's application name
    PaneFactory hostAppearance;                               // theme and icon style (may be empty)
    PaneFactory library;                                      // the library pane (may be empty)
    PaneFactory indexing;                                     // the indexing pane (may be empty)
    std::shared_ptr<settings::SettingsStore> windowState;     // keeps the window's size (may be null)
  };

  explicit SettingsWindow(Dependencies dependencies, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  // Titles and texts in the language controller's locale, and its direction.
  void retranslate();
  void showPane(SettingsPaneKey key);
  QTabWidget* tabs() const { return tabs_; }
  settings_panes::AppearancePane* appearancePane() const { return appearance_; }
  settings_panes::BehaviourPane* behaviourPane() const { return behaviour_; }
  settings_panes::BackupPane* backupPane() const { return backup_; }
  settings_panes::LanguagePicker* languagePicker() const { return picker_; }
  // The line under the tabs that shows a settings write that failed in any pane (the reader's
  // store; the application adds its own).
  SettingWriteNotice* writeNotice() const { return writeNotice_; }

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* preferencePane(SettingsPaneKey key, QWidget* hostSections);
  QWidget* completePane(SettingsPaneKey key);
  void storeSize();
  // Every tab's title shows whole, side by side: a language with longer titles widens the window
  // (never past the screen) and keeps it from being made narrower than they need.
  void fitTabTitles();

  Dependencies dependencies_;
  shell::WindowSize storedSize_;
  QTabWidget* tabs_;
  settings_panes::AppearancePane* appearance_;
  settings_panes::BehaviourPane* behaviour_;
  settings_panes::BackupPane* backup_;
  settings_panes::LanguagePicker* picker_ = nullptr;
  SettingWriteNotice* writeNotice_ = nullptr;
};

}  // namespace tarnwick::ui
