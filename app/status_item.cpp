#include "app/status_item.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/app_icon.h"
#include "app/host_texts.h"

namespace tarnwick::app {

StatusItemController::StatusItemController(std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent), trayAvailable_(std::move(trayAvailable)) {}

StatusItemController::~StatusItemController() {
  remove();
  delete retiredMenu_.data();  // a menu whose deferred deletion the event loop did not reach
}

bool StatusItemController::trayAvailable() const {
  return trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItemController::install() {
  if (item_ || !trayAvailable()) return;
  const QIcon icon = HostIcon::trayIcon();
  if (icon.isNull()) return;
  item_ = new QSystemTrayIcon(icon, this);
  item_->setObjectName("host.statusItem");
  menu_ = new QMenu();
  showAction_ = menu_->addAction(QString(), this, &StatusItemController::show);
  hideAction_ = menu_->addAction(QString(), this, &StatusItemController::hide);
  menu_->addSeparator();
  quitAction_ = menu_->addAction(QString(), this, &StatusItemController::quitRequested);
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(menu_, &QMenu::aboutToShow, this, &StatusItemController::showWindowState);
  item_->setContextMenu(menu_);
  connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) toggle();
  });
  retranslate();
  showWindowState();
  item_->show();
}

void StatusItemController::remove() {
  // Quit in the item's own menu ends up here while that menu is still delivering the click or
  // key that fired it: the item and the menu are hidden and cut loose now, and deleted once the
  // event is over (or with this controller, whichever comes first).
  if (item_) {
    item_->hide();
    item_->disconnect(this);
    item_->deleteLater();
    item_ = nullptr;
  }
  if (menu_) {
    menu_->hide();
    menu_->disconnect(this);
    for (QAction* action : menu_->actions()) action->disconnect(this);
    menu_->deleteLater();
    retiredMenu_ = menu_;
    menu_ = nullptr;
  }
  showAction_ = hideAction_ = quitAction_ = nullptr;
  if (window_) window_->removeEventFilter(this);
  window_ = nullptr;
}

void StatusItemController::attach(QWidget* window) {
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
  showWindowState();
}

bool StatusItemController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                             event->type() == QEvent::WindowStateChange)) {
    // After the change has taken effect (Hide comes before the window is hidden).
    QMetaObject::invokeMethod(this, &StatusItemController::showWindowState, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void StatusItemController::showWindowState() {
  if (!showAction_) return;
  const bool shown = window_ && window_->isVisible() && !window_->isMinimized();
  showAction_->setEnabled(!shown);
  hideAction_->setEnabled(window_ && window_->isVisible());
}

void StatusItemController::toggle() {
  if (window_ && window_->isVisible() && !window_->isMinimized() && window_->isActiveWindow()) {
    window_->hide();
    return;
  }
  show();
}

void StatusItemController::show() {
  if (!window_) return;
  // Out of the dock as it was left: a maximised window comes back maximised.
  if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void StatusItemController::hide() {
  if (window_) window_->hide();
}

void StatusItemController::retranslate() {
  if (!item_) return;
  item_->setToolTip(trayTooltip());
  showAction_->setText(showTitle());
  hideAction_->setText(hideTitle());
  quitAction_->setText(quitTitle());
}

}  // namespace tarnwick::app
