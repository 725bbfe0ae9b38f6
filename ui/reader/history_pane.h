// HistoryPane: the look-up history, newest first, under a header naming and counting it; a
// click looks the query up again (searchHistoryItem), the context menu copies the query or
// deletes the record. Shown while the search field is empty.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QListWidget;
class QStackedLayout;

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui {

class HistoryPane final : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryPane(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent = nullptr);
  QListWidget* list() const { return list_; }
  QStringList queries() const;
  void retranslate();

 private:
  void showLog();
  void showMenu(const QPoint& at);
  std::shared_ptr<lookup::LookupViewModel> vm_;
  QLabel* title_ = nullptr;
  QLabel* count_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QStackedLayout* body_ = nullptr;
};

}  // namespace tarnwick::ui
