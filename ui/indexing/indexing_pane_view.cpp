/*
 * Builds the settings page and the status strip once, then refreshes their parts from the model.
 * Clicks go to the model, and its changes come back through EngineSignal: the snapshot refreshes
 * the strip, the cards the dictionary list, the inventory and the reclaiming flag the storage
 * section. Build rows and dictionary widgets are matched by dictionary id. When the strip shrinks,
 * blank room is added below the page, and scrolling gives it back. A timer refreshes the inventory
 * while the view is visible and builds run.
 */
#include "ui/indexing/indexing_pane_view.h"

#include "ui/qt_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <span>

#include "reader/indexing_status.h"
#include "session/reader_composition.h"
#include "session/reader_session.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "ui/engine_signal.h"
#include "ui/destructive_choice.h"
#include "ui/foreign_text.h"
#include "ui/indexing/build_row_widget.h"
#include "ui/indexing/dictionary_cards_widget.h"
#include "ui/library/pane_texts.h"

namespace tarnwick::ui {
namespace {

using indexing_panel::IndexCard;
using indexing_panel::IndexCardState;

// The page's normal bottom margin. keepRoomBelow() and releaseRoomBelow() rebuild the margin from
// this value, so repeated changes cannot add up to a drift.
constexpr int kPageMargin = 16;

// Keeps one widget per key in `layout`, in the order of `keys`: a key met for the first time gets
// a widget from `make`, the widgets of keys that went are deleted, the others stay where they are
// (moved only when their place changed), so their focus and the layout's height survive.
template <typename Key, typename Widget, typename Make>
void keepWidgets(QVBoxLayout& layout, std::map<Key, Widget*>& widgets, const std::vector<Key>& keys, Make make) {
  // Dropped keys go first, so that the positions compared below count only widgets that stay. The
  // layout must hold nothing but these widgets and `keys` must have no duplicates, because key i
  // is expected at layout index i.
  for (auto it = widgets.begin(); it != widgets.end();) {
    if (std::find(keys.begin(), keys.end(), it->first) != keys.end()) {
      ++it;
      continue;
    }
    layout.removeWidget(it->second);
    // Hidden now because deleteLater() acts only back in the event loop; until then the widget
    // would still be painted at its old place.
    it->second->hide();
    it->second->deleteLater();
    it = widgets.erase(it);
  }
  // Going upwards, the places before i are already right. With A and C shown and keys D, A, C, the
  // new D has index -1 and is inserted at 0, which pushes A to 1 and C to 2, so neither is
  // touched.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto found = widgets.find(keys[i]);
    if (found == widgets.end()) found = widgets.emplace(keys[i], make(keys[i])).first;
    const int at = static_cast<int>(i);
    if (layout.indexOf(found->second) == at) continue;
    layout.removeWidget(found->second);
    layout.insertWidget(at, found->second);
  }
}

}  // namespace

