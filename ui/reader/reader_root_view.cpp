/*
 * Builds one window's reading surface and wires it to the view model it shares with its children.
 * User input comes in through QActions, link signals and the search field and goes out as calls on
 * the view model or the find model; published values come back through EngineSignal bindings that
 * refresh the footer, the command states and the link menu. The constructor's order matters: the
 * panes, panel and actions have to exist before the chrome is placed, and the chrome before the
 * first refresh. The divider's width takes its own path, marked dirty while it moves and written
 * once afterwards.
 */
#include "ui/reader/reader_root_view.h"

#include "session/reader_coordinator.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "article/article_zoom.h"
#include "dict/dictionary_format.h"
#include "find/article_find_model.h"
#include "lookup/lookup_view_model.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"
#include "ui/chrome/controls_bar.h"
#include "ui/chrome/find_bar.h"
#include "ui/chrome/link_picker_presenter.h"
#include "ui/engine_signal.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/controls_background.h"
#include "ui/reader/icon_style.h"
#include "ui/reader/last_pointer.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"
#include "ui/reader/result_list.h"
#include "ui/reader/root_view_reactions.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_pane.h"
#include "ui/reader/sliding_panel.h"
#include "ui/reader/type_to_search.h"
#include "ui/reduce_motion.h"
#include "ui/setting_write_notice.h"

namespace tarnwick::ui {

namespace {

// The same key is read in the constructor and written by storeLeftWidth(), so renaming it would
// make widths already stored be missed and the pane start at 260 again.
constexpr const char* kLeftWidthKey = "Pewterbook.RootSplit.leftWidth";

// One row for each command. The label is the untranslated text that retranslate() looks up again
// for every language, the symbol is a ReaderSymbols name, and the first key is the one shown in
// the tooltip.
struct CommandEntry {
  ReaderRootView::Command command;
  const char* label;
  const char* symbol;
  QList<QKeySequence> keys;
};

// The order of the rows is the order commandActions() returns. Each Command value needs a row
// here, because callers of action() use its result without a null check.
QList<CommandEntry> commandTable() {
  using C = ReaderRootView::Command;
  return {
      {C::find, "Find in article", "text.magnifyingglass", {QKeySequence(QKeySequence::Find)}},
      {C::findNext, "Find Next", "chevron.down", {QKeySequence(Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::Key_G)}},
      {C::findPrevious, "Find Previous", "chevron.up",
       {QKeySequence(Qt::SHIFT | Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)}},
      {C::back, "Back", "chevron.backward", {QKeySequence(Qt::ALT | Qt::Key_Left)}},
      {C::forward, "Forward", "chevron.forward", {QKeySequence(Qt::ALT | Qt::Key_Right)}},
      {C::zoomIn, "Zoom In", "plus.magnifyingglass",
       {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)}},
      {C::zoomOut, "Zoom Out", "minus.magnifyingglass", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}},
      {C::actualSize, "Actual Size", "magnifyingglass", {QKeySequence(Qt::CTRL | Qt::Key_0)}},
  };
}

}  // namespace

