/*
 * Joins the search field, mode picker, navigation buttons and a stacked body to the look-up view
 * model. User actions become view-model calls, and what the view model publishes comes back
 * through bindings that run the show functions, each of which rereads the published values it
 * needs and can be called again at any time. The pane's own state is small: focused_ and
 * highlighted_ decide whether the suggestions are shown and which one is marked. The constructor
 * must build the widgets before it binds, because the show functions use them unchecked.
 */
#include "ui/reader/search_pane.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <unordered_map>

#include "lookup/lookup_view_model.h"
#include "lookup/no_result_message.h"
#include "ui/engine_signal.h"
#include "ui/reader/controls_background.h"
#include "ui/reader/history_pane.h"
#include "ui/reader/icon_style.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_notices.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_field.h"

namespace tarnwick::ui {

namespace {

// True for an empty text as well as for one made only of spaces, tabs and line ends, since neither
// holds a character outside the set.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// How many dictionaries the unsearched note names before it stops with "…" (the tooltip names
// them all), and how wide one title may be there, in average characters.
constexpr qsizetype kUnsearchedNamed = 5;
constexpr int kUnsearchedTitleChars = 40;

// The parent owns the label. Its colour is set as a palette role rather than a fixed colour, so it
// follows a change of theme.
QLabel* centredNote(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

}  // namespace

SearchPane::SearchPane(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)) {
  // The argument `vm` has already been moved from, so everything in this body must use vm_.
  setObjectName("reader.search-pane");
  setMinimumWidth(200);

  panel_ = new QWidget(this);
  panel_->setObjectName("reader.search-panel");
  field_ = new UnifiedSearchField(panel_);
  picker_ = new SearchModePicker(panel_);
  auto* nav = new QWidget(panel_);
  back_ = makeSymbolButton("chevron.backward", nav, "reader.back");
  forward_ = makeSymbolButton("chevron.forward", nav, "reader.forward");
  auto* navLayout = new QHBoxLayout(nav);
  navLayout->setContentsMargins(0, 0, 0, 0);
  navLayout->setSpacing(6);
  navLayout->addWidget(back_);
  navLayout->addWidget(forward_);
  navLayout->addStretch(1);
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(8, 8, 8, 8);
  panelLayout->setSpacing(8);
  panelLayout->addWidget(field_);
  panelLayout->addWidget(picker_);
  panelLayout->addWidget(nav);

  auto* bodyHolder = new QWidget(this);
  body_ = new QStackedLayout(bodyHolder);
  history_ = new HistoryPane(vm_, bodyHolder);
  editing_ = centredNote(bodyHolder);
  searching_ = new QWidget(bodyHolder);
  auto* spinner = new QProgressBar(searching_);
  // An empty range makes the bar a busy indicator, with no progress value to keep up to date.
  spinner->setRange(0, 0);
  spinner->setMaximumWidth(80);
  spinner->setTextVisible(false);
  searchingText_ = centredNote(searching_);
  auto* searchingLayout = new QVBoxLayout(searching_);
  searchingLayout->addStretch(1);
  searchingLayout->addWidget(spinner, 0, Qt::AlignHCenter);
  searchingLayout->addWidget(searchingText_);
  searchingLayout->addStretch(1);
  // The result list, and under it the line that says when only the best hits are listed.
  resultsBox_ = new QWidget(bodyHolder);
  results_ = new ResultList(vm_, resultsBox_);
  cutNote_ = centredNote(resultsBox_);
  cutNote_->setObjectName("reader.results-cut");
  cutNote_->setTextFormat(Qt::PlainText);
  cutNote_->setContentsMargins(8, 4, 8, 6);
  QFont noteFont = cutNote_->font();
  noteFont.setPointSizeF(noteFont.pointSizeF() * 0.9);
  cutNote_->setFont(noteFont);
  auto* resultsLayout = new QVBoxLayout(resultsBox_);
  resultsLayout->setContentsMargins(0, 0, 0, 0);
  resultsLayout->setSpacing(0);
  resultsLayout->addWidget(results_, 1);
  resultsLayout->addWidget(cutNote_);
  // This note is placed under the whole stack, not inside the results page, so it can accompany
  // both a list of hits and the message that nothing was found.
  unsearchedNote_ = centredNote(this);
  unsearchedNote_->setObjectName("reader.results-unsearched");
  unsearchedNote_->setTextFormat(Qt::PlainText);  // dictionary titles
  unsearchedNote_->setContentsMargins(8, 4, 8, 6);
  unsearchedNote_->setFont(noteFont);
  unsearchedNote_->hide();
  noResults_ = centredNote(bodyHolder);
  noResults_->setObjectName("reader.no-results");
  noResults_->setTextFormat(Qt::PlainText);  // the word is the user's text
  // The first page added becomes the current one, so the history stands there until showSidebar
  // chooses. The casts give the braced list a single element type.
  for (QWidget* w : {static_cast<QWidget*>(history_), static_cast<QWidget*>(editing_), searching_,
                     resultsBox_, static_cast<QWidget*>(noResults_)}) {
    body_->addWidget(w);
  }

  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setForegroundRole(QPalette::Mid);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel_);
  layout->addWidget(divider);
  layout->addWidget(bodyHolder, 1);
  layout->addWidget(unsearchedNote_);

