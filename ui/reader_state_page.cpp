#include "ui/reader_state_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/reader_coordinator.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"

namespace tarnwick::ui {

ReaderStatePage::ReaderStatePage(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(std::move(coordinator)) {
  auto* column = new QVBoxLayout(this);
  column->addStretch(1);
  message_ = new QLabel(this);
  message_->setObjectName("reader.state.message");
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  message_->setTextFormat(Qt::PlainText);
  panes::setTone(*message_, panes::Tone::secondary);
  column->addWidget(message_);
  retry_ = new QPushButton(this);
  retry_->setObjectName("reader.state.retry");
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(retry_, &QPushButton::clicked, this, [this] { coordinator_->activate(); });
}

bool ReaderStatePage::showsFailure() const { return !retry_->isHidden(); }

void ReaderStatePage::follow(const std::string& locale) {
  const session::ReaderPhase phase = coordinator_->phase();
  const bool failed = phase.kind == session::ReaderPhase::Kind::failed;
  // The lifecycle's message is an English key ("Failed to open dictionary registry"); one the tables
  // do not know shows as it stands (it may name a folder: never markup).
  setForeignText(*message_, panes::text(locale, failed ? phase.message : "Loading dictionaries…"));
  retry_->setText(panes::text(locale, "Retry"));
  retry_->setVisible(failed);
}

}  // namespace tarnwick::ui
