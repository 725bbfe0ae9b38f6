/*
 * Measures what the dictionary indexes and opening snapshots take on disk, and deletes those that
 * belong to no dictionary. An inventory gathers keys, references and owner files from the manager
 * on the calling thread, hands copies to a pool task that only reads the disk, and joins both
 * halves by key back on the UI executor. The reclaim checks its conditions, takes an inventory and
 * then asks the manager again before deleting, because the library can change while the scan runs.
 * A shared alive flag drops results that arrive after the service is destroyed; `done` is then not
 * called.
 */
#include "indexing/index_inventory.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "indexes/index_write_gate.h"
#include "library/library_model.h"
#include "indexes/opening_cache_folder.h"

namespace tarnwick::indexing {

using library::IndexFamily;

namespace {

// The companions SQLite keeps beside a database file: its write-ahead log and shared memory.
constexpr const char* kCompanionSuffixes[] = {"-wal", "-shm"};

// The family whose database file `file` is, or whose write-ahead log or shared memory it is.
std::optional<IndexFamily> familyOfFile(const std::filesystem::path& file) {
  // The whole name must match: "body.sqlite" and "body.sqlite-wal" belong to a family,
  // "body.sqlite.bak" does not.
  const std::string name = file.filename().string();
  for (IndexFamily family : library::kAllIndexFamilies) {
    const std::string database = std::string(library::filename(family)) + ".sqlite";
    if (name == database) return family;
    for (const char* suffix : kCompanionSuffixes) {
      if (name == database + suffix) return family;
    }
  }
  return std::nullopt;
}

// R/Index, or the folder it links to (IndexStorage::baseDirectory); nothing when there is no root.
std::optional<std::filesystem::path> indexFolderOf(const library::IndexStorage& storage) {
  // An exception becomes an empty result, so callers have a single case to handle: the inventory
  // lists keys without sizes, indexBytes gives 0 and the reclaim deletes nothing.
  try {
    return storage.baseDirectory();
  } catch (...) {
    return std::nullopt;
  }
}

// A dictionary file's owner key: its folder and its name up to the first dot, both made absolute
// and lexically normal ("/d/wn" for "/d/wn.index", "/d/x" for "/d/x.ifo" and "/d/x.idx.gz").
std::string ownerKey(const std::filesystem::path& file) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  // If the path cannot be made absolute, the key is built from the path as given. Normalizing is
  // purely textual and follows no links, so one file reached through two links has two keys.
  if (error) absolute = file;
  absolute = absolute.lexically_normal();
  const std::string name = absolute.filename().string();
  // Without a dot, find gives npos and substr keeps the whole name.
  return (absolute.parent_path() / name.substr(0, name.find('.'))).string();
}

// The files of every loaded and every registered dictionary (`registered` may be empty).
std::vector<std::filesystem::path> dictionaryFiles(IndexingManaging& manager,
                                                   const std::vector<library::RegisteredDictionaryRecord>& registered) {
  std::vector<std::filesystem::path> files;
  for (const library::ManagedDictionary& dictionary : manager.dictionaries()) {
    // A dictionary without a source file adds nothing here and so owns no snapshot.
    if (dictionary.sourceURL()) files.push_back(*dictionary.sourceURL());
  }
  for (const auto& record : registered) files.emplace_back(record.mainPath);
  return files;
}

}  // namespace

IndexInventory::Openings IndexInventoryService::scanOpenings(const std::filesystem::path& openings,
                                                             const std::vector<std::filesystem::path>& owners) {
  // Ownership is compared by key, not by path. With the owner "/d/x.ifo", a 100-byte snapshot made
  // for "/d/x.idx" is owned and a 50-byte one made for "/d/y.idx" is not: bytes 150, files 2,
  // orphanBytes 50, one orphan file.
  std::unordered_set<std::string> owned;
  for (const auto& file : owners) owned.insert(ownerKey(file));
  IndexInventory::Openings out;
  for (const auto& snapshot : library::OpeningCacheFolder(openings).stored()) {
    const auto bytes = static_cast<std::int64_t>(snapshot.bytes);
    // Counted before the ownership test, so `bytes` and `files` include the orphans.
    out.bytes += bytes;
    ++out.files;
    if (snapshot.source && owned.contains(ownerKey(*snapshot.source))) continue;
    out.orphanBytes += bytes;
    out.orphanFiles.push_back(snapshot.file);
  }
  return out;
}

