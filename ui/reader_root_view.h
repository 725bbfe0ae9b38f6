// ReaderRootView: the reader window's content for one session until the main window arrives —
// a search field, the result list and the selected article as text — as thin views over the
// session's lookup::LookupViewModel. Every user action is one call of the view model (typing:
// userTypedQuery; Return: submitSearch; picking a row: setSelectedEntryID); what the widgets show
// is read from the view model's published values whenever they change (EngineSignal).
//
// Object names (tests and accessibility): "reader.search", "reader.results", "reader.article".
#pragma once

#include <QWidget>

#include <memory>

namespace tarnwick::lookup {
class LookupViewModel;
}

class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace tarnwick::ui {

class ReaderRootView final : public QWidget {
  Q_OBJECT

 public:
  ReaderRootView(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent = nullptr);
  ~ReaderRootView() override;

  const std::shared_ptr<lookup::LookupViewModel>& viewModel() const { return vm_; }
  QLineEdit* searchField() const { return search_; }
  QListWidget* resultList() const { return results_; }
  QPlainTextEdit* articleView() const { return article_; }

 Q_SIGNALS:
  // The article pane shows an article (emitted each time its text changes to a non-empty one).
  void articleShown();

 private:
  void showQuery();
  void showResults();
  void showSelection();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  QLineEdit* search_;
  QListWidget* results_;
  QPlainTextEdit* article_;
  bool applying_ = false;  // the view writes engine state into a widget: no user action
};

}  // namespace tarnwick::ui
