// HistoryPane: the look-up history, newest first, under a header naming and counting it; a
// click looks the query up again (searchHistoryItem), the context menu copies the query or
// deletes the record. Shown while the search field is empty. The pane lies on the article paper
// (the article background colour and the linen, following the settings at once); the header lies over the
// list's top on an ArticleHeaderBackground, so the rows scroll under it and it turns from the
// page colour to its translucent look within the first 20 px of scrolling. A newly recorded query
// brings the top into view; a deletion keeps the place the list was scrolled to.
#pragma once

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QStackedLayout;

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui {

class PaneHeader;
struct ArticlePaper;

class HistoryPane final : public QWidget {
  Q_OBJECT

 public:
  explicit HistoryPane(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent = nullptr);
  ~HistoryPane() override;
  QListWidget* list() const { return list_; }
  QStringList queries() const;
  void retranslate();
  // The article paper (its colour, the linen), the header ("reader.history-header") and its
  // scroll progress.
  ArticlePaper paper() const;
  QColor backgroundColor() const;
  QWidget* header() const;
  double headerScrollProgress() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void showLog();
  void showMenu(const QPoint& at);
  void applyBackground();
  void placeHeader();
  void followScroll();
  std::shared_ptr<lookup::LookupViewModel> vm_;
  QLabel* title_ = nullptr;
  QLabel* count_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QStackedLayout* body_ = nullptr;
  std::unique_ptr<PaneHeader> header_;
  std::optional<std::int64_t> newestId_;  // of the record the list last scrolled to
};

}  // namespace tarnwick::ui
