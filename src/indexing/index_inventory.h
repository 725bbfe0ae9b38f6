// The index inventory: every index folder under <root>/Index with the size of its family files
// and the loaded dictionaries that use it, and the reclaim of orphans — folders that no loaded
// dictionary uses (left behind, for example, when a dictionary file was changed in place and
// its key moved on). The indexing service offers both to the settings pane; they use only the
// coordinator's indexing interface (dictionaries, store, indexStorage, indexKey, onChange).
//
// Only family database files count: "body", "fuzzy", "phonetic" or "fulltext" with the
// extension "sqlite", together with their -wal and -shm files (the space a build's log holds is
// index space too: counted with its family); anything else is neither counted nor listed. A
// folder without any of these never appears (and so is never an orphan).
//
// The opening snapshots in R/Openings (indexes/opening_cache_folder.h) are counted apart
// (`openings`): a snapshot belongs to a dictionary when the file it was made for lies in the
// dictionary's folder under the dictionary's name (the part before the first dot: "wn.index"
// for "wn.index", "x.idx" for "x.ifo"), for a loaded or a registered dictionary; any other
// snapshot, or one whose header cannot be read, is an orphan, and reclaim deletes it under the
// same conditions as the index folders.
//
// Reclaim deletes only when it is safe: the reader is active (the `isActive` test given at
// construction), the registry store is there and was read, and every registered dictionary is
// loaded — a dictionary that failed to load, or a library still loading, keeps its folder. A
// folder whose path is held in the index write gate is being written and is left alone. Only
// folders really removed are reported.
//
// Threading: every member is called on the UI executor and calls back there; the disk scan
// runs on the task pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "dict/uuid.h"
#include "indexing/indexing_managing.h"
#include "indexes/index_storage.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::indexing {

struct IndexInventory {
  struct Entry {
    std::string key;
    std::int64_t bytes = 0;
    std::map<library::IndexFamily, std::int64_t> families;
    std::vector<dict::Uuid> referencingDictIDs;  // library order

    bool isOrphan() const noexcept { return referencingDictIDs.empty(); }
  };

  std::vector<Entry> entries;  // largest first

  // R/Openings: every snapshot file, and those no dictionary of the library owns.
  struct Openings {
    std::int64_t bytes = 0;
    std::int64_t files = 0;
    std::int64_t orphanBytes = 0;
    std::vector<std::filesystem::path> orphanFiles;
  };
  Openings openings;

  std::int64_t totalBytes() const;
  std::vector<Entry> orphans() const;
  std::int64_t orphanBytes() const;
};

struct ReclaimResult {
  std::vector<std::string> keys;  // inventory order
  std::int64_t bytes = 0;
  // Orphan opening snapshots deleted, and their size (not in `bytes`).
  std::int64_t snapshotFiles = 0;
  std::int64_t snapshotBytes = 0;
};

class IndexInventoryService {
 public:
  // `manager` must outlive the service; `isActive` (default: always) tells whether the reader
  // is still active.
  IndexInventoryService(IndexingManaging& manager, runtime::UiExecutor& ui, runtime::TaskPool& pool,
                        std::function<bool()> isActive = {});

  void indexInventory(std::function<void(IndexInventory)> done);
  void reclaimOrphanIndexes(std::function<void(ReclaimResult)> done);
  // The summed size of the four family files of the dictionary's index key, their -wal and -shm
  // files included.
  std::int64_t indexBytes(const dict::Uuid& id);

  // folder name → family → size, for the key folders under `base` that hold a family file;
  // empty when `base` cannot be listed. Blocking.
  static std::unordered_map<std::string, std::map<library::IndexFamily, std::int64_t>> scanBaseDirectory(
      const std::filesystem::path& base);
  // The snapshots in `openings` and which of them no dictionary file in `owners` owns (see
  // above). Blocking; reads only the snapshots' headers.
  static IndexInventory::Openings scanOpenings(const std::filesystem::path& openings,
                                               const std::vector<std::filesystem::path>& owners);

 private:
  IndexingManaging& manager_;
  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  std::function<bool()> isActive_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~IndexInventoryService() { *alive_ = false; }
  IndexInventoryService(const IndexInventoryService&) = delete;
  IndexInventoryService& operator=(const IndexInventoryService&) = delete;
};

}  // namespace tarnwick::indexing
