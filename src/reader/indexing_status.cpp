/*
 * Passes each new indexing snapshot to the observers and only then stores it, so snapshot() still
 * returns the old one during their calls.
 */
#include "reader/indexing_status.h"

#include <utility>
#include <vector>

namespace tarnwick::reader {

void IndexingStatus::setSnapshot(Snapshot snapshot) {
  // Copied so that an observer may call observe or stopObserving without disturbing the loop.
  std::vector<WillChange> observers;
  observers.reserve(observers_.size());
  for (const auto& [token, observer] : observers_) observers.push_back(observer);
  for (const auto& observer : observers) observer(snapshot);
  snapshot_ = std::move(snapshot);
}

int IndexingStatus::observe(WillChange observer) {
  const int token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

std::optional<double> IndexingStatus::fraction(const dict::Uuid& id) const {
  auto found = snapshot_.jobs.find(id);
  return found == snapshot_.jobs.end() ? std::nullopt : found->second.fraction;
}

}  // namespace tarnwick::reader
