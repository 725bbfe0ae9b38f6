/*
 * Keeps one window per identifier, built by its registered factory on demand and then reused.
 * open() gives a new window the current layout direction, its texts, the close keys and the shared
 * actions. setLayoutDirection(), retranslate() and shareAction() push later changes into windows
 * that already exist, so a window ends up the same whether it was made before or after the change.
 * Commands hold an identifier and reach their window through open().
 */
#include "app/auxiliary_windows.h"

#include <QAction>
#include <QMenu>

#include "ui/window_placement.h"

namespace tarnwick::app {

AuxiliaryWindows::~AuxiliaryWindows() {
  // A window destroyed earlier has left its QPointer null, and deleting null does nothing.
  for (auto& [id, entry] : entries_) delete entry.window.data();
}

void AuxiliaryWindows::registerWindow(const QString& id, Make make, Retranslate retranslate) {
  Entry& entry = entries_[id];
  entry.make = std::move(make);
  entry.retranslate = std::move(retranslate);
}

QWidget* AuxiliaryWindows::open(const QString& id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  // Also true once a made window has been destroyed, so the next opening builds a fresh one.
  if (!entry.window) {
    entry.window = entry.make();
    if (!entry.window) return nullptr;
    entry.window->setLayoutDirection(direction_);
    if (entry.retranslate) entry.retranslate(entry.window);
    ui::installCloseKeys(*entry.window);
    for (const auto& action : shared_) {
      if (action) entry.window->addAction(action);
    }
  }
  ui::placeOver(*entry.window, over_);
  entry.window->show();
  ui::keepInsideScreen(*entry.window);
  entry.window->raise();
  entry.window->activateWindow();
  return entry.window;
}

QWidget* AuxiliaryWindows::window(const QString& id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second.window.data();
}

QAction* AuxiliaryWindows::addCommand(QMenu* menu, const QString& id, Title title, QKeySequence shortcut,
                                      QAction* before) {
  auto* action = new QAction(menu);
  action->setObjectName(QStringLiteral("command.") + id);
  action->setShortcut(shortcut);
  action->setText(title());
  // The identifier is looked up on each trigger, so a command may be added before its window is
  // registered.
  connect(action, &QAction::triggered, this, [this, id] { open(id); });
  menu->insertAction(before, action);
  commands_.emplace_back(action, std::move(title));
  return action;
}

void AuxiliaryWindows::retranslate() {
  for (auto& [action, title] : commands_) {
    if (action) action->setText(title());
  }
  for (auto& [id, entry] : entries_) {
    if (entry.window && entry.retranslate) entry.retranslate(entry.window);
  }
}

void AuxiliaryWindows::shareAction(QAction* action) {
  shared_.emplace_back(action);
  for (auto& [id, entry] : entries_) {
    if (entry.window) entry.window->addAction(action);
  }
}

void AuxiliaryWindows::setLayoutDirection(Qt::LayoutDirection direction) {
  direction_ = direction;
  for (auto& [id, entry] : entries_) {
    if (entry.window) entry.window->setLayoutDirection(direction);
  }
}

}  // namespace tarnwick::app