  // The dropdown is in no layout: it floats over the body, and placeDropdown has to position it.
  dropdown_ = new SuggestionsDropdown(this);
  dropdown_->hide();

  // The keyboard reaches the results straight from the search field, then the mode picker and
  // the rest of the panel.
  setTabOrder(field_->lineEdit(), results_);

  // User actions: one view-model call each.
  SearchLineEdit* edit = field_->lineEdit();
  edit->keyHandler = [this](QKeyEvent* event) { return handleKey(event); };
  // textEdited fires for the user's edits but not for setText, so a query written into the field
  // by showQuery does not come back as typing.
  connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) { vm_->userTypedQuery(text.toStdString()); });
  // Losing the focus hides the dropdown, and regaining it shows the current suggestions again.
  connect(edit, &SearchLineEdit::focusChanged, this, [this](bool focused) {
    focused_ = focused;
    showSuggestions();
  });
  connect(field_, &UnifiedSearchField::submitClicked, this, [this] {
    // The button searches for the query as it stands, so a marked suggestion is dropped, whereas
    // Return would take it.
    highlighted_.reset();
    vm_->submitSearch();
  });
  connect(field_, &UnifiedSearchField::clearClicked, this, [this] { clearSearch(); });
  // The picker reports clicks only. When showMode sets the segment from the published mode, this
  // does not run, so the two cannot call each other in a loop.
  connect(picker_, &SearchModePicker::modeChosen, this, [this](int mode) {
    vm_->setSearchMode(mode == 1 ? lookup::SearchMode::fullText : lookup::SearchMode::headword);
  });
  connect(back_, &QToolButton::clicked, this, [this] { vm_->goBack(); });
  connect(forward_, &QToolButton::clicked, this, [this] { vm_->goForward(); });
  connect(&IconStyle::shared(), &IconStyle::changed, this, qOverload<>(&QWidget::update));  // the header's sheen
  connect(dropdown_, &SuggestionsDropdown::suggestionClicked, this, [this](int index) { takeSuggestion(index); });

  auto& published = vm_->published();
  EngineSignal::of(published.searchQuery, this)->bind(this, [this] { showQuery(); });
  EngineSignal::of(published.sidebarState, this)->bind(this, [this] { showSidebar(); });
  // The list is refreshed first because showSidebar picks its page by results_->rowCount(). In the
  // other order it would judge the new search by the old rows.
  EngineSignal::of(published.searchState, this)->bind(this, [this] {
    results_->showResults();
    showCut();
    showSidebar();
  });
  EngineSignal::of(published.selectedEntryID, this)->bind(this, [this] { results_->showSelection(); });
  EngineSignal::of(published.suggestions, this)->bind(this, [this] {
    highlighted_.reset();  // a new list clears the mark
    showSuggestions();
  });
  // The note names dictionaries by title, and the titles are looked up in the loaded sources.
  EngineSignal::of(published.loadedSources, this)->bind(this, [this] { showUnsearched(); });
  EngineSignal::of(published.activeSourceAvailable, this)->bind(this, [this] { showScope(); });
  EngineSignal::of(published.libraryRestoring, this)->bind(this, [this] { showScope(); });
  EngineSignal::of(published.fullTextAvailable, this)->bind(this, [this] { showScope(); });
  EngineSignal::of(published.searchMode, this)->bind(this, [this] { showMode(); });
  EngineSignal::of(published.navigationHistory, this)->bind(this, [this] { showNavigation(); });
  EngineSignal::of(published.uiLocale, this)->bind(this, [this] { retranslate(); });
  // Shows the state as it is now, so the pane does not depend on a later change to be filled in.
  // Here too the results come before the sidebar.
  retranslate();
  showQuery();
  results_->showResults();
  showSidebar();
  showScope();
  showNavigation();
}