IndexingPaneView::IndexingPaneView(std::shared_ptr<session::ReaderSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
  setObjectName("indexing.pane");
  const auto vm = session::lookupViewModelOf(session_);
  model_ = indexing_panel::IndexingSettingsModel::make(
      vm->uiExecutor(), vm->taskPool(),
      {session_->index(), session_->indexing(), session_->indexingPolicy(), session_->indexingStatus(), vm->defaults()});
  // Set directly instead of through setInterfaceLocale(), which would write to labels that do not
  // exist yet.
  locale_ = vm->published().uiLocale.get();
  model_->setUiLocale(locale_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("indexing.scroll");
  scroll_->setFocusPolicy(Qt::NoFocus);  // its controls are the stops, brought into view by Tab
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // the page fits the pane's width
  outer->addWidget(scroll_, 1);
  auto* page = new QWidget(scroll_);
  scroll_->setWidget(page);
  page_ = new QVBoxLayout(page);
  auto* layout = page_;
  layout->setContentsMargins(16, 16, 16, kPageMargin);
  layout->setSpacing(12);
  // Gaining height, the strip takes it from the bottom of the scroll area and moves nothing on the
  // page; losing it, the room below the page keeps the scroll position (the bottom of the page
  // in view would otherwise slide down into the room the strip left).
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { releaseRoomBelow(); });

  // Adds a bold title with a framed box under it and returns the box's layout to fill. The title
  // label is stored through the reference, so showTexts() can set its text later; the box owns the
  // returned layout.
  const auto section = [&](QLabel*& title) {
    auto* box = new QFrame(page);
    box->setFrameShape(QFrame::StyledPanel);
    auto* inner = new QVBoxLayout(box);
    inner->setSpacing(6);
    title = new QLabel(page);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    layout->addWidget(box);
    return inner;
  };

  auto* background = section(statusTitle_);
  auto* workersRow = new QHBoxLayout;
  workersTitle_ = new QLabel(page);
  workersRow->addWidget(workersTitle_);
  workersRow->addStretch(1);
  workers_ = new QButtonGroup(page);
  // The button id is the worker count itself, so the clicked id goes straight to setWorkers() and
  // workers() finds its button. The group is exclusive by default: checking one button unchecks
  // the others.
  for (int n = 1; n <= 3; ++n) {
    auto* button = new QPushButton(QString::number(n), page);
    button->setCheckable(true);
    button->setFixedWidth(36);
    workers_->addButton(button, n);
    workersRow->addWidget(button);
  }
  background->addLayout(workersRow);
  workersHint_ = panes::captionLabel({}, page);
  workersHint_->setWordWrap(true);
  background->addWidget(workersHint_);
  autoBuild_ = new QCheckBox(page);
  autoBuild_->setObjectName("indexing.autoBuild");
  background->addWidget(autoBuild_);
  autoBuildHint_ = panes::captionLabel({}, page);
  autoBuildHint_->setWordWrap(true);
  background->addWidget(autoBuildHint_);
  // The status line, Pause or Resume, then a row per running and per queued dictionary, in a strip
  // under the page: while they come and go, the cards stay where they are (a click aimed at one
  // lands on it). The line keeps the height of Pause when there is nothing to pause, and the rows
  // scroll once there are more than a few.
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);
  strip_ = new QWidget(this);
  strip_->setObjectName("indexing.statusStrip");
  auto* stripLayout = new QVBoxLayout(strip_);
  stripLayout->setContentsMargins(26, 6, 26, 8);
  stripLayout->setSpacing(4);
  auto* statusRow = new QHBoxLayout;
  status_ = new QLabel(strip_);
  status_->setObjectName("indexing.status");
  status_->setWordWrap(true);
  pause_ = new QPushButton(strip_);
  pause_->setObjectName("indexing.pause");
  QSizePolicy keep = pause_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  pause_->setSizePolicy(keep);
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(pause_);
  stripLayout->addLayout(statusRow);
  rowsScroll_ = new QScrollArea(strip_);
  rowsScroll_->setObjectName("indexing.buildRows");
  rowsScroll_->setFocusPolicy(Qt::NoFocus);
  rowsScroll_->setWidgetResizable(true);
  rowsScroll_->setFrameShape(QFrame::NoFrame);
  rowsScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The height is not left to the layout: showStatus() sets it from the rows it shows.
  rowsScroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  rowsScroll_->hide();
  auto* rowsPage = new QWidget(rowsScroll_);
  rowsScroll_->setWidget(rowsPage);
  buildRows_ = new QVBoxLayout(rowsPage);
  buildRows_->setContentsMargins(0, 0, 0, 0);
  buildRows_->setSpacing(2);
  buildRows_->setAlignment(Qt::AlignTop);
  stripLayout->addWidget(rowsScroll_);
  outer->addWidget(strip_);
  connect(pause_, &QPushButton::clicked, this, [this] {
    model_->status().paused ? model_->resume() : model_->pause();
  });
  // A choice the store cannot write springs back to the stored one.
  connect(workers_, &QButtonGroup::idClicked, this, [this](int n) {
    // The clicked button is already checked here, so a refusal has to check the stored one again.
    // That needs no signal blocker, since idClicked comes from clicks and not from setChecked().
    if (model_->setWorkers(n)) return;
    if (auto* button = workers_->button(model_->workers())) button->setChecked(true);
  });
  connect(autoBuild_, &QCheckBox::toggled, this, [this](bool on) {
    if (model_->setAutoBuild(on)) return;
    // Unlike idClicked, toggled also fires on setChecked(), so without the blocker putting the old
    // value back would run this handler again.
    const QSignalBlocker block(autoBuild_);
    autoBuild_->setChecked(model_->autoBuild());
  });

  auto* storage = section(storageTitle_);
  auto* totalRow = new QHBoxLayout;
  totalTitle_ = new QLabel(page);
  total_ = new QLabel(page);
  total_->setObjectName("indexing.total");
  totalRow->addWidget(totalTitle_);
  totalRow->addStretch(1);
  totalRow->addWidget(total_);
  storage->addLayout(totalRow);
  auto* orphanRow = new QHBoxLayout;
  orphans_ = panes::captionLabel({}, page);
  reclaim_ = new QPushButton(page);
  reclaim_->setObjectName("indexing.reclaim");
  orphanRow->addWidget(orphans_, 1);
  orphanRow->addWidget(reclaim_);
  storage->addLayout(orphanRow);
  storageHint_ = panes::captionLabel({}, page);
  storageHint_->setWordWrap(true);
  storage->addWidget(storageHint_);
  connect(reclaim_, &QPushButton::clicked, this, [this] { model_->reclaimOrphans(); });

  auto* perDictionary = section(cardsTitle_);
  cardsHint_ = panes::captionLabel({}, page);
  cardsHint_->setWordWrap(true);
  perDictionary->addWidget(cardsHint_);
  noDictionaries_ = new QLabel(page);
  panes::setTone(*noDictionaries_, panes::Tone::secondary);
  perDictionary->addWidget(noDictionaries_);
  cards_ = new QVBoxLayout;
  cards_->setSpacing(10);
  perDictionary->addLayout(cards_);
  layout->addStretch(1);

  liveRefresh_ = new QTimer(this);
  liveRefresh_->setInterval(1500);
  connect(liveRefresh_, &QTimer::timeout, this, [this] {
    // The timer ends itself on the first tick that finds no active build; followBuilds() starts it
    // again when a later snapshot has one.
    if (model_->snapshot.get()->active.empty()) {
      liveRefresh_->stop();
      return;
    }
    model_->refreshInventory();
  });

  // The interface language follows the reader's, as the other panes do.
  EngineSignal::of(vm->published().uiLocale, this)->bind(this, [this] {
    setInterfaceLocale(session::lookupViewModelOf(session_)->published().uiLocale.get());
  });
  EngineSignal::of(model_->snapshot, this)->bind(this, [this] {
    showStatus();
    followBuilds();
  });
  EngineSignal::of(model_->cards, this)->bind(this, [this] { showCards(); });
  EngineSignal::of(model_->inventory, this)->bind(this, [this] { showStorage(); });
  EngineSignal::of(model_->reclaiming, this)->bind(this, [this] { showStorage(); });
  // Comes after all widgets are made, because it writes to the labels and buttons of each section
  // and also fills the strip, the storage lines and the cards.
  showTexts();
  model_->projectCards();
}

