#include "app/status_item.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/app_icon.h"
#include "app/host_texts.h"

namespace tarnwick::app {

StatusItemController::StatusItemController(std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent), trayAvailable_(std::move(trayAvailable)) {}

StatusItemController::~StatusItemController() { remove(); }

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
  item_->setContextMenu(menu_);
  connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) toggle();
  });
  retranslate();
  item_->show();
}

void StatusItemController::remove() {
  if (item_) {
    item_->hide();
    delete item_;
    item_ = nullptr;
  }
  delete menu_;
  menu_ = nullptr;
  showAction_ = hideAction_ = quitAction_ = nullptr;
  window_ = nullptr;
}

void StatusItemController::attach(QWidget* window) { window_ = window; }

void StatusItemController::toggle() {
  if (window_ && window_->isVisible() && !window_->isMinimized() && window_->isActiveWindow()) {
    window_->hide();
    return;
  }
  show();
}

void StatusItemController::show() {
  if (!window_) return;
  if (window_->isMinimized()) window_->showNormal();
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
