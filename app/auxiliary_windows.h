// AuxiliaryWindows: the application's single-instance windows besides the reader window, by
// identifier ("settings", "tarnwick-help", "tarnwick-about"; the setup, crash-report and
// diagnostics windows register theirs the same way), and the menu commands that open them.
//
//   windows.registerWindow("tarnwick-about", [] { return new ui::AboutWindow(); },
//                          [](QWidget* w) { static_cast<ui::AboutWindow*>(w)->retranslate(…); });
//   windows.addCommand(window.helpMenu(), "tarnwick-about", [] { return hostText("About %@", …); });
//
// A window is made on its first opening and kept; opening it again shows and raises it, inside
// the screen's available area. Escape and Ctrl+W close it (ui/window_placement.h); the shared
// actions' keys (Ctrl+Q) work in it as in the reader window. Every
// window made, and every command's title, follows the interface language (retranslate()).
// UI thread only.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QMenu;

namespace tarnwick::app {

class AuxiliaryWindows final : public QObject {
  Q_OBJECT
 public:
  using Make = std::function<QWidget*()>;
  using Retranslate = std::function<void(QWidget*)>;
  using Title = std::function<QString()>;

  explicit AuxiliaryWindows(QObject* parent = nullptr) : QObject(parent) {}
  ~AuxiliaryWindows() override;

  // A later registration under the same identifier replaces the earlier (its window, if made, stays).
  void registerWindow(const QString& id, Make make, Retranslate retranslate = {});
  // Shows and raises the window, making it first; null for an unknown identifier.
  QWidget* open(const QString& id);
  // The window when it has been made; null otherwise.
  QWidget* window(const QString& id) const;
  // A command in `menu` (before `before`, else at the end) that opens the window `id`.
  QAction* addCommand(QMenu* menu, const QString& id, Title title, QKeySequence shortcut = {}, QAction* before = nullptr);
  // Titles of every command, and every window made, in the current interface language.
  void retranslate();
  // Applies `direction` to every window made.
  void setLayoutDirection(Qt::LayoutDirection direction);
  // An action whose shortcut every window, made or to be made, answers (Quit's Ctrl+Q).
  void shareAction(QAction* action);
  // The window each opens centred over at its first opening (the reader window).
  void openOver(QWidget* window) { over_ = window; }

 private:
  struct Entry {
    Make make;
    Retranslate retranslate;
    QPointer<QWidget> window;
  };
  std::map<QString, Entry> entries_;
  std::vector<std::pair<QPointer<QAction>, Title>> commands_;
  std::vector<QPointer<QAction>> shared_;
  Qt::LayoutDirection direction_ = Qt::LeftToRight;
  QPointer<QWidget> over_;
};

}  // namespace tarnwick::app
