/*
 * Hosts a stack with two states, the current session's view or the waiting page. Lifecycle signals
 * and locale changes both end in follow(), which compares the view with the coordinator's session
 * and swaps it when they differ; showing the pane activates the coordinator.
 */
#include "ui/indexing/indexing_pane.h"

#include <QLabel>
#include <QStackedLayout>

#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "ui/engine_signal.h"
#include "ui/indexing/indexing_pane_view.h"
#include "ui/library/pane_texts.h"
#include "ui/reader_state_page.h"

namespace tarnwick::ui {

IndexingPane::IndexingPane(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)) {
  setObjectName("indexing.host");
  waiting_ = panes::makeHostStack(*this, stack_, coordinator_);
  EngineSignal::of(coordinator_->lifecycle(), this)->bind(this, [this] { follow(); });
}

IndexingPane::~IndexingPane() = default;

void IndexingPane::setInterfaceLocale(std::string locale) {
  locale_ = std::move(locale);
  if (view_) view_->setInterfaceLocale(locale_);
  follow();
}

void IndexingPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  coordinator_->activate();  // on every showing: a failed start is loaded again
}

void IndexingPane::follow() {
  const auto session = coordinator_->currentSession();
  const bool ready = session && coordinator_->isActive();
  // A view serves one session for life, so another session needs a new view even if the reader
  // stayed active.
  if (view_ && (!ready || view_->session() != session)) {
    stack_->removeWidget(view_);
    view_->deleteLater();
    // Deletion waits for the event loop, but the pointer is cleared at once so that the next block
    // can make the successor in this same call.
    view_ = nullptr;
  }
  if (ready && !view_) {
    view_ = new IndexingPaneView(session, this);
    // The view ignores an empty locale and then keeps the reader's language.
    view_->setInterfaceLocale(locale_);
    stack_->addWidget(view_);
    stack_->setCurrentWidget(view_);
    Q_EMIT viewChanged(view_);
  }
  if (!view_) {
    waiting_->follow(locale_);
    stack_->setCurrentWidget(waiting_);
  }
}

}  // namespace tarnwick::ui
