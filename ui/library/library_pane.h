// LibraryPane: the Library tab of the settings window and the dictionary step of the setup
// wizard. A plain widget to embed: it follows the reader coordinator's lifecycle, activates the
// reader each time it is shown, and shows the current session's LibraryPaneView (the
// library list, adding with the review sheet, groups), a progress page while the reader loads,
// or the failed start's message with "Retry" (ReaderStatePage).
//
//   settings window:  new ui::LibraryPane(coordinator, {}, parent)
//   setup wizard:     new ui::LibraryPane(coordinator, pickedLocations, parent)
//                     (the picked files and folders are reviewed once, when the reader is active)
//
// setInterfaceLocale() sets the language of the pane's texts (and of the view model's own).
// setMinimumListRows() keeps room for several rows in the list (the setup wizard's page scrolls).
// setPicker() replaces the file dialogs of "Add Files…" and "Add Folder…" (tests inject one).
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::session {
class ReaderCoordinator;
}

class QStackedLayout;

namespace tarnwick::ui {

class ReaderStatePage;

class LibraryPaneView;

// What "Add Files…" and "Add Folder…" ask: several files (a ".dictionary" bundle counts as one
// file), or one folder. An empty answer is a cancelled dialog.
enum class PickKind { files, folder };
using LocationPicker = std::function<std::vector<std::filesystem::path>(QWidget* parent, PickKind kind)>;

class LibraryPane final : public QWidget {
  Q_OBJECT

 public:
  LibraryPane(std::shared_ptr<session::ReaderCoordinator> coordinator,
              std::vector<std::filesystem::path> initialLocations = {}, QWidget* parent = nullptr);
  ~LibraryPane() override;

  void setInterfaceLocale(std::string locale);
  void setPicker(LocationPicker picker);
  // The view's list keeps room for at least `rows` rows (LibraryPaneView::setMinimumListRows).
  void setMinimumListRows(int rows);
  // The view of the current session; null while the reader is not active.
  LibraryPaneView* view() const { return view_; }

 Q_SIGNALS:
  void viewChanged(LibraryPaneView* view);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();

  std::shared_ptr<session::ReaderCoordinator> coordinator_;
  std::vector<std::filesystem::path> initialLocations_;
  QStackedLayout* stack_;
  ReaderStatePage* waiting_;
  LibraryPaneView* view_ = nullptr;
  std::string locale_;
  LocationPicker picker_;
  int minimumListRows_ = 0;
};

}  // namespace tarnwick::ui
