// The host's own commands for text selected in an article. The host hands a list of
// ArticleSelectionAction to the reader; ReaderInterop keeps it (one object owned by the reader's
// coordinator, across sessions) and the article views read the current list each time they build
// a selection's context menu, adding one item per action in list order (title as given, the
// system image when there is one; choosing it calls the handler with the selected text). An
// absent ReaderInterop behaves as an empty list. Ids are not checked for uniqueness.
//
// Threading: assigned, read and observed on the UI thread; handlers are called there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/observable.h"

namespace tarnwick::reader {

struct ArticleSelectionAction {
  std::string id;
  std::string title;  // shown as given; the reader does not localise it
  std::optional<std::string> systemImage;
  std::function<void(const std::string& selectedText)> handler;
};

class ReaderInterop {
 public:
  using Actions = std::vector<ArticleSelectionAction>;
  using Observer = std::function<void(const Actions&)>;

  ReaderInterop() = default;
  ReaderInterop(const ReaderInterop&) = delete;
  ReaderInterop& operator=(const ReaderInterop&) = delete;

  const Actions& selectionActions() const noexcept { return actions_; }

  // Replaces the whole list and then calls every observer with it (every assignment counts,
  // even of an equal-looking list: actions cannot be compared).
  void setSelectionActions(Actions actions);

  // Calls `observer` at once with the current list and after every assignment, until the
  // subscription is dropped.
  [[nodiscard]] runtime::Subscription observe(Observer observer);

 private:
  struct Watcher {
    std::shared_ptr<runtime::Subscription::Slot> slot;
    Observer observer;
  };
  Actions actions_;
  std::vector<Watcher> watchers_;
};

// The list an article view offers for an optional interop object: empty without one.
inline const ReaderInterop::Actions& selectionActionsOf(const ReaderInterop* interop) {
  static const ReaderInterop::Actions none;
  return interop != nullptr ? interop->selectionActions() : none;
}

}  // namespace tarnwick::reader