std::int64_t IndexInventory::totalBytes() const {
  // Index folders only; the snapshots in `openings` are not part of the sum.
  std::int64_t total = 0;
  for (const Entry& entry : entries) total += entry.bytes;
  return total;
}

std::vector<IndexInventory::Entry> IndexInventory::orphans() const {
  std::vector<Entry> result;
  // Copies are returned in the order of `entries`, which is what gives the reclaim's key list its
  // order.
  for (const Entry& entry : entries) {
    if (entry.isOrphan()) result.push_back(entry);
  }
  return result;
}

std::int64_t IndexInventory::orphanBytes() const {
  std::int64_t total = 0;
  for (const Entry& entry : entries) {
    if (entry.isOrphan()) total += entry.bytes;
  }
  return total;
}

IndexInventoryService::IndexInventoryService(IndexingManaging& manager, runtime::UiExecutor& ui,
                                             runtime::TaskPool& pool, std::function<bool()> isActive)
    : manager_(manager), ui_(ui), pool_(pool), isActive_(std::move(isActive)) {}

std::unordered_map<std::string, std::map<IndexFamily, std::int64_t>> IndexInventoryService::scanBaseDirectory(
    const std::filesystem::path& base) {
  std::unordered_map<std::string, std::map<IndexFamily, std::int64_t>> result;
  std::error_code error;
  std::filesystem::directory_iterator children(base, error);
  if (error) return result;
  for (const auto& child : children) {
    std::error_code childError;
    // is_directory follows links, so a linked key folder is scanned too. A child that cannot be
    // examined is skipped, and the scan goes on with the next one.
    if (!child.is_directory(childError) || childError) continue;
    std::filesystem::directory_iterator files(child.path(), childError);
    if (childError) continue;
    std::map<IndexFamily, std::int64_t> families;
    for (const auto& file : files) {
      const std::optional<IndexFamily> family = familyOfFile(file.path());
      if (!family) continue;
      std::error_code sizeError;
      const auto size = file.file_size(sizeError);
      // A database and its companions add up under one family: 4096 bytes of "body.sqlite" and
      // 1000 of "body.sqlite-wal" give 5096. A file whose size cannot be read adds 0 but still
      // creates the family's item, so its folder stays in the result.
      families[*family] += sizeError ? 0 : static_cast<std::int64_t>(size);
    }
    if (!families.empty()) result.emplace(child.path().filename().string(), std::move(families));
  }
  return result;
}

