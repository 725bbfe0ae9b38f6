/*
 * Shows one session's look-up as a search field and result list in a sidebar, with the article
 * beside them. Typing, Return and picking a row call the view model; its published query, state
 * and selection come back through EngineSignal bindings that run showQuery, showResults and
 * showSelection. showResults ends in showSelection, so a new list gets its row and article
 * refreshed too. While these two write to the list, applying_ keeps the row change from returning
 * as a user's pick.
 */
#include "ui/reader_root_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <string>
#include <variant>

#include "dict/readable_text.h"
#include "lookup/lookup_view_model.h"
#include "ui/engine_signal.h"

namespace tarnwick::ui {

namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Joins the headwords with commas: "a" and "b" give "a, b", and an entry without headwords gives
// an empty string.
std::string headwordsOf(const dict::DictionaryEntry& entry) {
  std::string heads;
  for (const std::string& h : entry.headwords) heads += (heads.empty() ? "" : ", ") + h;
  return heads;
}

// The pointer leads into the caller's state, so callers keep that state in a local while they use
// it; null means the state holds no results.
const lookup::SearchShown* shownOf(const lookup::SearchState& state) { return std::get_if<lookup::SearchShown>(&state); }

}  // namespace

ReaderRootView::ReaderRootView(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent)
    : QWidget(parent), vm_(std::move(vm)) {
  search_ = new QLineEdit(this);
  search_->setObjectName("reader.search");
  search_->setClearButtonEnabled(true);
  results_ = new QListWidget(this);
  results_->setObjectName("reader.results");
  article_ = new QPlainTextEdit(this);
  article_->setObjectName("reader.article");
  article_->setReadOnly(true);

  auto* sidebar = new QWidget(this);
  auto* sideLayout = new QVBoxLayout(sidebar);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(search_);
  sideLayout->addWidget(results_);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->addWidget(sidebar);
  splitter->addWidget(article_);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({260, 640});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(splitter);

  // User actions: one view-model call each.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { vm_->userTypedQuery(text.toStdString()); });
  connect(search_, &QLineEdit::returnPressed, this, [this] { vm_->submitSearch(); });
  connect(results_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (applying_ || row < 0) return;
    const auto state = vm_->published().searchState.get();
    if (const auto* shown = shownOf(state); shown && static_cast<std::size_t>(row) < shown->results.size()) {
      vm_->setSelectedEntryID(lookup::LookupViewModel::deterministicID(shown->query, row));
    }
  });

  auto& published = vm_->published();
  EngineSignal::of(published.searchQuery, this)->bind(this, [this] { showQuery(); });
  EngineSignal::of(published.searchState, this)->bind(this, [this] { showResults(); });
  EngineSignal::of(published.selectedEntryID, this)->bind(this, [this] { showSelection(); });
}

ReaderRootView::~ReaderRootView() = default;

void ReaderRootView::showQuery() {
  const QString query = qs(vm_->published().searchQuery.get());
  // setText moves the cursor to the end, so an equal text is left alone while the user edits in
  // the middle of it.
  if (search_->text() != query) search_->setText(query);
}

void ReaderRootView::showResults() {
  applying_ = true;
  results_->clear();
  const auto state = vm_->published().searchState.get();
  if (const auto* shown = shownOf(state)) {
    for (const auto& entry : shown->results) {
      results_->addItem(qs(headwordsOf(entry) + " \u2014 " + entry.sourceTitle));
    }
  }
  applying_ = false;
  showSelection();
}

void ReaderRootView::showSelection() {
  applying_ = true;
  const auto index = vm_->currentSelectedEntryIndex();
  // Without a selected index the first row is highlighted, or none (-1) when the list is empty;
  // applying_ keeps this from the view model.
  results_->setCurrentRow(index.value_or(results_->count() > 0 ? 0 : -1));
  applying_ = false;
  const auto entry = vm_->selectedEntry();
  const QString text =
      entry ? qs(headwordsOf(*entry) + "  (" + entry->sourceTitle + ")\n\n" + dict::readableText(entry->markup)) : QString();
  // The same article is not set again: that would scroll it back to the top and emit articleShown
  // once more.
  if (article_->toPlainText() == text) return;
  article_->setPlainText(text);
  if (!text.isEmpty()) Q_EMIT articleShown();
}

}  // namespace tarnwick::ui
