/*
 * Decides which index builds to queue and when a body index may be switched on. Reconciling sends
 * a dictionary down one of two paths: one the user added gets its missing indexes if automatic
 * building is on, a restored one at most has unfinished builds queued again. A body build leaves
 * its id in pendingBodyAdopt_ unless that index is already on, and later snapshots empty the set
 * as the indexes become usable. Fuzzy and full-text builds have no such wait.
 */
#include "reader/indexing_policy.h"

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "indexing/library_text.h"
#include "l10n/indexing_log.h"
#include "library/library_model.h"
#include "runtime/log.h"

namespace tarnwick::reader {

using library::IndexType;

namespace {

// The one indexing log (subsystem and category of every other indexing line).
void writeToIndexingLog(std::string_view line) { l10n::indexingLog().write(runtime::LogLevel::notice, line); }

}  // namespace

IndexingPolicy::IndexingPolicy(std::shared_ptr<indexing::IndexingManaging> manager,
                               std::shared_ptr<indexing::IndexBuildEnqueuing> builder,
                               std::function<bool()> autoBuildEnabled,
                               std::function<bool(const dict::Uuid&)> isUserAdded, LogSink log)
    : manager_(std::move(manager)),
      builder_(std::move(builder)),
      autoBuildEnabled_(std::move(autoBuildEnabled)),
      isUserAdded_(std::move(isUserAdded)),
      log_(log ? std::move(log) : LogSink(writeToIndexingLog)) {}

void IndexingPolicy::reconcile() {
  for (const auto& dictionary : manager_->dictionaries()) {
    const dict::Uuid id = dictionary.id();
    // Marked first: a dictionary is considered once, whatever comes of it.
    if (!reconciled_.insert(id).second) continue;
    // Without an isUserAdded_ function every dictionary counts as restored.
    if (!isUserAdded_ || !isUserAdded_(id)) {
      if (resumesInterrupted_) resumeInterrupted(dictionary);
      continue;
    }
    // The id is already in reconciled_, so switching the setting on later does not bring this
    // dictionary back here.
    if (!autoBuildEnabled_ || !autoBuildEnabled_()) continue;

    // A body index already in use is not built again: with bodyEnabled and canBuildIndex() true
    // but indexingEnabled also true, body is false.
    const bool body = dictionary.bodyEnabled && dictionary.canBuildIndex() && !dictionary.indexingEnabled;
    manager_->enableIndex(IndexType::fuzzy, id);
    manager_->enableIndex(IndexType::fullText, id);
    const bool fuzzy = manager_->needsFuzzyIndex(id);
    const bool fullText = manager_->needsFullTextIndex(id);
    log_(fmt::format("[policy] auto-index on add {}: body={} fuzzy={} fullText={}", l10n::logged(dictionary.title()), body, fuzzy,
                     fullText));
    if (body) {
      builder_->enqueue(id, IndexType::body);
      pendingBodyAdopt_.insert(id);
    }
    if (fuzzy) builder_->enqueue(id, IndexType::fuzzy);
    if (fullText) builder_->enqueue(id, IndexType::fullText);
  }
}

void IndexingPolicy::resumeInterrupted(const library::ManagedDictionary& dictionary) {
  const dict::Uuid id = dictionary.id();
  // Unlike in reconcile, indexingEnabled is not tested: a body build interrupted while its index
  // was switched on is queued again too.
  const bool body = dictionary.bodyEnabled && dictionary.canBuildIndex() &&
                    manager_->isBuildInterrupted(IndexType::body, id);
  // A fuzzy or full-text build switched on that never wrote a byte is due as a stopped one is.
  const auto due = [&](IndexType type) {
    return manager_->isBuildInterrupted(type, id) || manager_->isBuildNeverBegun(type, id);
  };
  const bool fuzzy = dictionary.fuzzyEnabled && due(IndexType::fuzzy);
  const bool fullText = dictionary.fullTextEnabled && due(IndexType::fullText);
  if (!body && !fuzzy && !fullText) return;
  log_(fmt::format("[policy] resume interrupted builds of {}: body={} fuzzy={} fullText={}", l10n::logged(dictionary.title()), body,
                   fuzzy, fullText));
  if (body) {
    builder_->enqueue(id, IndexType::body);
    // A body index that is already on needs no adoption.
    if (!dictionary.indexingEnabled) pendingBodyAdopt_.insert(id);
  }
  if (fuzzy) builder_->enqueue(id, IndexType::fuzzy);
  if (fullText) builder_->enqueue(id, IndexType::fullText);
}

void IndexingPolicy::indexingDidUpdate(const indexing::IndexingService::Snapshot&) {
  if (pendingBodyAdopt_.empty()) return;
  // Adoption erases from the set, which would invalidate the iterator of a loop over the set
  // itself, so the ids are copied first. With two ids waiting and one usable, that one is switched
  // on and erased, and the other stays for a later snapshot.
  const std::vector<dict::Uuid> pending(pendingBodyAdopt_.begin(), pendingBodyAdopt_.end());
  for (const auto& id : pending) {
    if (!manager_->isIndexUsable(IndexType::body, id)) continue;
    manager_->enableIndex(IndexType::body, id);
    pendingBodyAdopt_.erase(id);
    log_(fmt::format("[policy] adopt body index for {}", library::upperCaseText(id).substr(0, 8)));
  }
}

void IndexingPolicy::build(const dict::Uuid& id, IndexType type) {
  if (type == IndexType::body) {
    // A set holds the id once, however often Build is pressed before the adoption; the build is
    // still enqueued each time.
    pendingBodyAdopt_.insert(id);
  } else {
    manager_->enableIndex(type, id);
  }
  builder_->enqueue(id, type);
}

void IndexingPolicy::remove(const dict::Uuid& id, IndexType type, bool deleteShared, std::function<void()> removed) {
  log_(fmt::format("[policy] remove {} deleteShared={}", indexing::libraryText(library::rawValue(type)), deleteShared));
  pendingBodyAdopt_.erase(id);
  builder_->cancel(id, type);
  manager_->removeIndexFile(type, id, deleteShared, std::move(removed));
}

}  // namespace tarnwick::reader
