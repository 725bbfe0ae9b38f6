/*
 * Keeps one library view in step with the reader's current session. Lifecycle signals and locale
 * changes both end in follow(), which keeps, drops or builds the view and falls back to the
 * waiting page when there is none. Locale, picker and row count are stored here as well as passed
 * on, so a view built later starts with the same settings.
 */
#include "ui/library/library_pane.h"

#include <QLabel>
#include <QStackedLayout>

#include "lookup/lookup_view_model.h"
#include "session/reader_composition.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "ui/engine_signal.h"
#include "ui/library/library_pane_view.h"
#include "ui/library/pane_texts.h"
#include "ui/reader_state_page.h"

namespace tarnwick::ui {

LibraryPane::LibraryPane(std::shared_ptr<session::ReaderCoordinator> coordinator,
                         std::vector<std::filesystem::path> initialLocations, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)), initialLocations_(std::move(initialLocations)) {
  setObjectName("library.host");
  waiting_ = panes::makeHostStack(*this, stack_, coordinator_);
  // Comes last because follow() uses both stack_ and waiting_.
  EngineSignal::of(coordinator_->lifecycle(), this)->bind(this, [this] { follow(); });
}

LibraryPane::~LibraryPane() = default;

void LibraryPane::setInterfaceLocale(std::string locale) {
  locale_ = std::move(locale);
  if (view_) view_->viewModel()->setUiLocale(locale_);
  follow();
}

void LibraryPane::setPicker(LocationPicker picker) {
  picker_ = std::move(picker);
  if (view_) view_->setPicker(picker_);
}

void LibraryPane::setMinimumListRows(int rows) {
  minimumListRows_ = rows;
  if (view_) view_->setMinimumListRows(rows);
}

void LibraryPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  coordinator_->activate();  // on every showing: a failed start is loaded again
}

void LibraryPane::follow() {
  const auto session = coordinator_->currentSession();
  const auto vm = session::lookupViewModelOf(session);
  // A pane with initial locations reviews them only once the reader is active (its library is
  // loaded, so registered files are recognised).
  const bool ready = vm && (initialLocations_.empty() || coordinator_->isActive());
  // With initial locations, a reader that is no longer active drops the view even if its view
  // model is unchanged.
  if (view_ && (!ready || view_->viewModel() != vm)) {
    stack_->removeWidget(view_);
    // Deletion waits for the event loop, in case a handler of the old view led here; clearing the
    // pointer now lets the next branch build the replacement in the same pass.
    view_->deleteLater();
    view_ = nullptr;
  }
  if (ready && !view_) {
    // An empty locale means none was set here, so the view model keeps its own.
    if (!locale_.empty()) vm->setUiLocale(locale_);
    view_ = new LibraryPaneView(session, initialLocations_, this);
    if (picker_) view_->setPicker(picker_);
    view_->setMinimumListRows(minimumListRows_);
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
