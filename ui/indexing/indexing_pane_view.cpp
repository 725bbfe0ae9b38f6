#include "ui/indexing/indexing_pane_view.h"

#include "ui/qt_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "reader/indexing_status.h"
#include "session/reader_composition.h"
#include "session/reader_session.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {
namespace {

using indexing_panel::IndexCard;
using indexing_panel::IndexCardState;

int defaultChooser(QWidget* parent, const QString& title, const QString& message, const QStringList& actions) {
  QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, parent);
  box.setWindowModality(Qt::WindowModal);
  setForeignMessage(box, title, message);
  std::vector<QAbstractButton*> buttons;
  for (const QString& action : actions) buttons.push_back(box.addButton(action, QMessageBox::DestructiveRole));
  box.addButton(QMessageBox::Cancel);
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

IndexingPaneView::IndexingPaneView(std::shared_ptr<session::ReaderSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
  setObjectName("indexing.pane");
  const auto vm = session::lookupViewModelOf(session_);
  model_ = indexing_panel::IndexingSettingsModel::make(
      vm->uiExecutor(), vm->taskPool(),
      {session_->index(), session_->indexing(), session_->indexingPolicy(), session_->indexingStatus(), vm->defaults()});
  locale_ = vm->published().uiLocale.get();
  model_->setUiLocale(locale_);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);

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
  auto* statusRow = new QHBoxLayout;
  status_ = new QLabel(page);
  status_->setObjectName("indexing.status");
  pause_ = new QPushButton(page);
  pause_->setObjectName("indexing.pause");
  statusRow->addWidget(status_, 1);
  statusRow->addWidget(pause_);
  background->addLayout(statusRow);
  auto* workersRow = new QHBoxLayout;
  workersTitle_ = new QLabel(page);
  workersRow->addWidget(workersTitle_);
  workersRow->addStretch(1);
  workers_ = new QButtonGroup(page);
  for (int n = 1; n <= 3; ++n) {
    auto* button = new QPushButton(QString::number(n), page);
    button->setCheckable(true);
    button->setFixedWidth(36);
    workers_->addButton(button, n);
    workersRow->addWidget(button);
  }
  background->addLayout(workersRow);
  workersHint_ = panes::captionLabel({}, page);
  background->addWidget(workersHint_);
  autoBuild_ = new QCheckBox(page);
  autoBuild_->setObjectName("indexing.autoBuild");
  background->addWidget(autoBuild_);
  autoBuildHint_ = panes::captionLabel({}, page);
  autoBuildHint_->setWordWrap(true);
  background->addWidget(autoBuildHint_);
  connect(pause_, &QPushButton::clicked, this, [this] {
    model_->isPaused() ? model_->resume() : model_->pause();
  });
  // A choice the store cannot write springs back to the stored one.
  connect(workers_, &QButtonGroup::idClicked, this, [this](int n) {
    if (model_->setWorkers(n)) return;
    if (auto* button = workers_->button(model_->workers())) button->setChecked(true);
  });
  connect(autoBuild_, &QCheckBox::toggled, this, [this](bool on) {
    if (model_->setAutoBuild(on)) return;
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
    if (model_->snapshot.get()->active.empty()) {
      liveRefresh_->stop();
      return;
    }
    model_->refreshInventory();
  });

  EngineSignal::of(model_->snapshot, this)->bind(this, [this] {
    showStatus();
    followBuilds();
  });
  EngineSignal::of(model_->cards, this)->bind(this, [this] { showCards(); });
  EngineSignal::of(model_->inventory, this)->bind(this, [this] { showStorage(); });
  EngineSignal::of(model_->reclaiming, this)->bind(this, [this] { showStorage(); });
  showTexts();
  model_->projectCards();
}

IndexingPaneView::~IndexingPaneView() = default;

QString IndexingPaneView::t(std::string_view key, std::initializer_list<l10n::Argument> arguments) const {
  return panes::text(locale_, key, arguments);
}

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
    const QSignalBlocker block(autoBuild_);
    autoBuild_->setChecked(model_->autoBuild());
  }
  if (auto* button = workers_->button(model_->workers())) button->setChecked(true);
  setLayoutDirection(QLocale(qs(locale_)).textDirection());
  showStatus();
  showStorage();
  showCards();
}

QString IndexingPaneView::statusText() const {
  const auto line = model_->snapshot.get()->summaryIn(locale_);
  return line ? qs(*line) : t("Idle");
}

void IndexingPaneView::showStatus() {
  status_->setText(statusText());
  pause_->setText(model_->isPaused() ? t("Resume") : t("Pause"));
}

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
  reclaim_->setEnabled(!reclaiming && orphanCount > 0);
}

QString IndexingPaneView::cardStateText(const IndexCard& card) const {
  switch (card.state) {
    case IndexCardState::notApplicable: return t("N/A — built-in index");
    case IndexCardState::noFile: return QStringLiteral("—");
    case IndexCardState::building: {
      const bool running = card.type && session_->indexing()->isBuilding(card.dictID, *card.type);
      return running ? QString::number(card.percent) + QStringLiteral("%") : t("Queued");
    }
    case IndexCardState::enabled: return QStringLiteral("✓");
    case IndexCardState::disabled: return QStringLiteral("○");
    case IndexCardState::failed: return t("Build failed");
  }
  return {};
}