IndexingPaneView::~IndexingPaneView() = default;

QString IndexingPaneView::t(std::string_view key, std::initializer_list<l10n::Argument> arguments) const {
  return panes::text(locale_, key, arguments);
}

// An empty locale means no choice and leaves the language as it is. The model is told before
// showTexts() runs, because that reads the status summary and the cards back from the model.
void IndexingPaneView::setInterfaceLocale(std::string locale) {
  if (locale.empty()) return;
  locale_ = std::move(locale);
  model_->setUiLocale(locale_);
  showTexts();
}

void IndexingPaneView::showTexts() {
  statusTitle_->setText(t("Background indexing"));
  workersTitle_->setText(t("Parallel builds"));
  workersHint_->setText(t("More workers index faster but use more disk and CPU."));
  autoBuild_->setText(t("Auto-build indexes for new dictionaries"));
  autoBuildHint_->setText(t("When a dictionary is added, build and enable all its indexes (body, fuzzy, full-text). "
                            "Existing dictionaries are unaffected."));
  storageTitle_->setText(t("Storage"));
  totalTitle_->setText(t("Total index size"));
  storageHint_->setText(t("Index files live beside the registry. Orphans are leftover indexes no current dictionary "
                          "uses (e.g. after a dictionary was updated in place); reclaiming deletes them."));
  cardsTitle_->setText(t("Per dictionary"));
  cardsHint_->setText(t("Each index type shows its size on disk. Body speeds relaunch; Fuzzy (trigram + phonetic) is "
                        "the near-match index; Full text indexes article bodies (heavy, off by default)."));
  noDictionaries_->setText(t("No dictionaries."));
  {
    // Showing the stored value must not count as a user's choice: toggled would send it to
    // setAutoBuild() again.
    const QSignalBlocker block(autoBuild_);
    autoBuild_->setChecked(model_->autoBuild());
  }
  // button() returns null for a count outside 1 to 3, and then the selection stays as it was.
  if (auto* button = workers_->button(model_->workers())) button->setChecked(true);
  // Child widgets inherit the direction, so a right-to-left language mirrors the page and the
  // strip together.
  setLayoutDirection(QLocale(qs(locale_)).textDirection());
  showStatus();
  showStorage();
  showCards();
}

