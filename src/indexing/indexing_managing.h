// What the reader (the indexing service, the indexing policy, the settings model) asks of the
// index coordinator. The coordinator implements each member by forwarding to its own
// operation; everything runs on the UI executor, builds run on the pool and report through
// their streams.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "dict/uuid.h"
#include "indexes/index_build.h"
#include "indexes/index_storage.h"
#include "library/library_model.h"
#include "library/library_store.h"

namespace tarnwick::indexing {

// The unit of the build queue and of the mutation machine: one index type of one dictionary.
struct IndexUnit {
  dict::Uuid dictionaryID;
  library::IndexType type = library::IndexType::body;
  friend bool operator==(const IndexUnit&, const IndexUnit&) = default;
};

class IndexingManaging {
 public:
  virtual ~IndexingManaging() = default;
  // The library's loaded dictionaries; empty once the library is gone.
  virtual std::vector<library::ManagedDictionary> dictionaries() const = 0;
  virtual std::function<void()> onChange() const = 0;
  virtual void setOnChange(std::function<void()> hook) = 0;
  // Called on the UI executor, once per dictionary and type in a session, when an index file
  // met while answering (a look-up in its body index, near words, a full-text search) was found
  // damaged and marked so, and no build writes it: its owner queues the build, so that the index
  // is not left to the dictionary's own file or unsearchable until the next start.
  // Default: never called.
  virtual void setOnIndexDamaged(std::function<void(const dict::Uuid&, library::IndexType)>) {}
  virtual std::shared_ptr<library::LibraryStoring> store() const = 0;
  virtual library::IndexStorage indexStorage() const = 0;

  virtual std::string indexKey(const dict::Uuid& id) = 0;
  // The other loaded dictionaries that use the same index key, in library order.
  virtual std::vector<dict::Uuid> indexSharers(const dict::Uuid& id) = 0;
  virtual bool isIndexUsable(library::IndexType type, const dict::Uuid& id) = 0;
  // isIndexUsable as a check that may run on any thread: what it needs (the dictionary, its key,
  // the storage) is taken now, on the UI executor; the returned function reads the files. The
  // default answers now, on the caller's thread.
  virtual std::function<bool()> usabilityCheck(library::IndexType type, const dict::Uuid& id) {
    const bool usable = isIndexUsable(type, id);
    return [usable] { return usable; };
  }
  virtual void enableIndex(library::IndexType type, const dict::Uuid& id) = 0;
  virtual void disableIndex(library::IndexType type, const dict::Uuid& id) = 0;
  // Switches the type off and removes its files (those other dictionaries share only with
  // `deleteShared`) once no build writes them; `removed` runs on the UI executor when the removal
  // is over: carried out, replaced by a newer request of the same index, or dropped.
  virtual void removeIndexFile(library::IndexType type, const dict::Uuid& id, bool deleteShared,
                               std::function<void()> removed) = 0;
  // An index file of the type exists and only a build makes it usable: its build stopped before
  // its end (a kill, a quit, a failure), or it fails the checks a store makes before it answers
  // (CheckpointedIndexBuild::needsBuildingAnew: empty, not a database, cut short, schema-less,
  // marked damaged, another key's copied here, a link in its place), or one of the fuzzy index's
  // two files stands without the other. Reads the files; false when there is no file or it is
  // busy.
  virtual bool isBuildInterrupted(library::IndexType, const dict::Uuid&) { return false; }
  // A fuzzy or full-text index whose build never wrote a byte: no file of the type at all (its
  // build was queued when the program ended, or its partial file was removed after a full disk).
  // Only meaningful while its switch is on. Reads the folder; false when unsure.
  virtual bool isBuildNeverBegun(library::IndexType, const dict::Uuid&) { return false; }
  virtual bool needsFuzzyIndex(const dict::Uuid& id) = 0;
  virtual bool needsFullTextIndex(const dict::Uuid& id) = 0;
  // Managed builds: each returns at once with the build's progress stream.
  virtual library::IndexBuildStream buildIndex(const dict::Uuid& id) = 0;
  virtual library::IndexBuildStream buildFuzzyIndex(const dict::Uuid& id) = 0;
  virtual library::IndexBuildStream buildFullTextIndex(const dict::Uuid& id) = 0;
};

}  // namespace tarnwick::indexing

template <>
struct std::hash<tarnwick::indexing::IndexUnit> {
  std::size_t operator()(const tarnwick::indexing::IndexUnit& unit) const noexcept {
    return std::hash<tarnwick::dict::Uuid>{}(unit.dictionaryID) * 31u + static_cast<std::size_t>(unit.type);
  }
};
