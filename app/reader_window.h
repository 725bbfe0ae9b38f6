// ReaderWindow: the reader window ("dictionary-reader"), one per process. Its content is the
// reader's root view (ui::ReaderRootHost over the reader's coordinator); its menus are File
// (Quit, Ctrl+Q), Edit (Find in article Ctrl+F, Find Next F3, Find Previous Shift+F3,
// Preferences…, Ctrl+,), View (Zoom In Ctrl+=, Zoom Out Ctrl+-, Actual Size Ctrl+0, the theme),
// Go (Back Alt+Left, Forward Alt+Right) and Help (About, Check for Updates…) — Linux has no
// application menu. With installUpdateGate the content is the beta update gate around the
// reader. The find, zoom and navigation entries are the root view's own actions. Preferences…
// and About open their windows once the delegate has connected them. Other windows add their
// commands to these menus (app/auxiliary_windows.h). The menu bar's corner holds the dictionary
// strip toggle and the round help button (app/help_button.h), which opens the help window.
//
// Closing the window hides it while the application keeps running with its status item; where
// the desktop has no tray, closing it asks the application to quit instead.
//
// The window keeps its place (position, size, maximised) in the application's settings, per
// screen layout: restorePlace before it is first shown, storePlace when it closes and when the
// application quits.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QWidget;

namespace tarnwick::session {
class ReaderCoordinator;
}

namespace tarnwick::settings {
class SettingsStore;
}

namespace tarnwick::ui {
class BetaUpdateView;
class ReaderRootHost;
class ReaderRootView;
class UpdateDialogs;
}

namespace tarnwick::update {
class HostUpdater;
}

namespace tarnwick::app {

enum class HostTheme;
class HelpButton;

class ReaderWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit ReaderWindow(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent = nullptr);
  ~ReaderWindow() override;

  ui::ReaderRootHost* rootHost() const { return root_; }
  // Whether closing keeps the process (a tray shows the status item); asked at every close.
  void setKeepsRunningOnClose(std::function<bool()> keepsRunning) { keepsRunning_ = std::move(keepsRunning); }
  // Titles, menus and actions in the current interface language.
  void retranslate();
  // An additive entry at the end of the Help menu (other windows' commands: "Setup Wizard…").
  void addHelpAction(QAction* action);
  void showTheme(HostTheme theme);
  // Opens where it was left in this screen layout (kept inside the screen's available area), or at
  // its default size on a first start; `store` keeps the place from then on (may be null).
  void restorePlace(std::shared_ptr<settings::SettingsStore> store);
  // Writes where the window stands now, once it has been shown; a failed write is told to the
  // store's failure observers (the window's notice line).
  void storePlace();

  QAction* quitAction() const { return quitAction_; }
  QAction* preferencesAction() const { return preferencesAction_; }
  QAction* aboutAction() const { return aboutAction_; }
  // The menus, for the commands of other windows (AuxiliaryWindows::addCommand).
  QMenu* fileMenu() const { return fileMenu_; }
  QMenu* editMenu() const { return editMenu_; }
  QMenu* viewMenu() const { return viewMenu_; }
  // The Help menu, where the crash review and diagnostics windows add their commands.
  QMenu* helpMenu() const { return helpMenu_; }
  QAction* updatesAction() const { return updatesAction_; }
  // The round help button in the menu bar's corner ("host.open-help"): it asks for the help window.
  HelpButton* helpButton() const { return helpButton_; }
  // The search field takes the keyboard focus, its text selected — at once, or, while it cannot
  // (no view yet, or disabled), as soon as it can, unless the user has put the focus elsewhere by
  // then; keys typed meanwhile are held and given to it. Done whenever the window shows and when
  // it comes back from the setup wizard.
  void focusSearch();

  // Wraps the reader in the beta update gate (ui/update) and gives "Check for Updates…" to the
  // updater: enabled while it can check, or — where the distribution's package manager updates
  // the program (the Debian build) — a notice saying so. While the update is required the
  // reader's commands leave the menus with the reader.
  void installUpdateGate(update::HostUpdater& updater);
  ui::BetaUpdateView* updateGate() const { return gate_; }

 Q_SIGNALS:
  void quitRequested();
  void themeChosen(HostTheme theme);
  // The update screen's Backup… and Help buttons and the help button: the application opens
  // those windows.
  void backupRequested();
  void helpRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ui::ReaderRootHost* root_;
  std::function<bool()> keepsRunning_;
  std::shared_ptr<settings::SettingsStore> placeStore_;
  bool shown_ = false;
  // The search field is to take the focus once it is enabled.
  bool searchFocusWanted_ = false;
  QPointer<QWidget> watchedField_;
  // Keys typed while the field could not take them, given to it when it takes the focus.
  struct HeldKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
  };
  std::vector<HeldKey> heldKeys_;
  void takeSearchFocus();
  QMenu* fileMenu_;
  QMenu* editMenu_;
  QMenu* viewMenu_;
  QMenu* goMenu_;
  // The current root view's commands in the menus (find in Edit, zoom in View, back and
  // forward in Go); replaced when the session's view changes.
  void showViewCommands();
  void showStripToggle(ui::ReaderRootView* view);
  QWidget* corner_;
  QWidget* stripToggle_ = nullptr;
  HelpButton* helpButton_;
  QList<QAction*> viewCommands_;
  QMenu* themeMenu_;
  QMenu* helpMenu_;
  QAction* quitAction_;
  QAction* preferencesAction_;
  QAction* aboutAction_;
  QAction* updatesAction_;
  QActionGroup* themes_;
  ui::BetaUpdateView* gate_ = nullptr;
  ui::UpdateDialogs* updateDialogs_ = nullptr;
};

}  // namespace tarnwick::app