QString IndexingPaneView::statusText() const {
  const auto line = model_->status().summary;
  return line ? qs(*line) : t("Idle");
}

void IndexingPaneView::showStatus() {
  // Taken before any text or row changes, as the height the strip had when the viewport was last
  // laid out.
  const int stripBefore = strip_->height();
  const indexing_panel::IndexingStatusView status = model_->status();
  status_->setText(status.summary ? qs(*status.summary) : t("Idle"));
  panes::setTone(*status_, status.summary ? panes::Tone::primary : panes::Tone::secondary);
  pause_->setVisible(status.summary.has_value());
  pause_->setText(status.paused ? t("Resume") : t("Pause"));
  std::vector<dict::Uuid> ids;
  for (const auto& row : status.rows) ids.push_back(row.id);
  // The maker needs no id, since the loop below fills new and kept rows alike through setRow(). It
  // must run after keepWidgets(), or at() would throw for a new dictionary.
  keepWidgets(*buildRows_, buildRowWidgets_, ids, [&](const dict::Uuid&) { return new BuildRowWidget(this); });
  for (const auto& row : status.rows) buildRowWidgets_.at(row.id)->setRow(row, locale_);
  // The rows area shows up to three rows; more scroll inside it.
  int rowsHeight = 0;
  // With five rows of 20 pixels and a spacing of 2, the height is 20 + 2 + 20 + 2 + 20 = 64, and
  // the last two rows are reached by scrolling.
  for (std::size_t i = 0; i < std::min<std::size_t>(ids.size(), 3); ++i) {
    rowsHeight += (i > 0 ? buildRows_->spacing() : 0) + buildRowWidgets_.at(ids[i])->sizeHint().height();
  }
  rowsScroll_->setFixedHeight(rowsHeight);
  rowsScroll_->setVisible(!ids.empty());
  // While hidden there is no scroll position on screen to protect, and the strip's height may not
  // have been laid out yet.
  if (!strip_->isVisible()) return;
  // The new layout has not run yet, so the height is predicted. The status label wraps, which can
  // make the strip's height depend on its width. A strip going from 100 to 40 pixels gives the
  // viewport 60 more.
  const int stripAfter = strip_->hasHeightForWidth() ? strip_->heightForWidth(strip_->width()) : strip_->sizeHint().height();
  keepRoomBelow(stripBefore - stripAfter);
}

