// StatusItemController: the reader's icon in the desktop's tray (QSystemTrayIcon: a
// StatusNotifierItem or XEmbed icon). A left click shows or hides the reader window; its menu
// offers Show, Hide, a separator and Quit (the menu also serves hosts that send only the menu).
// Show is enabled only while the window is hidden or minimised, Hide only while it is shown.
//
// Desktops without a tray (stock GNOME without the AppIndicator extension, a bare X server) get
// no item; the application then quits when the reader window closes instead of leaving an
// invisible process (see trayAvailable()). Tests inject the answer.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tarnwick::app {

class StatusItemController final : public QObject {
  Q_OBJECT

 public:
  // `trayAvailable`: whether the desktop shows tray icons; by default
  // QSystemTrayIcon::isSystemTrayAvailable().
  explicit StatusItemController(std::function<bool()> trayAvailable = {}, QObject* parent = nullptr);
  ~StatusItemController() override;

  bool trayAvailable() const;
  // Creates the item once (nothing without a tray or without its artwork).
  void install();
  // Takes the item away and forgets the window. Safe from the item's own menu (its Quit): the
  // item and the menu are hidden at once and deleted after the event that fired the action.
  void remove();
  QSystemTrayIcon* statusItem() const { return item_; }

  // The reader window the item shows and hides.
  void attach(QWidget* window);
  // Visible, not minimised and active: hide it; otherwise show().
  void toggle();
  // De-minimises (keeping it maximised or full screen), shows, raises and activates the reader
  // window.
  void show();
  void hide();
  // Titles and tooltip again, in the current interface language.
  void retranslate();

 Q_SIGNALS:
  void quitRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showWindowState();
  std::function<bool()> trayAvailable_;
  QSystemTrayIcon* item_ = nullptr;
  QMenu* menu_ = nullptr;
  QPointer<QMenu> retiredMenu_;  // removed, its deletion deferred
  QAction* showAction_ = nullptr;
  QAction* hideAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  QPointer<QWidget> window_;
};

}  // namespace tarnwick::app