// The view model must not be null. The parameter is moved into vm_ first, so the find model and
// everything below read vm_; this relies on vm_ being declared before findModel_ in the class.
ReaderRootView::ReaderRootView(std::shared_ptr<lookup::LookupViewModel> vm, const reader::ReaderInterop* interop,
                               QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)), findModel_(std::make_unique<find::ArticleFindModel>(vm_->uiExecutor())) {
  setObjectName("reader.root-view");
  setMinimumSize(900, 560);
  connect(&IconStyle::shared(), &IconStyle::changed, this, [this] { Q_EMIT iconStyleChanged(iconStyle()); });
  pointer_ = new LastPointer(this);  // where link popovers anchor

  panel_ = new SlidingPanel(this);
  panelContent_ = new ControlsBackground();
  panelLayout_ = new QVBoxLayout(panelContent_);
  panelLayout_->setContentsMargins(12, 8, 12, 8);
  panelLayout_->setSpacing(4);
  panel_->setContent(panelContent_);
  panel_->setCollapsed(true, true);  // empty until the chrome is set

  split_ = new QSplitter(Qt::Horizontal, this);
  split_->setObjectName("reader.split");
  split_->setLayoutDirection(Qt::LeftToRight);  // the search pane stays on the left
  split_->setHandleWidth(6);
  split_->setChildrenCollapsible(false);
  search_ = new SearchPane(vm_, split_);
  search_->setLayoutDirection(layoutDirection());  // the pane itself mirrors
  article_ = new ArticlePane(vm_, findModel_.get(), interop, split_);
  // Opening an article from the list moves the keyboard focus on to the article.
  connect(search_->resultList(), &ResultList::articleOpened, article_, &ArticlePane::focusArticle);
  article_->setMinimumWidth(320);
  split_->addWidget(search_);
  split_->addWidget(article_);
  // Stretch 0 against 1 gives the extra width of a growing window to the article, while the search
  // pane keeps the width the user chose.
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  int left = 260;
  if (const auto store = vm_->defaults()) {
    // A stored width counts only from 200 to 2000. A missing number, or one outside that range
    // such as 50, leaves the default of 260.
    if (const auto stored = store->number(kLeftWidthKey); stored && *stored >= 200 && *stored <= 2000) {
      left = static_cast<int>(*stored);
    }
  }
  split_->setSizes({left, 900 - left});
  // A drag moves the divider many times; only its end writes the width (the release of the
  // handle, or the view going away in the middle of one).
  connect(split_, &QSplitter::splitterMoved, this, [this] { leftWidthMoved_ = true; });
  // Handle 1 is the divider between the two panes (a QSplitter keeps handle 0 hidden), and it
  // exists only once both panes have been added.
  split_->handle(1)->installEventFilter(this);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  footer_ = new QLabel(this);
  footer_->setObjectName("reader.footer");
  footer_->setForegroundRole(QPalette::PlaceholderText);
  QFont caption = font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  footer_->setFont(caption);
  auto* footerRow = new QHBoxLayout();
  footerRow->setContentsMargins(12, 6, 12, 6);
  // The notice asks for the language each time it needs it. The weak pointer keeps this callback
  // from holding the view model alive; once the model is gone the language is an empty string.
  writeNotice_ = new SettingWriteNotice([vm = std::weak_ptr<lookup::LookupViewModel>(vm_)] {
    const auto model = vm.lock();
    return model ? model->published().uiLocale.get() : std::string();
  }, this);
  writeNotice_->setFont(caption);
  writeNotice_->setWordWrap(false);
  writeNotice_->watch(vm_->defaults());
  footerRow->addWidget(writeNotice_);
  footerRow->addStretch(1);
  footerRow->addWidget(footer_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel_);
  layout->addWidget(split_, 1);
  layout->addWidget(line);
  layout->addLayout(footerRow);

  for (const CommandEntry& entry : commandTable()) {
    auto* action = new QAction(this);
    // The command's number travels in the action's data, which is how action() finds it again.
    action->setData(static_cast<int>(entry.command));
    action->setShortcuts(entry.keys);
    // The keys work wherever the focus is in this window. Together with addAction() below, that
    // holds even when no menu carries the action.
    action->setShortcutContext(Qt::WindowShortcut);
    // Symbol and label stay on the action as properties, so retranslate() can rebuild text,
    // tooltip and icon without the table.
    action->setProperty("readerSymbol", QString::fromLatin1(entry.symbol));
    action->setProperty("readerLabel", QString::fromLatin1(entry.label));
    addAction(action);
    actions_ << action;
  }
  connect(action(Command::find), &QAction::triggered, this, [this] { openFind(); });
  connect(action(Command::findNext), &QAction::triggered, this, [this] {
    // The find model steps first, so a receiver of the signal already sees the new match position.
    findModel_->next();
    Q_EMIT findNextRequested();
  });
  connect(action(Command::findPrevious), &QAction::triggered, this, [this] {
    findModel_->previous();
    Q_EMIT findPreviousRequested();
  });
  connect(action(Command::back), &QAction::triggered, this, [this] { vm_->goBack(); });
  connect(action(Command::forward), &QAction::triggered, this, [this] { vm_->goForward(); });
  // The zoom commands step from the stored number (the setting's value, not its clamp); their
  // states follow at once, so a key pressed next finds them right.
  const auto zoomTo = [this](double zoom) {
    vm_->setArticleZoom(zoom);
    updateCommands();
  };
  connect(action(Command::zoomIn), &QAction::triggered, this, [this, zoomTo] { zoomTo(article::zoomedIn(storedZoom())); });
  connect(action(Command::zoomOut), &QAction::triggered, this,
          [this, zoomTo] { zoomTo(article::zoomedOut(storedZoom())); });
  // Actual Size goes to the setting's default value instead of a number written here, so the two
  // cannot drift apart.
  connect(action(Command::actualSize), &QAction::triggered, this,
          [zoomTo] { zoomTo(settings::UserSettings::articleZoom.defaultValue()); });
  // Escape is kept out of actions_: it has no label or symbol, and commandActions() does not
  // return it.
  auto* escape = new QAction(this);
  escape->setShortcut(QKeySequence(Qt::Key_Escape));
  escape->setShortcutContext(Qt::WindowShortcut);
  addAction(escape);
  // The local variable hides the method of the same name, hence the explicit this.
  connect(escape, &QAction::triggered, this, [this] { this->escape(); });

  connect(article_, &ArticlePane::articleShown, this, &ReaderRootView::articleShown);
  // Needs the panel's layout and the article pane, which receive the bars, and the find model the
  // find bar follows.
  placeChrome();

  auto& published = vm_->published();
  EngineSignal::of(published.loadedSources, this)->bind(this, [this] { showFooter(); });
  EngineSignal::of(published.sessionMutedIDs, this)->bind(this, [this] { showFooter(); });
  EngineSignal::of(published.uiLocale, this)->bind(this, [this] { retranslate(); });
  EngineSignal::of(published.selectedEntryValue, this)->bind(this, [this] { updateCommands(); });
  EngineSignal::of(published.navigationHistory, this)->bind(this, [this] { updateCommands(); });
  EngineSignal::of(published.articleZoom, this)->bind(this, [this] { updateCommands(); });
  // As the search field: typing is taken while the library restores too.
  const auto typingWanted = [this] {
    // The filter is made only at the first show, so a change published before then has nothing to
    // switch; showEvent() reads the current state itself.
    if (typing_) typing_->setEnabled(typingTaken());
  };
  EngineSignal::of(published.activeSourceAvailable, this)->bind(this, typingWanted);
  EngineSignal::of(published.libraryRestoring, this)->bind(this, typingWanted);
  retranslate();
  showFooter();
  updateCommands();
}