SearchLineEdit* SearchPane::searchField() const { return field_->lineEdit(); }

// Sets every text the pane words itself. It serves a change of mode as well as of language,
// because the placeholder depends on the mode. The three calls at the end rebuild notes whose
// wording is put together from translated strings and the current search.
void SearchPane::retranslate() {
  const bool fullText = vm_->published().searchMode.get() == lookup::SearchMode::fullText;
  field_->setTexts(readerText(*vm_, fullText ? "Search in articles\u2026" : "Look up a headword\u2026"),
                   readerText(*vm_, "Clear search"), readerText(*vm_, "Search"));
  picker_->setLabels(readerText(*vm_, "Headword"), readerText(*vm_, "Full text"));
  setAdaptiveLabel(*back_, readerText(*vm_, "Back"), QKeySequence(QKeySequence::Back));
  setAdaptiveLabel(*forward_, readerText(*vm_, "Forward"), QKeySequence(QKeySequence::Forward));
  editing_->setText(readerText(*vm_, "Press Return or Search"));
  searchingText_->setText(readerText(*vm_, "Searching\u2026"));
  showNoResults();
  showCut();
  showUnsearched();
}

// Only writes the text; showSidebar decides whether the page is visible.
void SearchPane::showNoResults() {
  // The word that found nothing and what else to try; an empty library says where to add some.
  const auto& published = vm_->published();
  ReaderNotice notice;
  if (published.loadedSources.get()->empty()) {
    notice = published.libraryRestoring.get() ? libraryLoadingNotice(*vm_) : emptyLibraryNotice(*vm_);
  } else {
    // The state is kept in a local because `shown` points into it. When a search is shown, the
    // notice uses the query that was run, as the one in the field may have been edited since;
    // otherwise it falls back to the field's published query.
    const auto state = published.searchState.get();
    const auto* shown = std::get_if<lookup::SearchShown>(&state);
    notice = noResultNotice(*vm_, shown ? shown->query : published.searchQuery.get(),
                            shown ? lookup::reachOf(shown->results) : lookup::SearchReach::all,
                            shown ? shown->results.unsearched() : std::vector<dict::Uuid>{});
  }
  // A notice without a subtitle gets no trailing empty line.
  noResults_->setText(notice.subtitle.isEmpty() ? notice.title : notice.title + QLatin1Char('\n') + notice.subtitle);
}

void SearchPane::showCut() {
  const auto state = vm_->published().searchState.get();
  const auto* shown = std::get_if<lookup::SearchShown>(&state);
  const auto cut = shown ? shown->results.cut() : std::nullopt;
  // A note is due only when the list was shortened. With 50 shown of 120, the English text reads
  // "Showing the best 50 of 120 matches". In other cases the label is hidden and its old text is
  // left unseen.
  if (cut) {
    cutNote_->setText(
        readerText(*vm_, "Showing the best %1$@ of %2$@ matches",
                   {static_cast<std::int64_t>(cut->shown), static_cast<std::int64_t>(cut->total)}));
  }
  cutNote_->setVisible(cut.has_value());
}

