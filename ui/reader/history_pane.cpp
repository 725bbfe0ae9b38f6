/*
 * Fills a list from the view model's published history log and sends clicks and menu choices back
 * to the view model. A row carries its record's position in the log, not the record, so the
 * handlers fetch the log again and test the position against its size. showLog() rebuilds the rows
 * when the log changes; placeHeader() and followScroll() then fit the header over a blank first
 * row, which keeps the records clear of it.
 */
#include "ui/reader/history_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "article/article_zoom.h"
#include "lookup/lookup_view_model.h"
#include "settings/user_settings.h"
#include "ui/article/article_background.h"
#include "ui/article/article_header_background.h"
#include "ui/engine_signal.h"
#include "ui/reader/pane_header.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/settings_watch.h"

namespace tarnwick::ui {

namespace {

constexpr int kRecordRole = Qt::UserRole + 1;  // position in the log; -1: the room under the header

// A history row: its background (the pointer's highlight, the selection, the keyboard's ring)
// across the whole row, and the query 8 px in from both edges, on one line, elided in the middle.
class HistoryRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The style draws the row with its text taken out, which gives background, selection and focus
  // ring; the query is then drawn on top at its own inset.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem row = option;
    initStyleOption(&row, index);
    const QString query = row.text;
    row.text.clear();
    const QWidget* widget = row.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
    if (query.isEmpty()) return;
    const QRect room = row.rect.adjusted(kRowInset, 0, -kRowInset, 0);
    // Disabled is tested first, so a row without the enabled state takes the disabled colours even
    // in an active window.
    const QPalette::ColorGroup group = !(row.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (row.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setFont(row.font);
    painter->setPen(row.palette.color(group, (row.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
    // visualAlignment() turns left into right when the row runs right to left. A row 200 px wide
    // leaves 200 − 2 × 8 = 184 px for the query, and a longer one loses its middle, keeping start
    // and end readable.
    painter->drawText(room, static_cast<int>(QStyle::visualAlignment(row.direction, Qt::AlignLeft | Qt::AlignVCenter)),
                      row.fontMetrics.elidedText(query, Qt::ElideMiddle, room.width()));
    painter->restore();
  }

  static constexpr int kRowInset = 8;
};

}  // namespace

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
  // Scrolling per pixel makes the bar's value a distance in pixels, which is what followScroll()
  // passes on; per item it would count rows.
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setCursor(Qt::PointingHandCursor);
  // A view does not own its delegate, so the list is made the delegate's parent.
  list_->setItemDelegate(new HistoryRowDelegate(list_));
  // An unfilled viewport lets the paper drawn by paintEvent() show between and behind the rows.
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
  layout->addWidget(bodyHolder, 1);
  // The header lies over the list's top: the rows start below it and scroll under it.
  header_ = std::make_unique<PaneHeader>(header, this);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { followScroll(); });
  // Settings changes reach applyBackground() from here; a palette change, which can switch between
  // the light and dark paper, comes through changeEvent().
  auto* watch = new SettingsWatch(vm_->defaults(),
                                  {settings::UserSettings::articleBackgroundHex.key(),
                                   settings::UserSettings::articleBackgroundDarkHex.key(),
                                   settings::UserSettings::linenBackground.key()},
                                  this);
  connect(watch, &SettingsWatch::changed, this, &HistoryPane::applyBackground);

  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const auto log = vm_->published().historyLog.get();
    const int index = item->data(kRecordRole).toInt();
    // The blank row's −1 is turned away before the cast, which would make it a huge unsigned
    // number; a position past the end of the present log does nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < log->size()) vm_->searchHistoryItem((*log)[static_cast<std::size_t>(index)]);
  });
  connect(list_, &QListWidget::itemClicked, list_, &QListWidget::itemActivated);
  connect(list_, &QListWidget::customContextMenuRequested, this, &HistoryPane::showMenu);
  EngineSignal::of(vm_->published().historyLog, this)->bind(this, [this] { showLog(); });
  EngineSignal::of(vm_->published().uiLocale, this)->bind(this, [this] { retranslate(); });
  // The texts are set before showLog(), whose placeHeader() measures the header with them in it.
  retranslate();
  applyBackground();
  showLog();
}

// Defined here because deleting the unique_ptr's PaneHeader needs the complete type, which
// history_pane.h only declares.
HistoryPane::~HistoryPane() = default;

ArticlePaper HistoryPane::paper() const { return articlePaper(vm_->defaults().get(), isDarkPalette(palette())); }

QColor HistoryPane::backgroundColor() const { return paper().color; }

// Header and pane each draw the paper themselves, so both have to be told: the header is handed
// the new one, the pane works it out again in paintEvent().
void HistoryPane::applyBackground() {
  header_->setPaper(paper());
  update();
}

double HistoryPane::headerScrollProgress() const { return header_->background()->scrollProgress(); }

QWidget* HistoryPane::header() const { return header_->row(); }

