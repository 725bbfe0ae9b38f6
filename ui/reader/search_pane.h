// SearchPane: the left pane of the reader window. Its top panel holds the unified search field,
// the search-mode picker (while an active dictionary has a full-text index) and the back and
// forward bar; under a divider its body follows the view model's sidebar state: the history
// pane, "Press Return or Search" while editing, "Searching…" while a search runs, or the result
// list (with, under it, "Showing the best 200 of 1,234 matches" when a full-text search listed
// only its best hits). Under the results, or under "No results", a full-text search that could
// not search some dictionaries' indexes names them ("Not searched (index not ready): …", their
// titles as plain, isolated text). While the field has the focus and suggestions are published, the
// dropdown floats below the field; Up and Down mark a row, Return takes the marked one (or
// submits the text), Escape empties the field. Every action is one view-model call.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui {

class HistoryPane;
class ResultList;
class SearchModePicker;
class SuggestionsDropdown;
class UnifiedSearchField;
class SearchLineEdit;

class SearchPane final : public QWidget {
  Q_OBJECT

 public:
  explicit SearchPane(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent = nullptr);

  SearchLineEdit* searchField() const;
  UnifiedSearchField* unifiedField() const { return field_; }
  SearchModePicker* modePicker() const { return picker_; }
  SuggestionsDropdown* dropdown() const { return dropdown_; }
  ResultList* resultList() const { return results_; }
  // The line under the result list that says how many hits a cut list shows of how many.
  QLabel* resultsCutNote() const { return cutNote_; }
  // The line under the results that names the dictionaries a full-text search could not search.
  QLabel* unsearchedNote() const { return unsearchedNote_; }
  HistoryPane* historyPane() const { return history_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* forwardButton() const { return forward_; }
  std::optional<int> highlightedSuggestion() const { return highlighted_; }
  // Moves the suggestion mark by `step` (+1 or −1), wrapping around.
  void moveSuggestionHighlight(int step);
  void focusSearch();
  void retranslate();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool handleKey(class QKeyEvent* event);
  void takeSuggestion(int index);
  void clearSearch();
  void showQuery();
  void showSidebar();
  void showNoResults();
  void showSuggestions();
  void showCut();
  void showUnsearched();
  void showScope();
  void showNavigation();
  void showMode();
  void placeDropdown();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  QWidget* panel_ = nullptr;
  UnifiedSearchField* field_ = nullptr;
  SearchModePicker* picker_ = nullptr;
  QToolButton* back_ = nullptr;
  QToolButton* forward_ = nullptr;
  QStackedLayout* body_ = nullptr;
  HistoryPane* history_ = nullptr;
  QLabel* editing_ = nullptr;
  QWidget* searching_ = nullptr;
  QLabel* searchingText_ = nullptr;
  QWidget* resultsBox_ = nullptr;
  ResultList* results_ = nullptr;
  QLabel* cutNote_ = nullptr;
  QLabel* unsearchedNote_ = nullptr;
  QLabel* noResults_ = nullptr;
  SuggestionsDropdown* dropdown_ = nullptr;
  std::optional<int> highlighted_;
  bool focused_ = false;
};

}  // namespace tarnwick::ui
