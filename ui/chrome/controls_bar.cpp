/*
 * Builds the row of article controls and keeps it in step with the view model, the stored zoom and
 * the indexing status. The constructor creates the widgets and then connects each source of change
 * to one of the show functions, which read the current values afresh instead of taking them from
 * the signal. User actions go the other way, into the view model or the indexing object. Indexing
 * is optional and arrives later through setIndexingStatus(), so code that uses it checks for null.
 */
#include "ui/chrome/controls_bar.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QShortcut>
#include <QToolButton>

#include <cmath>

#include "article/article_zoom.h"
#include "lookup/lookup_view_model.h"
#include "reader/indexing_status.h"
#include "settings/user_settings.h"
#include "ui/chrome/chrome_support.h"
#include "ui/chrome/dictionary_ribbon.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_button_style.h"
#include "ui/reader/reader_controls.h"
#include "ui/foreign_text.h"

namespace tarnwick::ui::chrome {

namespace {


// Auto-raise draws the button flat until the pointer is over it. The parent owns the button.
QToolButton* makeButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoRaise(true);
  return button;
}

// NativeText spells the key as the platform shows it to users, which suits the tooltips.
QString keyName(const QKeySequence& key) { return key.toString(QKeySequence::NativeText); }

}  // namespace

// `vm` must not be null: it is used here and in the show functions without a check. `defaults` and
// `onOpenFind` may be empty. The widgets are all made before the first connection, because the
// show functions use them unchecked.
ControlsBar::ControlsBar(std::shared_ptr<lookup::LookupViewModel> vm, std::shared_ptr<settings::SettingsStore> defaults,
                         std::function<void()> onOpenFind, QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)), defaults_(std::move(defaults)), onOpenFind_(std::move(onOpenFind)) {
  setObjectName(QStringLiteral("controls"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);

  group_ = makeButton(this, "controls.group");
  // A click opens the menu directly, as the button has no action of its own.
  group_->setPopupMode(QToolButton::InstantPopup);
  group_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // This one menu stays for the life of the button; showLibrary() empties and refills it.
  group_->setMenu(new QMenu(group_));
  row->addWidget(group_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::VLine);
  divider->setFixedHeight(16);
  divider_ = divider;
  row->addWidget(divider_);
  ribbon_ = new DictionaryRibbon(vm_, this);
  row->addWidget(ribbon_, 1);
  // Has the same stretch as the ribbon and is shown in its place when there are no dictionaries,
  // so the buttons after it stay at the trailing end.
  spacer_ = new QWidget(this);
  spacer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addWidget(spacer_, 1);

  busy_ = new QProgressBar(this);
  // An empty range makes the bar show activity without a percentage.
  static_cast<QProgressBar*>(busy_)->setRange(0, 0);
  busy_->setFixedSize(28, 8);
  busy_->setObjectName(QStringLiteral("controls.busy"));
  row->addWidget(busy_);
  indexingText_ = new QLabel(this);
  indexingText_->setObjectName(QStringLiteral("controls.indexing"));
  row->addWidget(indexingText_);
  pause_ = new QToolButton(this);
  pause_->setObjectName(QStringLiteral("controls.pause"));
  row->addWidget(pause_);
  connect(pause_, &QToolButton::clicked, this, [this] {
    if (!indexing_) return;
    // The state is read at the moment of the click, not taken from the button's text, which may
    // lag behind because updates are queued.
    if (indexing_->snapshot().isPaused) {
      indexing_->indexing().resume();
    } else {
      indexing_->indexing().pause();
    }
  });

  auto* navigation = new QHBoxLayout;
  navigation->setSpacing(2);
  back_ = makeButton(this, "controls.back");
  forward_ = makeButton(this, "controls.forward");
  navigation->addWidget(back_);
  navigation->addWidget(forward_);
  row->addLayout(navigation);

  auto* zoom = new QHBoxLayout;
  zoom->setSpacing(2);
  zoomOut_ = makeButton(this, "controls.zoom-out");
  zoomActual_ = makeButton(this, "controls.zoom-actual");
  // The minimum width and the fixed-pitch font keep the neighbouring buttons from shifting much as
  // the percentage changes.
  zoomActual_->setMinimumWidth(38);
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Scaled from the bar's own font: 10 pt gives 8.5 pt.
  digits.setPointSizeF(font().pointSizeF() * 0.85);
  zoomActual_->setFont(digits);
  zoomIn_ = makeButton(this, "controls.zoom-in");
  zoom->addWidget(zoomOut_);
  zoom->addWidget(zoomActual_);
  zoom->addWidget(zoomIn_);
  row->addLayout(zoom);

  find_ = makeButton(this, "controls.find");
  row->addWidget(find_);

  connect(zoomOut_, &QToolButton::clicked, this, [this] { zoomOut(); });
  connect(zoomActual_, &QToolButton::clicked, this, [this] { actualSize(); });
  connect(zoomIn_, &QToolButton::clicked, this, [this] { zoomIn(); });
  connect(back_, &QToolButton::clicked, this, [this] { vm_->goBack(); });
  connect(forward_, &QToolButton::clicked, this, [this] { vm_->goForward(); });
  connect(find_, &QToolButton::clicked, this, [this] {
    if (onOpenFind_) onOpenFind_();
  });

  if (defaults_) {
    zoomWatch_ = defaults_->observe(std::string(settings::UserSettings::articleZoom.key()), [this](const std::string&, const auto&) {
      // Queued, so the display is updated after the store's notification has returned and on this
      // widget's thread. Qt drops the call if the bar is destroyed first.
      QMetaObject::invokeMethod(this, [this] { showZoom(); }, Qt::QueuedConnection);
    });
  }
  auto& published = vm_->published();
  EngineSignal::of(published.uiLocale, this)->bind(this, [this] { showTexts(); });
  // All five feed showLibrary(), which redraws the group menu, the ribbon's visibility and the
  // Find button together; the selected entry is among them because Find depends on it.
  for (EngineSignal* signal : {EngineSignal::of(published.loadedSources, this), EngineSignal::of(published.groups, this),
                               EngineSignal::of(published.groupSelection, this),
                               EngineSignal::of(published.selectedEntryID, this),
                               EngineSignal::of(published.searchState, this)}) {
    connect(signal, &EngineSignal::changed, this, [this] { showLibrary(); });
  }
  // The look-up state goes to showIndexing() because one busy bar serves both look-ups and
  // indexing.
  connect(EngineSignal::of(published.state, this), &EngineSignal::changed, this, [this] { showIndexing(); });
  EngineSignal::of(published.navigationHistory, this)->bind(this, [this] { showNavigation(); });
  // Boxed in the playful icon style.
  for (QToolButton* button : {back_, forward_, zoomOut_, zoomActual_, zoomIn_, find_, pause_}) markControlButton(*button);
  showLibrary();
  showZoom();
  showIndexing();
}

ControlsBar::~ControlsBar() {
  // Ends the store's calls into this object before its members go.
  zoomWatch_.cancel();
  // Only stop listening: redrawing the ribbon here would make chip widgets inside a window that
  // is being torn down (a crash when its list of dictionaries had changed meanwhile).
  if (indexing_ && indexingToken_ >= 0) indexing_->stopObserving(indexingToken_);
}

// Swaps the status being watched; null detaches the bar from indexing.
void ControlsBar::setIndexingStatus(std::shared_ptr<reader::IndexingStatus> status) {
  // The token belongs to the old status, so it must be handed back before the pointer is replaced.
  // A token of -1 means that nothing is observed.
  if (indexing_ && indexingToken_ >= 0) indexing_->stopObserving(indexingToken_);
  indexing_ = std::move(status);
  indexingToken_ = -1;
  if (indexing_) {
    // Observers hear of a snapshot before it is stored: show it once the call is over.
    indexingToken_ = indexing_->observe([this](const auto&) {
      QMetaObject::invokeMethod(this, [this] { showIndexing(); }, Qt::QueuedConnection);
    });
    // The ribbon's functions hold the status weakly, so they do not keep it alive. Once it is gone
    // they answer "not indexing" and "no fraction".
    std::weak_ptr<reader::IndexingStatus> weak = indexing_;
    ribbon_->setIndexing([weak](const dict::Uuid& id) { auto s = weak.lock(); return s && s->isIndexing(id); },
                         [weak](const dict::Uuid& id) -> std::optional<double> {
                           auto s = weak.lock();
                           return s ? s->fraction(id) : std::nullopt;
                         });
  } else {
    ribbon_->setIndexing({}, {});
  }
  showIndexing();
}

// Shows the indexing summary with its Pause or Resume button, or hides both when there is no
// summary.
void ControlsBar::showIndexing() {
  const std::string locale = localeOf(vm_->published().uiLocale);
  std::optional<std::string> summary;
  bool paused = false;
  if (indexing_) {
    summary = indexing_->snapshot().summaryIn(locale);
    paused = indexing_->snapshot().isPaused;
  }
  const auto state = vm_->published().state.get();
  const bool busyLookUp = std::holds_alternative<lookup::Bootstrapping>(state) || std::holds_alternative<lookup::Searching>(state);
  indexingText_->setVisible(summary.has_value());
  pause_->setVisible(summary.has_value());
  // Indexing comes before look-ups: with a summary, the bar shows unless indexing is paused, even
  // if a search is running. Without one, it shows while the look-up is bootstrapping or searching.
  busy_->setVisible(summary ? !paused : busyLookUp);
  if (summary) {
    indexingText_->setText(QString::fromStdString(*summary));
    // A changed copy of the bar's palette, so that the label alone is dimmed.
    QPalette secondary = palette();
    secondary.setColor(QPalette::WindowText, secondaryText(palette()));
    indexingText_->setPalette(secondary);
    pause_->setText(text(paused ? "Resume" : "Pause", locale));
  }
  ribbon_->scheduleRefresh();
}

double ControlsBar::storedZoom() const {
  // The stored number itself (finite: the setting reads a non-finite value as its default).
  const double stored = settings::UserSettings::articleZoom.value(vm_->defaults().get());
  // A second guard: NaN or infinity would otherwise reach the zoom steps and the enabled states.
  return std::isfinite(stored) ? stored : 1.0;
}

// The common way out for the zoom commands. It calls showZoom() itself because the store is not
// watched when `defaults` was null; when it is watched, the queued update may run showZoom() once
// more.
void ControlsBar::writeZoom(double value) {
  vm_->setArticleZoom(value);
  showZoom();
}

void ControlsBar::zoomIn() {
  // The limit is checked here as well as on the button, because the keyboard shortcut calls this
  // even while the button is disabled. The step starts from the stored zoom, not the one shown.
  if (article::zoomCommandStates(storedZoom()).zoomIn) writeZoom(article::zoomedIn(storedZoom()));
}

void ControlsBar::zoomOut() {
  if (article::zoomCommandStates(storedZoom()).zoomOut) writeZoom(article::zoomedOut(storedZoom()));
}

void ControlsBar::actualSize() { writeZoom(settings::UserSettings::articleZoom.defaultValue()); }

// Call this once per window: Qt treats the same key on two shortcuts of one window as ambiguous
// and activates neither. The window owns the shortcuts, while the connections end with the bar.
void ControlsBar::installShortcuts(QWidget* window) {
  auto* in = new QShortcut(window);
  // On many keyboards plus is Shift with the equals key, so both are bound and zooming in works
  // without Shift.
  in->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
  connect(in, &QShortcut::activated, this, [this] { zoomIn(); });
  auto* out = new QShortcut(window);
  out->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Minus)});
  connect(out, &QShortcut::activated, this, [this] { zoomOut(); });
  auto* actual = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), window);
  connect(actual, &QShortcut::activated, this, [this] { actualSize(); });
  auto* back = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), window);
  connect(back, &QShortcut::activated, this, [this] { vm_->goBack(); });
  auto* forward = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), window);
  connect(forward, &QShortcut::activated, this, [this] { vm_->goForward(); });
}

