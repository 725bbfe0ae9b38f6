// IndexingStatus: the latest indexing snapshot of the session, as the reader window shows it.
//
// The session assigns every snapshot of the service's stream to it; the controls bar reads the
// status line and each dictionary's progress from it and pauses or resumes the service through
// it. Observers are told of every new snapshot before it takes effect. UI executor only.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include "dict/uuid.h"
#include "indexing/indexing_service.h"

namespace tarnwick::reader {

class IndexingStatus {
 public:
  using Snapshot = indexing::IndexingService::Snapshot;
  using WillChange = std::function<void(const Snapshot& next)>;

  // Starts with the empty snapshot; does not subscribe to the service itself.
  explicit IndexingStatus(indexing::IndexingService& indexing) : indexing_(indexing) {}

  indexing::IndexingService& indexing() const { return indexing_; }
  const Snapshot& snapshot() const { return snapshot_; }
  // Tells every observer, then stores the snapshot.
  void setSnapshot(Snapshot snapshot);
  // Returns a token for stopObserving.
  int observe(WillChange observer);
  void stopObserving(int token) { observers_.erase(token); }

  // A build of the dictionary runs or is stopping.
  bool isIndexing(const dict::Uuid& id) const { return snapshot_.jobs.contains(id); }
  // That build's progress; none without a build or while unknown.
  std::optional<double> fraction(const dict::Uuid& id) const;

 private:
  indexing::IndexingService& indexing_;
  Snapshot snapshot_;
  std::map<int, WillChange> observers_;
  int nextToken_ = 0;
};

}  // namespace tarnwick::reader
