// IndexingPane: the Indexing tab of the settings window. A plain widget to embed: it follows the
// reader coordinator's lifecycle, activates the reader each time it is shown, and shows the
// current session's IndexingPaneView (background indexing status with pause and resume, parallel
// builds, automatic building, disk space and reclaim, one card per dictionary and index type), or
// while the reader is not active its loading page or failed start (ReaderStatePage).
//
//   settings window:  new ui::IndexingPane(coordinator, parent)
#pragma once

#include <QWidget>

#include <memory>
#include <string>

namespace tarnwick::session {
class ReaderCoordinator;
}

class QStackedLayout;

namespace tarnwick::ui {

class ReaderStatePage;

class IndexingPaneView;

class IndexingPane final : public QWidget {
  Q_OBJECT

 public:
  explicit IndexingPane(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent = nullptr);
  ~IndexingPane() override;

  void setInterfaceLocale(std::string locale);
  IndexingPaneView* view() const { return view_; }

 Q_SIGNALS:
  void viewChanged(IndexingPaneView* view);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();

  std::shared_ptr<session::ReaderCoordinator> coordinator_;
  QStackedLayout* stack_;
  ReaderStatePage* waiting_;
  IndexingPaneView* view_ = nullptr;
  std::string locale_;
};

}  // namespace tarnwick::ui