// Adds blank space under the page when a taller viewport would otherwise reach past the page's end
// and force the scroll bar back. A strip that grew or kept its height needs nothing.
void IndexingPaneView::keepRoomBelow(int viewportGrowth) {
  if (viewportGrowth <= 0) return;
  // What the page lacks below its end for the grown viewport to keep today's scroll position.
  QWidget* page = scroll_->widget();
  // At scroll value 500 with a viewport of 400, a growth of 60 and a page of 900, 60 pixels are
  // lacking. With a page of 1200 the result is -240: enough content lies below and no room is
  // added.
  const int lacking = scroll_->verticalScrollBar()->value() + scroll_->viewport()->height() + viewportGrowth - page->height();
  if (lacking <= 0) return;
  roomBelow_ += lacking;
  const QMargins margins = page_->contentsMargins();
  page_->setContentsMargins(margins.left(), margins.top(), margins.right(), kPageMargin + roomBelow_);
}

// Runs on every change of the scroll value, so the usual case without added room returns at once.
void IndexingPaneView::releaseRoomBelow() {
  if (roomBelow_ == 0) return;
  // Given back once the user scrolled it out of view: the scroll position stays valid.
  QWidget* page = scroll_->widget();
  // The height of the page below the visible part. With a page of 960, 60 of it added room, and a
  // viewport of 460, value 470 leaves 30 below and the room stays; value 440 leaves 60, so it can
  // go, and 440 is still the largest valid value for the remaining 900.
  const int below = page->height() - scroll_->verticalScrollBar()->value() - scroll_->viewport()->height();
  if (below < roomBelow_) return;
  roomBelow_ = 0;
  const QMargins margins = page_->contentsMargins();
  page_->setContentsMargins(margins.left(), margins.top(), margins.right(), kPageMargin);
}

// Handles a null inventory like an empty one: a dash for the total and no orphans, which hides
// their row.
void IndexingPaneView::showStorage() {
  const auto inventory = model_->inventory.get();
  total_->setText(inventory && inventory->totalBytes() > 0 ? panes::byteCount(inventory->totalBytes(), locale_)
                                                           : QStringLiteral("—"));
  const std::int64_t orphanCount = inventory ? static_cast<std::int64_t>(inventory->orphans().size()) : 0;
  const std::int64_t orphanBytes = inventory ? inventory->orphanBytes() : 0;
  orphans_->setText(t("%@ orphaned · %@", {panes::numeral(orphanCount),
                                           orphanBytes > 0 ? panes::byteCount(orphanBytes, locale_).toStdString()
                                                           : std::string("—")}));
  const bool reclaiming = model_->reclaiming.get();
  reclaim_->setText(reclaiming ? t("Reclaiming…") : t("Reclaim"));
  // Disabled while a reclaim runs, so a second click cannot request another.
  reclaim_->setEnabled(!reclaiming);
  orphans_->setVisible(orphanCount > 0);  // the orphans' row only while there are some
  reclaim_->setVisible(orphanCount > 0);
}