// Members are destroyed after this body but before QWidget's own destructor deletes the children,
// so without the explicit deletion the widgets would outlive the find model. Only direct children
// are listed, since each of them deletes its own descendants. The width is stored first, while the
// splitter still exists.
ReaderRootView::~ReaderRootView() {
  storeLeftWidth();
  // The widgets (find bar, article views) follow the find model: they go before it.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

SearchLineEdit* ReaderRootView::searchField() const { return search_->searchField(); }
ResultList* ReaderRootView::resultList() const { return search_->resultList(); }

// A linear search by the number in the action's data; null when no row of the table has the
// command.
QAction* ReaderRootView::action(Command command) const {
  for (QAction* a : actions_) {
    if (a->data().toInt() == static_cast<int>(command)) return a;
  }
  return nullptr;
}

QList<QAction*> ReaderRootView::commandActions() const { return actions_; }

session::ReaderIconStyle ReaderRootView::iconStyle() const { return IconStyle::shared().style(); }

// Runs for a new language and also for a new palette, since it sets the icons again along with the
// texts. It can be called at any time after construction and keeps no state of its own.
void ReaderRootView::retranslate() {
  for (QAction* a : actions_) {
    const QString label = readerText(*vm_, a->property("readerLabel").toString().toStdString());
    a->setText(label);
    // QAction::shortcut() is the first key of the list, so Find Next shows F3 and not Ctrl+G.
    a->setToolTip(toolTipWithKey(label, a->shortcut()));
    a->setIcon(ReaderSymbols::icon(a->property("readerSymbol").toString()));
  }
  writeNotice_->retranslate();
  showFooter();
}

void ReaderRootView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt can deliver change events while the constructor is still running, so the members are tested
  // before use.
  if (event->type() == QEvent::PaletteChange && footer_) retranslate();
  // The splitter has a fixed direction of its own, which stops the window's direction from being
  // inherited below it; the search pane has to be told by hand.
  if (event->type() == QEvent::LayoutDirectionChange && search_) search_->setLayoutDirection(layoutDirection());
}