void ControlsBar::showTexts() {
  const std::string locale = localeOf(vm_->published().uiLocale);
  // The child widgets inherit the direction, so the whole row is mirrored for a right-to-left
  // language.
  setLayoutDirection(writesRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
  setButtonSymbol(*zoomOut_, "minus.magnifyingglass", SymbolTone::teal);
  setButtonSymbol(*zoomIn_, "plus.magnifyingglass", SymbolTone::teal);
  setButtonSymbol(*find_, "magnifyingglass", SymbolTone::teal);
  // Back points to the leading side (the symbol turns round right to left by itself).
  setButtonSymbol(*back_, "chevron.backward");
  setButtonSymbol(*forward_, "chevron.forward");
  // The key name takes the place of %@ in the translated text.
  zoomOut_->setToolTip(text("Zoom out (%@)", locale, {keyName(QKeySequence(Qt::CTRL | Qt::Key_Minus)).toStdString()}));
  zoomActual_->setToolTip(text("Actual size (%@)", locale, {keyName(QKeySequence(Qt::CTRL | Qt::Key_0)).toStdString()}));
  zoomIn_->setToolTip(text("Zoom in (%@)", locale, {keyName(QKeySequence(Qt::CTRL | Qt::Key_Plus)).toStdString()}));
  find_->setToolTip(text("Find in article (%@)", locale, {keyName(QKeySequence::Find).toStdString()}));
  back_->setToolTip(text("Back (%@)", locale, {keyName(QKeySequence(Qt::ALT | Qt::Key_Left)).toStdString()}));
  forward_->setToolTip(text("Forward (%@)", locale, {keyName(QKeySequence(Qt::ALT | Qt::Key_Right)).toStdString()}));
  group_->setToolTip(text("Active dictionary group — scopes search and the ribbon", locale));
  // These buttons show just a symbol, so a screen reader needs the tooltip as their name. The
  // group and percentage buttons are left out, as they carry text.
  for (QToolButton* b : {zoomOut_, zoomIn_, find_, back_, forward_}) b->setAccessibleName(b->toolTip());
  showLibrary();
  // The indexing summary and the Pause button's text depend on the locale too.
  showIndexing();
}

void ControlsBar::showZoom() {
  const double shown = vm_->articleZoom();
  const double stored = storedZoom();
  // Rounded before the conversion, which would cut off the fraction: 1.15 * 100 is
  // 114.99999999999999 in a double and must read 115%.
  zoomActual_->setText(QString::number(static_cast<long long>(std::round(shown * 100))) + QStringLiteral("%"));
  // The enabled states follow the stored zoom, as the commands do, while the text and zoomChanged
  // give the view model's zoom.
  const article::ZoomCommandStates states = article::zoomCommandStates(stored);
  zoomOut_->setEnabled(states.zoomOut);
  zoomIn_->setEnabled(states.zoomIn);
  zoomActual_->setEnabled(states.actualSize);
  // Sent at each refresh, also when the value is the same as before.
  Q_EMIT zoomChanged(shown);
}

// Sets visibility, menu and Find from the current values, so it can be called at any time and in
// any order with the other show functions.
void ControlsBar::showLibrary() {
  const auto& published = vm_->published();
  const bool hasLibrary = !published.loadedSources.get()->empty();
  // Groups without a loaded dictionary do not count, so the selector and its divider stay hidden
  // then.
  const bool hasGroups = hasLibrary && !published.groups.get().empty();
  group_->setVisible(hasGroups);
  divider_->setVisible(hasGroups);
  ribbon_->setVisible(hasLibrary);
  spacer_->setVisible(!hasLibrary);
  if (hasGroups) {
    group_->setText(foreignButtonText(visibleForeignText(QString::fromStdString(vm_->activeGroupName()))));
    QMenu* menu = group_->menu();
    // Clearing deletes the old actions, which the menu owns, and their connections with them, so
    // repeated refreshes do not pile up handlers.
    menu->clear();
    const auto selection = published.groupSelection.get();
    for (const auto& item : vm_->groupSelectorItems()) {
      // A group named Latin with 3 dictionaries reads "Latin  (3)".
      QAction* action = menu->addAction(foreignButtonText(visibleForeignText(QString::fromStdString(item.name))) + QStringLiteral("  (") +
                                        QString::number(item.count) + QStringLiteral(")"));
      action->setCheckable(true);
      action->setChecked(item.id == selection);
      // Copied, because the handler runs long after the loop's item is gone.
      const auto id = item.id;
      connect(action, &QAction::triggered, this, [this, id] { vm_->setActiveGroup(id); });
    }
    setButtonSymbol(*group_, "square.stack.3d.up", SymbolTone::purple);
    group_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
  // Outside the group branch, since Find depends on a selected entry alone.
  find_->setEnabled(static_cast<bool>(vm_->selectedEntry()));
}

void ControlsBar::showNavigation() {
  const auto history = vm_->published().navigationHistory.get();
  back_->setEnabled(history.canGoBack());
  forward_->setEnabled(history.canGoForward());
}

void ControlsBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) {
    // Sets the group button's symbol again under the new palette.
    showLibrary();
  }
}

}  // namespace tarnwick::ui::chrome