// Takes the height from the row's size hint and gives the same height to the list's blank first
// row, so the newest record starts just below the header.
void HistoryPane::placeHeader() {
  const int height = header_->row()->sizeHint().height();
  // The header leaves the list's scroll bar free (on the left in right-to-left windows).
  const int reserve = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
  const int left = isRightToLeft() ? reserve : 0;
  // A pane 300 px wide with a 12 px scroll bar gets a header of 288 px, from x = 0 left to right
  // and from x = 12 right to left. A pane narrower than the bar gets width 0, not a negative one.
  header_->place(QRect(left, 0, std::max(0, width() - reserve), height));
  // The count is tested first because item(0) is null in an empty list.
  if (list_->count() > 0 && list_->item(0)->data(kRecordRole).toInt() < 0) {
    list_->item(0)->setSizeHint(QSize(0, height));
  }
}

void HistoryPane::followScroll() {
  // The empty history's header rests; the list's follows how far its rows went under it.
  const bool listed = body_->currentWidget() == list_;
  header_->setScrollProgress(listed ? article::headerScrollProgress(list_->verticalScrollBar()->value()) : 0.0);
}

void HistoryPane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintArticleBackground(painter, rect(), paper(), QPoint(0, 0));
}

void HistoryPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeHeader();
}

void HistoryPane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // header_ is null until the constructor has built the list, so earlier events are passed over;
  // the constructor applies paper and placement itself at its end.
  if (event->type() == QEvent::PaletteChange && header_) applyBackground();
  if (event->type() == QEvent::LayoutDirectionChange && header_) placeHeader();
}

void HistoryPane::retranslate() {
  title_->setText(readerText(*vm_, "History"));
  empty_->setText(readerText(*vm_, "No lookups yet"));
}

void HistoryPane::showLog() {
  const auto log = vm_->published().historyLog.get();
  // Read before clear(), which takes away the rows the offset belongs to.
  const int scrolled = list_->verticalScrollBar()->value();
  list_->clear();
  // The room the header covers at the list's top: no record, never selected.
  auto* room = new QListWidgetItem(list_);
  room->setData(kRecordRole, -1);
  room->setFlags(Qt::NoItemFlags);
  // The test sees i before it is decremented, so the body runs from size − 1 down to 0 and not at
  // all for an empty log. Three records give rows with the positions 2, 1, 0.
  for (std::size_t i = log->size(); i-- > 0;) {  // newest first
    auto* item = new QListWidgetItem(qs((*log)[i].query), list_);
    item->setData(kRecordRole, static_cast<int>(i));
  }
  count_->setText(QLocale::system().toString(static_cast<qlonglong>(log->size())));
  body_->setCurrentWidget(log->empty() ? static_cast<QWidget*>(empty_) : list_);
  placeHeader();
  // A new query brings the top into view; a deletion (or any other change) keeps the place.
  const std::optional<std::int64_t> newest = log->empty() ? std::nullopt : log->back().id;
  // Compares the id of the log's last record with the one remembered. After 6, a log ending in 7
  // scrolls to the top; one still ending in 6, with 5 deleted, gets its old offset back. An empty
  // log or a last record without an id also takes the second branch.
  if (newest && newest != newestId_) {
    list_->scrollToTop();
  } else {
    list_->verticalScrollBar()->setValue(scrolled);
  }
  newestId_ = newest;
  // Called outright because valueChanged stays silent when the bar's value is the same, while the
  // body may have switched between the list and the empty text.
  followScroll();
}

void HistoryPane::showMenu(const QPoint& at) {
  QListWidgetItem* item = list_->itemAt(at);
  if (!item) return;
  const auto log = vm_->published().historyLog.get();
  const int index = item->data(kRecordRole).toInt();
  if (index < 0 || static_cast<std::size_t>(index) >= log->size()) return;
  // A copy, since the menu's event loop may let the log change before an action runs.
  const auto record = (*log)[static_cast<std::size_t>(index)];
  QMenu menu(this);
  menu.addAction(readerText(*vm_, "Copy"), this, [record] { QApplication::clipboard()->setText(qs(record.query)); });
  // Deleting goes by id, so a record without one offers Copy only.
  if (record.id) {
    menu.addAction(readerText(*vm_, "Delete"), this, [this, id = *record.id] { vm_->history().deleteRecord(id); });
  }
  // exec() returns once the menu has closed, so the menu can live on the stack. The point arrives
  // in the viewport's coordinates, not the pane's.
  menu.exec(list_->viewport()->mapToGlobal(at));
}

// Reads the rows in the order shown, newest first, leaving out the blank one.
QStringList HistoryPane::queries() const {
  QStringList out;
  for (int i = 0; i < list_->count(); ++i) {
    if (list_->item(i)->data(kRecordRole).toInt() >= 0) out << list_->item(i)->text();
  }
  return out;
}

}  // namespace tarnwick::ui