void IndexingPaneView::showCards() {
  panes::clearLayout(*cards_);
  const auto cards = model_->cards.get();
  noDictionaries_->setVisible(cards.empty());
  for (std::size_t i = 0; i + 2 < cards.size() || i < cards.size(); i += 3) {
    auto* group = new QWidget;
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = foreignLabel(qs(cards[i].dictTitle), group);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (std::size_t j = i; j < std::min(i + 3, cards.size()); ++j) row->addWidget(makeCard(cards[j]), 1);
    column->addLayout(row);
    cards_->addWidget(group);
  }
}

QWidget* IndexingPaneView::makeCard(const IndexCard& card) {
  auto* frame = new QFrame;
  frame->setObjectName("indexing.card");
  frame->setProperty("cardId", qs(card.id));
  frame->setProperty("cardState", qs(std::string(indexing_panel::rawValue(card.state))));
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setToolTip(qs(card.help));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(3);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(frame);
  icon->setPixmap(ReaderSymbols::icon(qs(card.symbol), SymbolTone::secondary).pixmap(14, 14));
  auto* title = new QLabel(qs(card.title), frame);
  auto* state = panes::captionLabel(cardStateText(card), frame);
  state->setObjectName("indexing.cardState");
  head->addWidget(icon);
  head->addWidget(title, 1);
  head->addWidget(state);
  layout->addLayout(head);
  if (card.state == IndexCardState::building) {
    auto* progress = new QProgressBar(frame);
    progress->setRange(0, 100);
    progress->setValue(card.percent);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    layout->addWidget(progress);
  }
  QStringList sizes;
  for (const auto& size : card.subSizes) {
    const QString bytes = size.bytes >= 1 ? panes::byteCount(size.bytes, locale_) : QStringLiteral("—");
    sizes << (size.label ? t(*size.label) + QStringLiteral(" ") + bytes : bytes);
  }
  if (card.state != IndexCardState::notApplicable) layout->addWidget(panes::captionLabel(sizes.join(" · "), frame, panes::Tone::tertiary, true));
  if (card.path) {
    auto* path = panes::captionLabel({}, frame, panes::Tone::tertiary, true);
    setElidedForeignText(*path, qs(*card.path), Qt::ElideMiddle, 180);
    layout->addWidget(path);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  const auto button = [&](const QString& label, const char* name, std::function<void()> action) {
    auto* b = new QPushButton(label, frame);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, std::move(action));
    actions->addWidget(b);
  };
  if (card.type) {
    const auto id = card.dictID;
    const auto type = *card.type;
    switch (card.state) {
      case IndexCardState::noFile: button(t("Build"), "indexing.build", [this, id, type] { model_->build(id, type); }); break;
      case IndexCardState::failed: button(t("Retry"), "indexing.build", [this, id, type] { model_->build(id, type); }); break;
      case IndexCardState::enabled:
        button(t("Disable"), "indexing.disable", [this, id, type] { model_->setEnabled(id, type, false); });
        button(t("Remove"), "indexing.remove", [this, card] { removeIndex(card); });
        break;
      case IndexCardState::disabled:
        button(t("Enable"), "indexing.enable", [this, id, type] { model_->setEnabled(id, type, true); });
        button(t("Remove"), "indexing.remove", [this, card] { removeIndex(card); });
        break;
      default: break;
    }
  }
  layout->addLayout(actions);
  return frame;
}

void IndexingPaneView::removeIndex(const IndexCard& card) {
  if (!card.type) return;
  model_->requestRemoval(card.dictID, card.dictTitle, *card.type);
  const auto pending = model_->pendingRemoval.get();
  if (!pending) return;
  const QString title = t("Remove the %@ index for “%@”?", {card.title, card.dictTitle});
  QStringList actions;
  if (pending->sharerTitles.empty()) {
    actions << t("Remove %@ Index", {card.title});
  } else {
    actions << t("Remove for All %@ Dictionaries", {panes::numeral(static_cast<std::int64_t>(pending->sharerTitles.size() + 1))})
            << t("Remove for “%@” Only", {card.dictTitle});
  }
  const int chosen = (chooser_ ? chooser_ : defaultChooser)(this, title, qs(model_->removalMessage(*pending)), actions);
  if (chosen < 0) {
    model_->pendingRemoval.set(std::nullopt);
    return;
  }
  // With sharers the first action removes the shared files for all of them.
  model_->confirmRemoval(!pending->sharerTitles.empty() && chosen == 0);
}

void IndexingPaneView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->refreshInventory();
  followBuilds();
}

void IndexingPaneView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  liveRefresh_->stop();
}

void IndexingPaneView::followBuilds() {
  if (isVisible() && !model_->snapshot.get()->active.empty() && !liveRefresh_->isActive()) liveRefresh_->start();
}

}  // namespace tarnwick::ui
