// RootViewReactions: what the reader window does when the look-up view model changes, beyond
// showing the change — the find bar's part in a full-text search and the end of a pending or shown
// hover popover.
//
// Find: when a full-text search shows results (fullTextHighlightNonce), the window's find model
// searches the article for the search's terms, any of them ("Any" on), and the find bar opens if it
// was closed, without taking the keyboard focus; returning to headword search closes a bar opened
// that way. A bar the user opened (findOpenedByHand) stays open when the mode changes. Clearing
// the search (the history shows) closes the bar either way.
//
// Hover: a pending or shown hover popover ends (LinkPickerPresenter::cancelHover; a click popover
// stays) when another entry is shown, the search text changes, the hover scope changes (the
// enabled, unmuted dictionaries of the active group) or the setting hoverLinkChoices is switched
// off; every popover closes when the root view leaves the screen.
//
// Threading: UI thread. The settings store may report from any thread; that report is posted.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

#include "dict/uuid.h"
#include "runtime/observable.h"

class QWidget;

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::find {
class ArticleFindModel;
}

namespace tarnwick::ui {

namespace chrome {
class LinkPickerPresenter;
}

class RootViewReactions final : public QObject {
 public:
  // REQUIRES: `find` outlives this object; `rootView` is its parent.
  RootViewReactions(std::shared_ptr<lookup::LookupViewModel> vm, find::ArticleFindModel& find,
                    chrome::LinkPickerPresenter& linkPicker, QWidget* rootView);
  ~RootViewReactions() override;

  // The user opened the find bar: a plain search from now on, no longer tied to full text.
  void findOpenedByHand();
  // Whether the find bar is open because a full-text result asked for it.
  bool findShownForFullText() const { return findShownForFullText_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void highlightFullText();
  void searchModeChanged();
  void sidebarChanged();
  void hoverScopeMayHaveChanged();
  void hoverSettingChanged();
  void cancelHover();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  find::ArticleFindModel& find_;
  QPointer<chrome::LinkPickerPresenter> linkPicker_;
  bool findShownForFullText_ = false;
  std::vector<dict::Uuid> hoverScope_;
  runtime::Subscription hoverSettingWatch_;
};

}  // namespace tarnwick::ui
