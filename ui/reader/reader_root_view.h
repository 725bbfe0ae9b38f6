// ReaderRootView: the reader window's content for one session, every widget a thin view over
// the session's lookup::LookupViewModel. From top to bottom: the sliding controls panel (the
// controls bar and the ribbon, set by setControlsBar / setRibbon), the split of the search pane
// (left, 260 wide by default, its width kept under "Pewterbook.RootSplit.leftWidth", written once
// when a drag ends) and the article pane (right; the split stays left to right in right-to-left
// languages, each pane mirrors inside), and the footer: the line of a settings write that failed
// and the count of the active dictionaries.
//
// Keys (actions(), also put into the window's menus): Find in article (Ctrl+F), Find Next (F3,
// Ctrl+G), Find Previous (Shift+F3, Ctrl+Shift+G), Back (Alt+Left), Forward (Alt+Right), Zoom In
// (Ctrl+= and Ctrl++), Zoom Out (Ctrl+-), Actual Size (Ctrl+0); Escape closes the find bar or
// returns to the search field. Typing anywhere in the window goes to the search field. What the
// window does on the view model's changes (find for a full-text result, the end of a hover
// popover) is RootViewReactions.
//
// Object names (tests and accessibility): "reader.search", "reader.results", "reader.history",
// "reader.article", "reader.search-mode", "reader.clear-search", "reader.submit-search",
// "reader.footer".
#pragma once

#include <QWidget>

#include <memory>

class QAction;
class QLabel;
class QSplitter;
class QVBoxLayout;

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::find {
class ArticleFindModel;
}
namespace tarnwick::reader {
class ReaderInterop;
}
namespace tarnwick::session {
enum class ReaderIconStyle;  // session/reader_coordinator.h
}

namespace tarnwick::ui {

class ArticlePane;
class SettingWriteNotice;
class SearchPane;
class SlidingPanel;
class TypeToSearch;
class SearchLineEdit;
class ResultList;
class RootViewReactions;
namespace chrome {
class ControlsBar;
class FindBar;
class LinkPickerPresenter;
}  // namespace chrome

class LastPointer;
class ReaderRootView final : public QWidget {
  Q_OBJECT

 public:
  // `interop`: the host's actions for selected article text (outlives the view); null: none.
  ReaderRootView(std::shared_ptr<lookup::LookupViewModel> vm, const reader::ReaderInterop* interop = nullptr,
                 QWidget* parent = nullptr);
  ~ReaderRootView() override;

  const std::shared_ptr<lookup::LookupViewModel>& viewModel() const { return vm_; }
  SearchPane* searchPane() const { return search_; }
  ArticlePane* articlePane() const { return article_; }
  SearchLineEdit* searchField() const;
  ResultList* resultList() const;
  SlidingPanel* controlsPanel() const { return panel_; }
  QSplitter* splitter() const { return split_; }
  QLabel* footer() const { return footer_; }
  // The line beside the footer that shows a settings write that failed (the reader's store; the
  // application adds its own).
  SettingWriteNotice* writeNotice() const { return writeNotice_; }
  // The window's find model: the find bar and every article view follow it.
  find::ArticleFindModel& findModel() const { return *findModel_; }
  // The chrome the view places itself: the controls bar (with the ribbon) in the top panel, the
  // find bar over the article, and the link menu's presenter.
  chrome::ControlsBar* controlsBar() const { return controls_; }
  chrome::FindBar* chromeFindBar() const { return chromeFindBar_; }
  chrome::LinkPickerPresenter* linkPicker() const { return linkPicker_; }

  // Places of the chrome widgets (the view takes ownership; null removes).
  void setControlsBar(QWidget* bar);
  void setRibbon(QWidget* ribbon);
  void setFindBar(QWidget* bar);
  // Slides the controls panel away or back (at once with reduced motion).
  void setControlsCollapsed(bool collapsed);

  enum class Command { find, findNext, findPrevious, back, forward, zoomIn, zoomOut, actualSize };
  QAction* action(Command command) const;
  QList<QAction*> commandActions() const;
  void retranslate();

  // The icon style the host chose (`IconStyle::shared()`, set by the root host), which the views
  // that draw symbols follow; iconStyleChanged when it changes.
  session::ReaderIconStyle iconStyle() const;

 Q_SIGNALS:
  // The article pane shows an article (the renderer painted it).
  void articleShown();
  // Find in article, F3 and Shift+F3, for the find bar.
  void findRequested();
  void findNextRequested();
  void findPreviousRequested();
  void iconStyleChanged(session::ReaderIconStyle style);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether typed keys reach the search field: while a dictionary is searchable, and while the
  // library restores (the word is looked up once it is ready).
  bool typingTaken() const;
  void storeLeftWidth();
  void showFooter();
  void openFind();
  void escape();
  void updateCommands();
  // The stored "articleZoom" as it stands (a non-finite value reads as 1.0), which the zoom
  // commands step from.
  double storedZoom() const;
  void placeChrome();
  void hoverLink(const QString& word);
  void activateLink(const QString& word, bool forceMenu);
  void showLinkMenu();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  std::unique_ptr<find::ArticleFindModel> findModel_;
  SlidingPanel* panel_ = nullptr;
  QWidget* panelContent_ = nullptr;
  QVBoxLayout* panelLayout_ = nullptr;
  QWidget* controlsBar_ = nullptr;
  QWidget* ribbon_ = nullptr;
  QSplitter* split_ = nullptr;
  SearchPane* search_ = nullptr;
  ArticlePane* article_ = nullptr;
  QLabel* footer_ = nullptr;
  SettingWriteNotice* writeNotice_ = nullptr;
  bool leftWidthMoved_ = false;  // the divider moved since the width was last written
  TypeToSearch* typing_ = nullptr;
  QList<QAction*> actions_;
  chrome::ControlsBar* controls_ = nullptr;
  chrome::FindBar* chromeFindBar_ = nullptr;
  chrome::LinkPickerPresenter* linkPicker_ = nullptr;
  LastPointer* pointer_ = nullptr;
  RootViewReactions* reactions_ = nullptr;
};

}  // namespace tarnwick::ui