bool ReaderRootView::typingTaken() const {
  const auto& published = vm_->published();
  return published.activeSourceAvailable.get() || published.libraryRestoring.get();
}

void ReaderRootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The type-to-search filter watches the window the view is shown in.
  if (!typing_) {
    typing_ = new TypeToSearch(window(), searchField(), this);
    typing_->setEnabled(typingTaken());
    typing_->didFocus = [this] { search_->focusSearch(); };
  }
}

bool ReaderRootView::eventFilter(QObject* watched, QEvent* event) {
  // The release is only observed. The event goes on to the handle, which finishes the drag before
  // the queued call reads the width.
  if (watched == split_->handle(1) && event->type() == QEvent::MouseButtonRelease) {
    // After the handle has taken the release (which may move the divider once more).
    QMetaObject::invokeMethod(this, [this] { storeLeftWidth(); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void ReaderRootView::hideEvent(QHideEvent* event) {
  storeLeftWidth();  // the window closed in the middle of a drag keeps the width
  QWidget::hideEvent(event);
}

void ReaderRootView::storeLeftWidth() {
  // Taking and clearing the flag in one step makes repeated calls harmless: release, hide and
  // destructor may all come here, and only the first one after a move writes. Widths set by
  // setSizes() do not raise the flag, so a default is never stored as if the user had chosen it.
  if (!std::exchange(leftWidthMoved_, false)) return;
  // A width the store cannot write stays for this run; the notice line says why.
  if (const auto store = vm_->defaults()) store->set(kLeftWidthKey, static_cast<double>(split_->sizes().value(0)));
}

void ReaderRootView::showFooter() {
  const auto sources = vm_->published().loadedSources.get();
  // With nothing loaded the footer stays blank instead of showing "0/0 active".
  if (sources->empty()) {
    footer_->clear();
    footer_->setToolTip(QString());
    return;
  }
  const auto muted = vm_->published().sessionMutedIDs.get();
  std::int64_t enabled = 0;
  std::int64_t active = 0;
  for (const auto& d : *sources) {
    // A disabled dictionary counts in neither number, even if it is also muted. With five loaded,
    // four of them enabled and one of those four muted, the line reads "3/4 active" and the
    // tooltip says 5 registered.
    if (!d.enabled) continue;
    ++enabled;
    if (!muted.contains(d.id())) ++active;
  }
  footer_->setText(readerText(*vm_, "%@/%@ active", {std::to_string(active), std::to_string(enabled)}));
  footer_->setToolTip(readerText(*vm_, "Active in search (enabled and not session-muted) / enabled. %@ registered.",
                                 {std::to_string(sources->size())}));
}

// Called from the bindings and directly after a zoom. A disabled action ignores its keys too, so
// these states also decide which shortcuts work. Find Next and Find Previous are not touched here.
void ReaderRootView::updateCommands() {
  const bool entry = static_cast<bool>(vm_->published().selectedEntryValue.get());
  action(Command::find)->setEnabled(entry);
  const auto history = vm_->published().navigationHistory.get();
  action(Command::back)->setEnabled(history.canGoBack());
  action(Command::forward)->setEnabled(history.canGoForward());
  const article::ZoomCommandStates zoom = article::zoomCommandStates(storedZoom());
  action(Command::zoomIn)->setEnabled(zoom.zoomIn);
  action(Command::zoomOut)->setEnabled(zoom.zoomOut);
  action(Command::actualSize)->setEnabled(zoom.actualSize);
}

double ReaderRootView::storedZoom() const { return settings::UserSettings::articleZoom.value(vm_->defaults()); }

void ReaderRootView::openFind() {
  // The action is disabled without an entry, but the controls bar calls this method directly, so
  // the test is needed here as well.
  if (!vm_->published().selectedEntryValue.get()) return;
  // Told before the bar opens, so the reactions know that the user asked for it and not a
  // full-text result.
  reactions_->findOpenedByHand();
  // The view's own bar has an open() of its own; another widget placed by setFindBar() is just
  // shown and given the focus. With no bar at all only the signal goes out.
  if (QWidget* bar = article_->findBar(); bar && bar == chromeFindBar_) {
    chromeFindBar_->open();
  } else if (bar) {
    bar->show();
    bar->setFocus(Qt::ShortcutFocusReason);
  }
  Q_EMIT findRequested();
}

// One press does one thing: with the find bar open the first Escape closes it, and the next one
// moves to the search field.
void ReaderRootView::escape() {
  if (QWidget* bar = article_->findBar(); bar && bar->isVisible()) {
    if (bar == chromeFindBar_) {
      findModel_->hide();  // every highlight goes with the bar
    } else {
      bar->hide();
    }
    return;
  }
  search_->focusSearch();
}

// The window's own command table binds find, zoom, back and forward keys (actions above), so the
// chrome's own shortcuts are not installed: a key bound twice fires neither.
void ReaderRootView::placeChrome() {
  chromeFindBar_ = new chrome::FindBar(*findModel_, vm_->published().uiLocale);
  setFindBar(chromeFindBar_);
  controls_ = new chrome::ControlsBar(vm_, vm_->defaults(), [this] { openFind(); });
  setControlsBar(controls_);

  linkPicker_ = new chrome::LinkPickerPresenter(this, this);
  // Dismissing the menu clears the published choice, so the model and the screen agree. The
  // resulting change comes back through showLinkMenu(), which closes the presenter.
  linkPicker_->onDismiss = [weak = std::weak_ptr<lookup::LookupViewModel>(vm_)] {
    if (const auto vm = weak.lock()) vm->setLinkDisambiguation(std::nullopt);
  };
  // A dictionary choice shows its format's symbol; the dictionary is found by identifier.
  linkPicker_->setSymbolFor([weak = std::weak_ptr<lookup::LookupViewModel>(vm_)](const lookup::LinkOption& option) {
    const auto vm = weak.lock();
    if (vm && option.sourceID) {
      for (const auto& d : *vm->published().loadedSources.get()) {
        if (d.id() != *option.sourceID) continue;
        // A string_view need not end in a null character, so its length is passed along.
        const std::string_view name = dict::iconSystemName(d.format());
        return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
      }
    }
    // Used when the option names no dictionary, when that dictionary is no longer loaded, or when
    // the view model is gone.
    return QStringLiteral("book.closed");
  });
  connect(article_, &ArticlePane::linkHovered, this, &ReaderRootView::hoverLink);
  connect(article_, &ArticlePane::linkActivated, this, &ReaderRootView::activateLink);
  EngineSignal::of(vm_->published().linkDisambiguation, this)->bind(this, [this] { showLinkMenu(); });
  // Comes last because it takes references to the find model and the link picker; openFind()
  // depends on it.
  reactions_ = new RootViewReactions(vm_, *findModel_, *linkPicker_, this);
}

// An empty word means the pointer is on no link and is passed on as nullopt. Choices arrive
// through callbacks that may run later, so these hold the view model weakly.
void ReaderRootView::hoverLink(const QString& word) {
  if (!settings::UserSettings::hoverLinkChoices.value(vm_->defaults().get())) {
    // With the setting switched off, a hover that is still pending or showing is ended too.
    linkPicker_->cancelHover();
    return;
  }
  const std::weak_ptr<lookup::LookupViewModel> weak = vm_;
  linkPicker_->hover(
      word.isEmpty() ? std::nullopt : std::optional<std::string>(word.toStdString()), pointer_->position(),
      vm_->published().uiLocale.get(),
      [weak](const std::string& w, std::function<void(std::optional<lookup::LinkDisambiguation>)> done) {
        if (const auto vm = weak.lock()) vm->hoverChoices(w, std::move(done));
      },
      [weak](const lookup::LinkDisambiguation& menu, const dict::Uuid& optionID) {
        if (const auto vm = weak.lock()) {
          // The choice carries only an identifier, so the menu it belongs to is published first.
          vm->setLinkDisambiguation(menu);
          vm->chooseLinkOption(optionID);
        }
      });
}

void ReaderRootView::activateLink(const QString& word, bool forceMenu) {
  using Action = chrome::LinkPickerPresenter::ClickAction;
  const std::string w = word.toStdString();
  const Action action = linkPicker_->handleClick(w, forceMenu);
  // The presenter has dealt with this click itself, so no lookup follows.
  if (action == Action::pin) return;
  // The pointer's position is taken before the lookup, because the lookup may publish a menu that
  // has to open where the click was.
  linkPicker_->captureClick(pointer_->position());
  vm_->tapCrossReference(w, action == Action::forceMenu);
}

// Follows the published value in both directions: a menu opens the popup, and no menu closes it,
// whoever cleared the value.
void ReaderRootView::showLinkMenu() {
  const auto menu = vm_->published().linkDisambiguation.get();
  if (!menu) {
    linkPicker_->close();
    return;
  }
  linkPicker_->show(*menu, vm_->published().uiLocale.get(), [weak = std::weak_ptr<lookup::LookupViewModel>(vm_)](dict::Uuid id) {
    if (const auto vm = weak.lock()) vm->chooseLinkOption(id);
  });
}

void ReaderRootView::setControlsBar(QWidget* bar) {
  // Deleted by the event loop and not at once, so the old bar may still be running the code that
  // led here.
  if (controlsBar_) controlsBar_->deleteLater();
  controlsBar_ = bar;
  // Inserted at the top, while the ribbon is added at the end, so the bar stays above the ribbon
  // in whichever order they are set.
  if (bar) panelLayout_->insertWidget(0, bar);
  panel_->setContent(panel_->content());
  // The panel closes only when both places are empty; removing the bar while a ribbon is set
  // leaves it open.
  setControlsCollapsed(!controlsBar_ && !ribbon_);
}

void ReaderRootView::setRibbon(QWidget* ribbon) {
  if (ribbon_) ribbon_->deleteLater();
  ribbon_ = ribbon;
  if (ribbon) panelLayout_->addWidget(ribbon);
  panel_->setContent(panel_->content());
  setControlsCollapsed(!controlsBar_ && !ribbon_);
}

void ReaderRootView::setFindBar(QWidget* bar) {
  article_->setFindBar(bar);
  // A new bar starts hidden and waits for openFind().
  if (bar) bar->hide();
}

void ReaderRootView::setControlsCollapsed(bool collapsed) { panel_->setCollapsed(collapsed, reduceMotion()); }

}  // namespace tarnwick::ui