void IndexingPaneView::showCards() {
  const auto cards = model_->cards.get();
  noDictionaries_->setVisible(cards.empty());
  // The model keeps each dictionary's cards together, in library order.
  std::vector<dict::Uuid> ids;
  // Only neighbours are compared, so cards A, A, A, B, B give the ids A, B. This relies on the
  // grouping: a dictionary whose cards were split would be listed twice, which keepWidgets() does
  // not allow.
  for (const auto& card : cards) {
    if (ids.empty() || ids.back() != card.dictID) ids.push_back(card.dictID);
  }
  // The callbacks capture only `this` and get the card as an argument, so a kept widget can go on
  // using those it was made with. A card without a type does nothing in any of them.
  IndexCardWidget::Actions actions{
      [this](const IndexCard& card) {
        if (card.type) model_->build(card.dictID, *card.type);
      },
      [this](const IndexCard& card) { removeIndex(card); },
      [this](const IndexCard& card, bool on) {
        if (card.type) model_->setEnabled(card.dictID, *card.type, on);
      }};
  keepWidgets(*cards_, dictionaryWidgets_, ids,
              [&](const dict::Uuid& id) { return new DictionaryCardsWidget(id, actions, this); });
  // Each pass takes one dictionary's run of cards, from `first` up to the first card with another
  // id, and goes on from there. The span points into the local `cards`, so it is valid only while
  // this function runs.
  for (auto first = cards.begin(); first != cards.end();) {
    auto last = std::find_if(first, cards.end(), [&](const IndexCard& card) { return card.dictID != first->dictID; });
    dictionaryWidgets_.at(first->dictID)
        ->setCards(std::span<const IndexCard>(&*first, static_cast<std::size_t>(last - first)),
                   model_->totalBytes(first->dictID), locale_);
    first = last;
  }
}

// Removal takes two steps: requestRemoval() leaves its request in pendingRemoval, and the answer
// to the question below either confirms or clears it. If no request is pending after the first
// step, nothing is asked.
void IndexingPaneView::removeIndex(const IndexCard& card) {
  if (!card.type) return;
  model_->requestRemoval(card.dictID, card.dictTitle, *card.type);
  const auto pending = model_->pendingRemoval.get();
  if (!pending) return;
  // The dictionary's title as every title is shown (it may run the other way or hold a line feed),
  // its "&" shown as itself.
  const std::string dictTitle = visibleForeignText(card.dictTitle);
  const QString title = t("Remove the %@ index for “%@”?", {card.title, dictTitle});
  QStringList actions;
  // The order of the actions matters, because the answer is an index into them. Alone, index 0
  // removes this dictionary's index; with sharers, 0 means all of them and 1 only this one. The
  // count includes this dictionary, so two sharers read as 3.
  if (pending->sharerTitles.empty()) {
    actions << t("Remove %@ Index", {card.title});
  } else {
    actions << t("Remove for All %@ Dictionaries", {panes::numeral(static_cast<std::int64_t>(pending->sharerTitles.size() + 1))})
            << t("Remove for “%@” Only", {dictTitle});
  }
  const QString message = qs(model_->removalMessage(*pending));
  // A chooser that was set replaces the dialog; both answer with an action's index, or a negative
  // number for Cancel.
  const int chosen = chooser_ ? chooser_(this, title, message, actions)
                              : chooseDestructiveAction(this, title, message, actions, t("Cancel"));
  if (chosen < 0) {
    // Cancel has to clear the request, or it would stay pending in the model after the question is
    // gone.
    model_->pendingRemoval.set(std::nullopt);
    return;
  }
  // With sharers the first action removes the shared files for all of them.
  model_->confirmRemoval(!pending->sharerTitles.empty() && chosen == 0);
}

void IndexingPaneView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer does not run while the view is hidden, so the sizes are brought up to date once on
  // showing, whether or not a build runs.
  model_->refreshInventory();
  followBuilds();
}

void IndexingPaneView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  liveRefresh_->stop();
}

// Called for each snapshot and on showing. An active timer is left alone because start() would
// begin its interval anew: with snapshots every 500 ms, the 1500 ms tick would never come. A
// hidden view starts nothing, and showEvent() makes up for it.
void IndexingPaneView::followBuilds() {
  if (isVisible() && !model_->snapshot.get()->active.empty() && !liveRefresh_->isActive()) liveRefresh_->start();
}

}  // namespace tarnwick::ui
