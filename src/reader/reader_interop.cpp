/*
 * Keeps the host's selection actions and passes each new list to the observers still subscribed.
 */
#include "reader/reader_interop.h"

namespace tarnwick::reader {

void ReaderInterop::setSelectionActions(Actions actions) {
  actions_ = std::move(actions);
  std::erase_if(watchers_, [](const Watcher& w) { return !w.slot->active.load(); });
  const auto watchers = watchers_;  // an observer may subscribe or assign again
  for (const auto& watcher : watchers) {
    std::lock_guard lock(watcher.slot->mutex);
    // Checked again because an earlier observer in this loop may have ended this subscription
    // after the copy was made.
    if (watcher.slot->active.load()) watcher.observer(actions_);
  }
}

runtime::Subscription ReaderInterop::observe(Observer observer) {
  auto slot = std::make_shared<runtime::Subscription::Slot>();
  watchers_.push_back(Watcher{slot, observer});
  observer(actions_);
  return runtime::Subscription(slot);
}

}  // namespace tarnwick::reader
