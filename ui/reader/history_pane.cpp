#include "ui/reader/history_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "lookup/lookup_view_model.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui {

namespace {
constexpr int kRecordRole = Qt::UserRole + 1;  // position in the log
}

HistoryPane::HistoryPane(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)) {
  setObjectName("reader.history");
  auto* header = new QWidget(this);
  header->setObjectName("reader.history-header");
  title_ = new QLabel(header);
  count_ = new QLabel(header);
  count_->setObjectName("reader.history-count");
  QFont caption = font();
  caption.setPointSizeF(caption.pointSizeF() * 0.9);
  caption.setWeight(QFont::DemiBold);
  for (QLabel* label : {title_, count_}) {
    label->setFont(caption);
    label->setForegroundRole(QPalette::PlaceholderText);
  }
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(8, 8, 8, 4);
  headerLayout->addWidget(title_);
  headerLayout->addStretch(1);
  headerLayout->addWidget(count_);

  list_ = new QListWidget(this);
  list_->setObjectName("reader.history-list");
  list_->setFrameShape(QFrame::NoFrame);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setCursor(Qt::PointingHandCursor);
  list_->viewport()->setAutoFillBackground(false);
  empty_ = new QLabel(this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setForegroundRole(QPalette::PlaceholderText);
  auto* bodyHolder = new QWidget(this);
  body_ = new QStackedLayout(bodyHolder);
  body_->addWidget(list_);
  body_->addWidget(empty_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header);
  layout->addWidget(bodyHolder, 1);

  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const auto log = vm_->published().historyLog.get();
    const int index = item->data(kRecordRole).toInt();
    if (index >= 0 && static_cast<std::size_t>(index) < log->size()) vm_->searchHistoryItem((*log)[static_cast<std::size_t>(index)]);
  });
  connect(list_, &QListWidget::itemClicked, list_, &QListWidget::itemActivated);
  connect(list_, &QListWidget::customContextMenuRequested, this, &HistoryPane::showMenu);
  EngineSignal::of(vm_->published().historyLog, this)->bind(this, [this] { showLog(); });
  EngineSignal::of(vm_->published().uiLocale, this)->bind(this, [this] { retranslate(); });
  retranslate();
  showLog();
}

void HistoryPane::retranslate() {
  title_->setText(readerText(*vm_, "History"));
  empty_->setText(readerText(*vm_, "No lookups yet"));
}

void HistoryPane::showLog() {
  const auto log = vm_->published().historyLog.get();
  list_->clear();
  for (std::size_t i = log->size(); i-- > 0;) {  // newest first
    auto* item = new QListWidgetItem(qs((*log)[i].query), list_);
    item->setData(kRecordRole, static_cast<int>(i));
  }
  count_->setText(QLocale::system().toString(static_cast<qlonglong>(log->size())));
  body_->setCurrentWidget(log->empty() ? static_cast<QWidget*>(empty_) : list_);
  if (list_->count() > 0) list_->scrollToTop();
}

void HistoryPane::showMenu(const QPoint& at) {
  QListWidgetItem* item = list_->itemAt(at);
  if (!item) return;
  const auto log = vm_->published().historyLog.get();
  const int index = item->data(kRecordRole).toInt();
  if (index < 0 || static_cast<std::size_t>(index) >= log->size()) return;
  const auto record = (*log)[static_cast<std::size_t>(index)];
  QMenu menu(this);
  menu.addAction(readerText(*vm_, "Copy"), this, [record] { QApplication::clipboard()->setText(qs(record.query)); });
  if (record.id) {
    menu.addAction(readerText(*vm_, "Delete"), this, [this, id = *record.id] { vm_->history().deleteRecord(id); });
  }
  menu.exec(list_->viewport()->mapToGlobal(at));
}

QStringList HistoryPane::queries() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
  return out;
}

}  // namespace tarnwick::ui