void IndexInventoryService::indexInventory(std::function<void(IndexInventory)> done) {
  // References, in library order per key; keys in first-reference order.
  std::vector<std::string> referencedKeys;
  std::unordered_map<std::string, std::vector<dict::Uuid>> references;
  for (const library::ManagedDictionary& dictionary : manager_.dictionaries()) {
    const std::string key = manager_.indexKey(dictionary.id());
    // Dictionaries can share a key. With A, B and C on keys k1, k2 and k1, referencedKeys becomes
    // k1, k2 and references holds k1: A, C and k2: B.
    auto [at, inserted] = references.try_emplace(key);
    if (inserted) referencedKeys.push_back(key);
    at->second.push_back(dictionary.id());
  }
  // Captures copies, because it normally runs after this method has returned and must not depend
  // on its locals.
  auto assemble = [referencedKeys, references](
                      const std::unordered_map<std::string, std::map<IndexFamily, std::int64_t>>& scanned) {
    IndexInventory inventory;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& key) {
      // A key that is both referenced and found on disk is added once, by the first pass.
      if (!seen.insert(key).second) return;
      IndexInventory::Entry entry;
      entry.key = key;
      // A referenced key without a folder on disk still gets an entry, with no families and 0
      // bytes.
      if (auto found = scanned.find(key); found != scanned.end()) entry.families = found->second;
      for (const auto& [family, size] : entry.families) entry.bytes += size;
      if (auto found = references.find(key); found != references.end()) entry.referencingDictIDs = found->second;
      inventory.entries.push_back(std::move(entry));
    };
    for (const std::string& key : referencedKeys) add(key);
    std::vector<std::string> scannedKeys;
    for (const auto& [key, families] : scanned) scannedKeys.push_back(key);
    // The scan result is an unordered map; sorting its keys makes the order repeatable. The stable
    // sort below then leaves entries of equal size in this order: referenced keys in library
    // order, then the rest by name.
    std::sort(scannedKeys.begin(), scannedKeys.end());
    for (const std::string& key : scannedKeys) add(key);
    std::stable_sort(inventory.entries.begin(), inventory.entries.end(),
                     [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
    return inventory;
  };
  const std::optional<std::filesystem::path> base = indexFolderOf(manager_.indexStorage());
  if (!base) {
    // Without a base folder `done` is called before this method returns, and the snapshots are not
    // scanned, so `openings` stays at zero.
    done(assemble({}));
    return;
  }
  std::vector<library::RegisteredDictionaryRecord> registered;
  if (const auto store = manager_.store()) {
    try {
      registered = store->registered();
    } catch (...) {
      // the loaded dictionaries alone own snapshots
    }
  }
  runtime::UiExecutor* ui = &ui_;
  std::weak_ptr<bool> alive = alive_;
  // The capture values that need the manager are computed here, on the calling thread. The task
  // holds no pointer to the service and calls only its static scans, so the service may be
  // destroyed meanwhile; the executor behind `ui` must still exist when the task posts.
  pool_.submit(runtime::TaskPriority::utility,
               [ui, alive, base = *base, openings = manager_.indexStorage().openingsDirectory(),
                owners = dictionaryFiles(manager_, registered), assemble, done = std::move(done)](std::stop_token) {
                 auto scanned = scanBaseDirectory(base);
                 auto snapshots = scanOpenings(openings, owners);
                 ui->post([alive, assemble, done, scanned = std::move(scanned), snapshots = std::move(snapshots)] {
                   // The destructor clears the flag, so this fails both when the flag is gone and
                   // when it is false.
                   if (auto a = alive.lock(); !a || !*a) return;
                   IndexInventory inventory = assemble(scanned);
                   inventory.openings = snapshots;
                   done(std::move(inventory));
                 });
               });
}

void IndexInventoryService::reclaimOrphanIndexes(std::function<void(ReclaimResult)> done) {
  // Uses `this`, so the callback below may call it only after its alive check. It is asked twice
  // because the reader can become inactive during the scan.
  const auto active = [this] { return !isActive_ || isActive_(); };
  if (!active()) {
    done({});
    return;
  }
  // The registry must have been read, and every registered dictionary must be loaded.
  const std::shared_ptr<library::LibraryStoring> store = manager_.store();
  if (!store) {
    done({});
    return;
  }
  std::vector<library::RegisteredDictionaryRecord> registered;
  try {
    registered = store->registered();
  } catch (...) {
    // The inventory puts up with an unreadable registry, but here it ends the reclaim: without the
    // list nobody can tell whether a dictionary failed to load.
    done({});
    return;
  }
  std::unordered_set<std::string> loadedIDs;
  for (const library::ManagedDictionary& dictionary : manager_.dictionaries()) {
    loadedIDs.insert(library::upperCaseText(dictionary.id()));
  }
  for (const auto& record : registered) {
    std::string id = record.id;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Both sides are upper-cased, so ids that differ only in letter case match. One registered
    // dictionary that is not loaded stops the whole reclaim, since references come from loaded
    // dictionaries alone and its folder would look like an orphan.
    if (!loadedIDs.contains(id)) {
      done({});
      return;
    }
  }
  std::weak_ptr<bool> alive = alive_;
  indexInventory([this, alive, active, done](IndexInventory inventory) {
    if (auto a = alive.lock(); !a || !*a) return;
    ReclaimResult result;
    const std::optional<std::filesystem::path> base = indexFolderOf(manager_.indexStorage());
    if (base && active()) {
      // A dictionary loaded since the inventory was taken may use one of its orphans by now.
      std::unordered_set<std::string> inUse;
      for (const library::ManagedDictionary& dictionary : manager_.dictionaries()) {
        inUse.insert(manager_.indexKey(dictionary.id()));
      }
      for (const IndexInventory::Entry& entry : inventory.orphans()) {
        const std::filesystem::path folder = *base / entry.key;
        // remove_all deletes everything below the path, so the key must pass all three tests
        // first. A folder that fails one is left for a later reclaim.
        if (inUse.contains(entry.key) || !library::IndexKey::isConfined(entry.key) ||
            library::IndexWriteGate::shared().isHeld(folder.string())) {
          continue;
        }
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        // When the deletion fails part way, the folder is left out of both the keys and the bytes.
        if (error || std::filesystem::exists(folder, error)) continue;
        result.keys.push_back(entry.key);
        // This is the size measured by the inventory, family files only; it is not measured again.
        result.bytes += entry.bytes;
      }
      // Snapshots of dictionaries that left the library. A dictionary loaded since the inventory
      // was taken may own one of them by now: asked again.
      std::unordered_set<std::string> owned;
      // Loaded dictionaries are enough here: files of the registered ones were already among the
      // owners when the inventory chose its orphans.
      for (const auto& file : dictionaryFiles(manager_, {})) owned.insert(ownerKey(file));
      std::unordered_set<std::string> orphans;
      for (const auto& file : inventory.openings.orphanFiles) orphans.insert(file.string());

      // The folder is listed afresh, and a snapshot goes only if it was an orphan in the inventory
      // and still has no owner. One stored under a new name since then is not in `orphans` and
      // stays.
      for (const auto& snapshot : library::OpeningCacheFolder(manager_.indexStorage().openingsDirectory()).stored()) {
        if (!orphans.contains(snapshot.file.string())) continue;
        if (snapshot.source && owned.contains(ownerKey(*snapshot.source))) continue;
        std::error_code error;
        // remove gives false without an error when the file is already gone, so such a file is not
        // counted.
        if (!std::filesystem::remove(snapshot.file, error) || error) continue;
        ++result.snapshotFiles;
        result.snapshotBytes += static_cast<std::int64_t>(snapshot.bytes);
      }
    }
    // The change hook runs before `done`, and only if something was deleted.
    if (!result.keys.empty() || result.snapshotFiles > 0) {
      if (auto hook = manager_.onChange()) hook();
    }
    done(std::move(result));
  });
}

std::int64_t IndexInventoryService::indexBytes(const dict::Uuid& id) {
  const std::string key = manager_.indexKey(id);
  const std::optional<std::filesystem::path> base = indexFolderOf(manager_.indexStorage());
  // The key becomes part of a path, so one that is not confined counts as having no index.
  if (!base || !library::IndexKey::isConfined(key)) return 0;
  std::int64_t total = 0;
  for (IndexFamily family : library::kAllIndexFamilies) {
    const std::filesystem::path database = *base / key / (std::string(library::filename(family)) + ".sqlite");
    for (const std::string& name : {database.string(), database.string() + kCompanionSuffixes[0],
                                    database.string() + kCompanionSuffixes[1]}) {
      std::error_code error;
      const auto size = std::filesystem::file_size(name, error);
      // Family files are asked for by name without listing the folder, and a missing one reports
      // an error and adds nothing.
      if (!error) total += static_cast<std::int64_t>(size);
    }
  }
  return total;
}

}  // namespace tarnwick::indexing