// Names the dictionaries the shown search did not cover. Both conditions matter: a finished search
// with uncovered dictionaries, and the sidebar still on its results. While the user edits or looks
// at the history, both lists stay empty and the note is hidden.
void SearchPane::showUnsearched() {
  const auto& published = vm_->published();
  const auto state = published.searchState.get();
  const auto* shown = std::get_if<lookup::SearchShown>(&state);
  // The dictionaries whose full-text build failed apart from those whose index is not ready yet.
  QStringList failed;
  QStringList notReady;
  if (shown && !shown->results.unsearched().empty() &&
      published.sidebarState.get() == lookup::SidebarState::results) {
    const auto sources = published.loadedSources.get();
    // The map points into the list that `sources` gives access to, so `sources` has to stay in
    // scope while the map is used.
    std::unordered_map<dict::Uuid, const library::ManagedDictionary*> byID;
    for (const auto& dictionary : *sources) byID.emplace(dictionary.id(), &dictionary);
    for (const dict::Uuid& id : shown->results.unsearched()) {
      const auto found = byID.find(id);
      // A dictionary that is no longer loaded has no title to show and is passed over. If that
      // leaves no names at all, the note is hidden below.
      if (found == byID.end()) continue;
      (vm_->fullTextBuildsFailed({id}) ? failed : notReady) << qs(found->second->title());
    }
  }
  if (failed.isEmpty() && notReady.isEmpty()) {
    unsearchedNote_->hide();
    unsearchedNote_->clear();
    unsearchedNote_->setToolTip({});
    return;
  }
  const QFont& font = unsearchedNote_->font();
  QStringList lines;
  QStringList tips;
  // Failed builds come first, then those not ready, with one line for each group that has members.
  // Two failed dictionaries and one not ready give two lines, not three.
  for (const bool buildFailed : {true, false}) {
    const QStringList& titles = buildFailed ? failed : notReady;
    if (titles.isEmpty()) continue;
    // The limit for one title is in pixels of the note's own font: at an average character width
    // of 7 it is 40 * 7 = 280.
    const NamedTitles named =
        namedTitles(titles, font, kUnsearchedTitleChars * QFontMetrics(font).averageCharWidth(), kUnsearchedNamed);
    lines << readerText(*vm_, lookup::unsearchedNote(buildFailed), {named.list.toStdString()});
    if (!named.toolTip.isEmpty()) tips << named.toolTip;
  }
  unsearchedNote_->setText(lines.join(QLatin1Char('\n')));
  unsearchedNote_->setToolTip(tips.join(QLatin1Char('\n')));
  unsearchedNote_->show();
}

// Returning true keeps the key from QLineEdit. Keys with Control, Alt or Meta are left alone for
// shortcuts and editing commands. Shift and the keypad flag are not in the mask, so Enter on the
// number pad still submits.
bool SearchPane::handleKey(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Down: moveSuggestionHighlight(+1); return true;
    case Qt::Key_Up: moveSuggestionHighlight(-1); return true;
    case Qt::Key_Escape: clearSearch(); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      const auto list = vm_->published().suggestions.get();
      // The mark is read and cleared in one step, so neither branch leaves it set. It is checked
      // against the current list before use, and a mark that does not fit falls back to submitting
      // the query as typed.
      const auto mark = std::exchange(highlighted_, std::nullopt);
      if (mark && *mark >= 0 && static_cast<std::size_t>(*mark) < list.size()) {
        takeSuggestion(*mark);
      } else {
        vm_->submitSearch();
      }
      // Redraws the dropdown without the mark after a plain submit too.
      showSuggestions();
      return true;
    }
    default: return false;
  }
}

// Moves the mark only; the query stays as typed until a suggestion is taken.
void SearchPane::moveSuggestionHighlight(int step) {
  const int n = static_cast<int>(vm_->published().suggestions.get().size());
  if (n == 0) {
    highlighted_.reset();
  } else {
    // Without a mark, Down starts from -1 and Up from 0, so that one step lands on the first or
    // the last row.
    const int c = highlighted_ ? *highlighted_ : (step > 0 ? -1 : 0);
    // Wraps at both ends. The added n is needed because % keeps the sign in C++: with three rows,
    // Up from row 0 gives -1 % 3 = -1, then (-1 + 3) % 3 = 2. Down from row 2 gives 3 % 3 = 0.
    highlighted_ = ((c + step) % n + n) % n;
  }
  showSuggestions();
}

// Serves both a click on a row and Return on the marked one. An index outside the current list
// clears the mark and does nothing more.
void SearchPane::takeSuggestion(int index) {
  const auto list = vm_->published().suggestions.get();
  highlighted_.reset();
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
  // The query must be set before the submit, which takes no argument and so cannot be told which
  // suggestion was meant.
  vm_->setSearchQuery(list[static_cast<std::size_t>(index)]);
  vm_->submitSearch();
  showSuggestions();
}

void SearchPane::clearSearch() {
  // Clearing takes the same route as the user deleting the text. The field is not written here;
  // showQuery does that when the published query changes.
  vm_->userTypedQuery("");
  highlighted_.reset();
  focusSearch();
  showSuggestions();
}

void SearchPane::focusSearch() {
  // Selected, so that a word typed next replaces the query (the field selects on this focus reason
  // only when it gets the focus at once: not in a window that is yet to be activated).
  SearchLineEdit* edit = field_->lineEdit();
  edit->setFocus(Qt::ShortcutFocusReason);
  edit->selectAll();
}

