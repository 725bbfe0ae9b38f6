#include "ui/reader_root_host.h"

#include <QSize>
#include <QStackedLayout>

#include "lookup/lookup_view_model.h"
#include "session/reader_composition.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "ui/chrome/controls_bar.h"
#include "ui/engine_signal.h"
#include "ui/reader/icon_style.h"
#include "ui/window_placement.h"
#include "ui/reader/reader_root_view.h"

namespace tarnwick::ui {

ReaderRootHost::ReaderRootHost(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)) {
  setObjectName("reader.root");
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  empty_ = new QWidget(this);
  stack_->addWidget(empty_);
  EngineSignal::of(coordinator_->lifecycle(), this)->bind(this, [this] { follow(); });
  // The icon style the host chose reaches every view (one style for the process, as the palette).
  EngineSignal::of(coordinator_->iconStyle(), this)->bind(this, [this] { IconStyle::shared().set(coordinator_->iconStyle().get()); });
}

ReaderRootHost::~ReaderRootHost() = default;

void ReaderRootHost::setInterfaceLocale(std::string locale) {
  locale_ = std::move(locale);
  if (view_) view_->viewModel()->setUiLocale(locale_);
}

void ReaderRootHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  coordinator_->activate();  // on every showing: a failed start is loaded again
}

void ReaderRootHost::fitToScreen(QWidget& view) {
  // The view's least size is meant for larger screens. On a small one it gives up, before it is
  // shown, what does not fit in the room the window has on the screen (below the panels, inside
  // the window manager's frame) with the window's parts around this host (its menu bar): a least
  // size the window manager cannot meet ends a maximised state, and a window in its normal state
  // would grow past the screen's edge.
  QWidget* top = window();
  if (top == this) return;
  const QSize room = roomOnScreen(*top);
  if (room.isEmpty()) return;
  const QSize around = (top->size() - size()).expandedTo(QSize(0, 0));
  const QSize least = view.minimumSize().boundedTo(room - around);
  if (least != view.minimumSize()) view.setMinimumSize(least);
}

void ReaderRootHost::follow() {
  const auto vm = session::lookupViewModelOf(coordinator_->currentSession());
  if (vm == (view_ ? view_->viewModel() : nullptr)) return;
  if (view_) {
    stack_->removeWidget(view_);
    view_->deleteLater();
    view_ = nullptr;
  }
  if (vm) {
    vm->setUiLocale(locale_);
    view_ = new ReaderRootView(vm, &coordinator_->interop(), this);
    fitToScreen(*view_);
    // The controls bar's indexing line and the ribbon's spinners follow the session's builds
    // (the bar goes with the view, before the session does).
    if (const auto session = coordinator_->currentSession(); session && view_->controlsBar()) {
      view_->controlsBar()->setIndexingStatus(session->indexingStatus());
    }
    stack_->addWidget(view_);
    stack_->setCurrentWidget(view_);
  } else {
    stack_->setCurrentWidget(empty_);
  }
  Q_EMIT rootViewChanged(view_);
}

}  // namespace tarnwick::ui
