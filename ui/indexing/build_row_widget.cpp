/*
 * Shows one BuildRow as a symbol, a title above a job line, a progress bar and a short status.
 * setRow stores the row, then picks one of three looks: queued, known percent or busy. showSymbol
 * reads the stored row, so it runs after the copy, both from setRow and when the palette changes.
 */
#include "ui/indexing/build_row_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "ui/foreign_text.h"
#include "ui/qt_text.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {

BuildRowWidget::BuildRowWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("indexing.buildRow");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(8);
  symbol_ = new QLabel(this);
  row->addWidget(symbol_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  title_ = new FittedForeignLabel(this);
  title_->setObjectName("indexing.buildRowTitle");
  job_ = panes::captionLabel({}, this, panes::Tone::secondary, true);
  job_->setObjectName("indexing.buildRowJob");
  // Every row has the height of a running one, so a row that starts running moves nothing.
  QSizePolicy keep = job_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  job_->setSizePolicy(keep);
  texts->addWidget(title_);
  texts->addWidget(job_);
  // The texts take all spare width, as the bar is of fixed size and the status asks only for its
  // own.
  row->addLayout(texts, 1);
  bar_ = new QProgressBar(this);
  bar_->setObjectName("indexing.buildRowProgress");
  bar_->setTextVisible(false);
  bar_->setFixedSize(88, 8);
  row->addWidget(bar_, 0, Qt::AlignVCenter);
  trailing_ = panes::captionLabel({}, this, panes::Tone::secondary);
  trailing_->setObjectName("indexing.buildRowStatus");
  // The minimum width keeps the bar still while the status grows, say from "9%" to "10%", as long
  // as the text fits in it.
  trailing_->setMinimumWidth(38);
  trailing_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  row->addWidget(trailing_);
}

void BuildRowWidget::setRow(const indexing_panel::BuildRow& row, const std::string& locale) {
  // Compared before row_ is overwritten, or the two would always be equal. shown_ forces the first
  // drawing, when the default row_ may happen to have the same queued value.
  const bool restyle = !shown_ || row.queued != row_.queued;
  shown_ = true;
  row_ = row;
  title_->setFullText(qs(row.title));
  job_->setVisible(!row.queued && row.job);
  if (row.job) job_->setText(qs(*row.job));
  bar_->setVisible(!row.queued);
  if (row.queued) {
    trailing_->setText(panes::text(locale, "Queued"));
    panes::setTone(*trailing_, panes::Tone::tertiary);
  } else if (row.percent) {
    // The range is set each time because an earlier busy phase may have left it at 0 to 0.
    bar_->setRange(0, 100);
    bar_->setValue(*row.percent);
    // The number and a percent sign, the same in every language.
    trailing_->setText(QString::number(*row.percent) + QStringLiteral("%"));
    panes::setTone(*trailing_, panes::Tone::secondary);
  } else {
    bar_->setRange(0, 0);  // busy
    trailing_->setText(QStringLiteral("…"));
    panes::setTone(*trailing_, panes::Tone::secondary);
  }
  if (restyle) showSymbol();
}

QString BuildRowWidget::trailingText() const { return trailing_->text(); }

void BuildRowWidget::showSymbol() {
  symbol_->setPixmap(
      ReaderSymbols::icon(row_.queued ? QStringLiteral("clock") : QStringLiteral("gearshape.2.fill"), SymbolTone::secondary)
          .pixmap(13, 13));
}

void BuildRowWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A pixmap doesn't follow the palette by itself, so it is made again; before the first setRow
  // there is no row to draw one for.
  if (event->type() == QEvent::PaletteChange && shown_) showSymbol();
}

}  // namespace tarnwick::ui