void SearchPane::showQuery() {
  const std::string query = vm_->published().searchQuery.get();
  const QString text = qs(query);
  SearchLineEdit* edit = field_->lineEdit();
  // While the user types, the published query normally equals the field's text and the field is
  // left alone. Calling setText regardless would move the cursor to the end in the middle of an
  // edit.
  if (edit->text() != text) {
    // The last query restored into the empty field that holds the focus: selected, as if the focus
    // had come with it.
    const bool restored = edit->text().isEmpty() && edit->window()->focusWidget() == edit;
    // `restored` is worked out before this line because setText fills the field. The selection has
    // to come after it, since setText drops any selection.
    edit->setText(text);
    if (restored) edit->selectAll();
  }
  // A query of spaces alone can be cleared but not submitted, because showScope tests for blank
  // text and this line only for empty text.
  field_->setClearable(!query.empty());
  showScope();
}

void SearchPane::showSidebar() {
  using lookup::SidebarState;
  // Each state has one page, except that results with no rows show the message instead, its text
  // rebuilt just before it appears.
  switch (vm_->published().sidebarState.get()) {
    case SidebarState::history: body_->setCurrentWidget(history_); break;
    case SidebarState::editing: body_->setCurrentWidget(editing_); break;
    case SidebarState::searching: body_->setCurrentWidget(searching_); break;
    case SidebarState::results:
      if (results_->rowCount() > 0) {
        body_->setCurrentWidget(resultsBox_);
      } else {
        showNoResults();
        body_->setCurrentWidget(noResults_);
      }
      break;
  }
  // The note depends on the sidebar state as well as the search, so it is worked out again on each
  // switch.
  showUnsearched();
}

// Hands the dropdown the whole list and mark each time, then decides on visibility: the field must
// have the focus and there must be something to list.
void SearchPane::showSuggestions() {
  const auto list = vm_->published().suggestions.get();
  QStringList texts;
  for (const auto& s : list) texts << qs(s);
  dropdown_->setSuggestions(texts, highlighted_);
  const bool visible = focused_ && !texts.isEmpty();
  if (visible) {
    // Placed after setSuggestions, because the height comes from the number of rows, and before it
    // is shown, so that it does not appear at its former position.
    placeDropdown();
    dropdown_->raise();
  }
  dropdown_->setVisible(visible);
}

void SearchPane::placeDropdown() {
  // The field lies inside the panel, so its position is mapped into the pane's coordinates, which
  // the dropdown uses.
  const QRect fieldRect(field_->mapTo(this, QPoint(0, 0)), field_->size());
  const int height = dropdown_->sizeHint().height();
  // QRect::bottom() is the last row of pixels inside the field. With the field at y = 8 and 44
  // high it is 51, so the dropdown starts at 55 and 3 pixels stay free. The 8 pixels at each side
  // match the panel's margins: a pane 300 wide gives a dropdown 284 wide.
  dropdown_->setGeometry(8, fieldRect.bottom() + 4, width() - 16, height);
}

void SearchPane::showScope() {
  const bool active = vm_->published().activeSourceAvailable.get();
  // Typing is taken while the library restores too: the word is looked up once it is ready.
  field_->lineEdit()->setEnabled(active || vm_->published().libraryRestoring.get());
  // Submitting needs an active source and a query that is not blank. During a restore without an
  // active source, the field therefore accepts text while the button stays disabled.
  field_->setCanSubmit(active && !blank(vm_->published().searchQuery.get()));
  picker_->setVisible(vm_->published().fullTextAvailable.get());
}

void SearchPane::showMode() {
  picker_->setMode(vm_->published().searchMode.get() == lookup::SearchMode::fullText ? 1 : 0);
  // The placeholder names what is searched, so it has to be set again for the new mode.
  retranslate();
}

void SearchPane::showNavigation() {
  const auto history = vm_->published().navigationHistory.get();
  back_->setEnabled(history.canGoBack());
  forward_->setEnabled(history.canGoForward());
}

void SearchPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A hidden dropdown needs no update, as showSuggestions places it before showing it.
  if (dropdown_->isVisible()) placeDropdown();
}

void SearchPane::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A change event may arrive while the pane is still being built. forward_ is created after
  // back_, so testing it covers both.
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) && forward_) {
    for (QToolButton* b : {back_, forward_}) refreshSymbol(*b);
  }
}

void SearchPane::paintEvent(QPaintEvent*) {
  // The panel's background: the controls panel's.
  QPainter painter(this);
  // The panel is a direct child, so its geometry is already in the coordinates this painter uses.
  // Children are painted after their parent, which puts the controls on top of this background.
  paintControlsBackground(painter, panel_->geometry(), palette());
}

}  // namespace tarnwick::ui
