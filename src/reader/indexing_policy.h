// IndexingPolicy: which index builds start by themselves.
//
// When the user adds a dictionary in the running session and automatic building is on, the
// policy switches on its fuzzy and full-text use, asks the coordinator which indexes are
// missing, and queues the body, fuzzy and full-text builds. Once a body index it asked for has
// become usable, it switches the body index on for that dictionary. It also carries out the
// removal and the building of one index type for the Indexing settings pane. Dictionaries
// restored at start-up are never indexed by the policy, except that, when the host asks for it
// (setResumesInterruptedBuilds), a build stopped before its end (killed, or the program quit)
// is queued again, whatever the automatic building setting: it continues from its checkpoint; so
// is a fuzzy or full-text index switched on whose build never began (no file of it at all: it
// was still waiting when the program ended, or a full disk's partial file was removed).
// Each dictionary is considered once per policy.
//
// Used on the UI executor only: the session calls reconcile() after every change of the
// library and indexingDidUpdate() with every indexing snapshot.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string_view>

#include "dict/uuid.h"
#include "indexing/indexing_managing.h"
#include "indexing/indexing_service.h"
#include "indexes/index_storage.h"

namespace tarnwick::reader {

class IndexingPolicy {
 public:
  // Where the policy's lines go; the default writes them to the indexing log.
  using LogSink = std::function<void(std::string_view line)>;

  // `autoBuildEnabled` is asked at every consideration (the session reads the setting each
  // time); `isUserAdded` tells whether the dictionary was added in this session.
  IndexingPolicy(std::shared_ptr<indexing::IndexingManaging> manager,
                 std::shared_ptr<indexing::IndexBuildEnqueuing> builder, std::function<bool()> autoBuildEnabled,
                 std::function<bool(const dict::Uuid&)> isUserAdded, LogSink log = {});

  // Considers every dictionary of the library not considered before.
  void reconcile();
  void setResumesInterruptedBuilds(bool resumes) { resumesInterrupted_ = resumes; }
  // Adopts the body indexes it asked for that have become usable; the snapshot itself is not read.
  void indexingDidUpdate(const indexing::IndexingService::Snapshot& snapshot);
  // Removes one index type of a dictionary (the user confirmed it in the Indexing pane): cancels
  // its build, waiting or running, and has the coordinator delete its files once no build writes
  // them; `removed` runs on the UI executor when the removal is over.
  void remove(const dict::Uuid& id, library::IndexType type, bool deleteShared, std::function<void()> removed = {});
  // Builds one index type the user asked for (Build or Retry in the Indexing pane) and switches
  // its use on: the fuzzy and full-text switches at once, the body one once its index has become
  // usable, so an index removed and built again is on when it is done.
  void build(const dict::Uuid& id, library::IndexType type);

  const std::set<dict::Uuid>& reconciled() const { return reconciled_; }
  const std::set<dict::Uuid>& pendingBodyAdopt() const { return pendingBodyAdopt_; }

 private:
  std::shared_ptr<indexing::IndexingManaging> manager_;
  std::shared_ptr<indexing::IndexBuildEnqueuing> builder_;
  std::function<bool()> autoBuildEnabled_;
  std::function<bool(const dict::Uuid&)> isUserAdded_;
  LogSink log_;
  std::set<dict::Uuid> reconciled_;
  std::set<dict::Uuid> pendingBodyAdopt_;
  bool resumesInterrupted_ = false;

  // Queues the builds of a restored dictionary that stopped before their end.
  void resumeInterrupted(const library::ManagedDictionary& dictionary);
};

}  // namespace tarnwick::reader
