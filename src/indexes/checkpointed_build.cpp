#include "indexes/checkpointed_build.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <tuple>
#include <vector>

#include "base/regular_file.h"
#include "indexes/content_fingerprint.h"
#include "indexes/dictionary_item.h"
#include "indexes/file_facts.h"
#include "indexes/index_storage.h"
#include "indexes/sha256.h"
#include "text/fold.h"

namespace tarnwick::library {
namespace {

// The file whose bytes stand for a dictionary: a bundle folder by its Body.data.
std::filesystem::path contentFile(const std::filesystem::path& path) {
  if (base::isFolder(path)) {
    if (auto body = bundleBodyData(path)) return *body;
  }
  return path;
}

std::atomic<std::uint64_t> wholeFileReads{0};

std::optional<std::string> hashFile(const std::filesystem::path& path) {
  try {
    base::RegularFile file(path);
    wholeFileReads.fetch_add(1, std::memory_order_relaxed);
    Sha256 digest;
    constexpr std::uint64_t kBufferBytes = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kBufferBytes);  // no zero-filling
    std::uint64_t offset = 0;
    while (offset < file.size()) {
      const std::uint64_t n = std::min<std::uint64_t>(kBufferBytes, file.size() - offset);
      if (!file.readAt(offset, std::span<std::uint8_t>(buffer.get(), n))) return std::nullopt;
      digest.update(std::span<const std::uint8_t>(buffer.get(), n));
      offset += n;
    }
    return Sha256::hex(digest.finish());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<SourceStamp> sourceStampOf(const std::optional<std::filesystem::path>& source) {
  if (!source) return std::nullopt;
  struct stat st {};
  if (::stat(source->c_str(), &st) != 0) return std::nullopt;
  SourceStamp stamp;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  if (S_ISDIR(st.st_mode)) {
    // A bundle is stamped by its body file.
    if (auto body = bundleBodyData(*source)) return sourceStampOf(*body);
  }
  return stamp;
}

namespace SourceHash {

std::optional<std::string> compute(const std::filesystem::path& path) {
  const std::filesystem::path file = contentFile(path);
  const std::optional<dict::FileStamp> stamp = dict::FileStamp::of(file);
  if (!stamp) return std::nullopt;
  if (auto known = FileFacts::recall(FileFacts::Fact::wholeFileHash, file, *stamp)) return known;
  std::optional<std::string> hash = hashFile(file);
  // Kept only when the file did not change while it was read.
  if (hash && dict::FileStamp::of(file) == stamp) FileFacts::remember(FileFacts::Fact::wholeFileHash, file, *stamp, *hash);
  return hash;
}

std::uint64_t fileReads() noexcept { return wholeFileReads.load(std::memory_order_relaxed); }

}  // namespace SourceHash

std::optional<std::int64_t> parseStoredInteger(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t digitsFrom = text.front() == '-' ? 1 : 0;
  if (digitsFrom == text.size()) return std::nullopt;
  for (std::size_t i = digitsFrom; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> parseStoredDouble(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Two modification times closer than this are one time (a double holds a current time in
// seconds to about a quarter of a microsecond).
constexpr double kSameTimeSeconds = 1e-6;

std::string formatStoredDouble(double value) {
  std::array<char, 64> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::optional<std::string> readMeta(sqlite::Connection& connection, std::string_view key) {
  sqlite::Statement select = connection.prepare("SELECT value FROM meta WHERE key = ?");
  select.bindText(1, key);
  if (!select.step()) return std::nullopt;
  return select.text(0);
}

std::string itemsDigest(const std::vector<std::string>& items) {
  Sha256 digest;
  for (const std::string& item : items) {
    std::array<std::uint8_t, 8> length{};
    for (std::size_t b = 0; b < length.size(); ++b) length[b] = static_cast<std::uint8_t>(item.size() >> (8 * b));
    digest.update(length);
    digest.update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(item.data()), item.size()));
  }
  return Sha256::hex(digest.finish());
}

namespace {

// A stored fingerprint ("size:hex") in the form of an index key ("size-hex").
std::string asKey(std::string fingerprint) {
  for (char& c : fingerprint) {
    if (c == ':') c = '-';
  }
  return fingerprint;
}

// `folder` is `base` or `base` followed by "-" and a decimal number (a second file of the same
// fingerprint).
bool namesKeyOf(std::string_view folder, std::string_view base) {
  if (!folder.starts_with(base)) return false;
  folder.remove_prefix(base.size());
  if (folder.empty()) return true;
  if (folder.size() < 2 || folder.front() != '-') return false;
  folder.remove_prefix(1);
  return std::all_of(folder.begin(), folder.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool liesIn(const std::optional<std::string>& storedKey, const std::optional<std::string>& storedFingerprint,
            const std::filesystem::path& databasePath) {
  if (databasePath.empty()) return true;
  const std::string folder = databasePath.parent_path().filename().string();
  if (storedKey) return *storedKey == folder;
  if (storedFingerprint) return namesKeyOf(folder, asKey(*storedFingerprint));
  return true;
}

}  // namespace

bool liesInItsOwnFolder(sqlite::Connection& connection, const std::filesystem::path& databasePath) {
  if (databasePath.empty()) return true;
  return liesIn(readMeta(connection, MetaKey::indexKey), readMeta(connection, MetaKey::sourceFingerprint),
                databasePath);
}

void writeMeta(sqlite::Connection& connection, std::string_view key, std::string_view value) {
  sqlite::Statement insert = connection.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)");
  insert.bindText(1, key).bindText(2, value);
  insert.run();
}

void CheckpointedIndexBuild::stamp(std::int64_t expectedCount, std::int64_t offset,
                                   const std::optional<std::filesystem::path>& source) {
  std::optional<std::string> fingerprint;
  std::optional<std::string> hash;
  if (source) {
    fingerprint = ContentFingerprint::compute(*source);
    if (offset == 0) hash = SourceHash::compute(*source);
  }
  const std::optional<SourceStamp> stamp = sourceStampOf(source);
  database_.write([&](sqlite::Connection& c) {
    writeMeta(c, MetaKey::indexVersion, indexVersion_);
    writeMeta(c, MetaKey::foldVersion, std::to_string(text::kFoldVersion));
    writeMeta(c, MetaKey::expectedCount, std::to_string(expectedCount));
    writeMeta(c, MetaKey::buildState, kBuildStateBuilding);
    if (stamp) {
      writeMeta(c, MetaKey::sourceSize, std::to_string(stamp->size));
      writeMeta(c, MetaKey::sourceMtime, formatStoredDouble(stamp->mtime));
    }
    if (fingerprint) writeMeta(c, MetaKey::sourceFingerprint, *fingerprint);
    if (hash) writeMeta(c, MetaKey::sourceHash, *hash);
    if (itemsDigest_) writeMeta(c, MetaKey::builtItems, *itemsDigest_);
    if (!database_.path().empty()) {
      writeMeta(c, MetaKey::indexKey, database_.path().parent_path().filename().string());
    }
    if (offset == 0) writeCheckpoint(c, 0);
  });
}

void CheckpointedIndexBuild::writeCheckpoint(sqlite::Connection& connection, std::int64_t count) const {
  writeMeta(connection, MetaKey::builtCount, std::to_string(count));
  if (rowMark_) {
    writeMeta(connection, MetaKey::builtRows, std::to_string(count) + " " + std::to_string(rowMark_(connection)));
  }
}

void CheckpointedIndexBuild::finish(std::int64_t processed) {
  // The one transaction that makes the index complete: the count of items seen and the mark.
  database_.write([&](sqlite::Connection& c) {
    if (finishStep_) finishStep_(c);
    writeMeta(c, MetaKey::expectedCount, std::to_string(processed));
    writeMeta(c, MetaKey::buildState, kBuildStateComplete);
  });
  try {
    database_.executeOutsideTransaction("VACUUM");
  } catch (const std::exception&) {
    // Compaction is a nicety: the index is complete without it.
  }
  try {
    database_.executeOutsideTransaction("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception&) {
  }
}

CheckpointedIndexBuild::SourceMatch CheckpointedIndexBuild::matchSource(
    const std::optional<std::filesystem::path>& source) {
  struct Stored {
    std::optional<std::string> version, fold, fingerprint, hash, key;
    std::optional<std::int64_t> size;
    std::optional<double> mtime;
  } stored;
  try {
    stored = database_.read([](sqlite::Connection& c) {
      Stored s;
      s.version = readMeta(c, MetaKey::indexVersion);
      s.fold = readMeta(c, MetaKey::foldVersion);
      if (auto v = readMeta(c, MetaKey::sourceSize)) s.size = parseStoredInteger(*v);
      if (auto v = readMeta(c, MetaKey::sourceMtime)) s.mtime = parseStoredDouble(*v);
      s.fingerprint = readMeta(c, MetaKey::sourceFingerprint);
      s.hash = readMeta(c, MetaKey::sourceHash);
      s.key = readMeta(c, MetaKey::indexKey);
      return s;
    });
  } catch (const std::exception&) {
    return SourceMatch::none;
  }
  // Another key's file (copied or moved here) answers for nobody here.
  if (!liesIn(stored.key, stored.fingerprint, database_.path())) return SourceMatch::none;
  if (!stored.version || *stored.version != indexVersion_) return SourceMatch::none;
  // Folded keys written under another fold rule answer other words.
  if (!stored.fold || *stored.fold != std::to_string(text::kFoldVersion)) return SourceMatch::none;
  if (!source) return SourceMatch::byVersion;
  const std::optional<SourceStamp> current = sourceStampOf(source);
  if (!current) return SourceMatch::none;
  if (!stored.size || *stored.size != current->size) return SourceMatch::none;
  // The file must have been built from this content, whatever the times say (two files of one
  // size written in the same clock tick share their modification time). The fingerprint is
  // remembered with the source's stamp, so this reads the source only once per change.
  const std::optional<std::string> fingerprint = IndexKey::deriveForSourceAt(*source);
  if (!stored.fingerprint || !fingerprint || asKey(*stored.fingerprint) != *fingerprint) return SourceMatch::none;
  // The stamp matches only on the very same modification time (nanoseconds, stored as the
  // shortest exact double): a whole second of tolerance would serve an edit made within that
  // second from the old index.
  if (stored.mtime && std::fabs(*stored.mtime - current->mtime) < kSameTimeSeconds) return SourceMatch::byStamp;
  // The time moved: the fingerprint saw the size and both ends, the whole-file hash sees the rest.
  if (!stored.hash) return SourceMatch::none;
  const std::optional<std::string> hash = SourceHash::compute(*source);
  if (!hash || *hash != *stored.hash) return SourceMatch::none;
  return SourceMatch::byContent;
}

void CheckpointedIndexBuild::restampTime(const std::filesystem::path& source) {
  if (database_.isReadOnly()) return;
  const std::optional<SourceStamp> stamp = sourceStampOf(source);
  if (!stamp) return;
  try {
    database_.write([&](sqlite::Connection& c) { writeMeta(c, MetaKey::sourceMtime, formatStoredDouble(stamp->mtime)); });
    database_.checkpointNow();
  } catch (const std::exception&) {
    // Best effort: the next check confirms by content again.
  }
}

std::optional<std::int64_t> CheckpointedIndexBuild::resumeOffset(const std::optional<std::filesystem::path>& source) {
  if (matchSource(source) == SourceMatch::none) return std::nullopt;
  try {
    return database_.read([&](sqlite::Connection& c) -> std::optional<std::int64_t> {
      // A file marked damaged is cleared, never continued.
      if (readMeta(c, MetaKey::buildState) == std::optional<std::string>(kBuildStateDamaged)) return std::nullopt;
      // A position counted in another list of items says nothing about this one.
      if (itemsDigest_ && readMeta(c, MetaKey::builtItems) != itemsDigest_) return std::nullopt;
      const std::optional<std::string> built = readMeta(c, MetaKey::builtCount);
      if (!built) return std::nullopt;
      const std::optional<std::int64_t> value = parseStoredInteger(*built);
      if (!value || *value < 0) return std::nullopt;
      if (rowMark_) {
        // The count is trusted only with the rows it was committed with.
        const std::string expected = *built + " " + std::to_string(rowMark_(c));
        if (readMeta(c, MetaKey::builtRows) != std::optional<std::string>(expected)) return std::nullopt;
      }
      return value;
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool CheckpointedIndexBuild::isComplete(const std::optional<std::filesystem::path>& source) {
  if (matchSource(source) == SourceMatch::none) return false;
  try {
    return database_.read([](sqlite::Connection& c) {
      const std::optional<std::string> state = readMeta(c, MetaKey::buildState);
      if (!state || *state != kBuildStateComplete) return false;
      const std::optional<std::string> built = readMeta(c, MetaKey::builtCount);
      const std::optional<std::string> expected = readMeta(c, MetaKey::expectedCount);
      if (!built || !expected) return false;
      const auto b = parseStoredInteger(*built);
      const auto e = parseStoredInteger(*expected);
      return b && e && *b >= *e;
    });
  } catch (const std::exception&) {
    return false;
  }
}

CheckpointedIndexBuild::StoredSourceInfo CheckpointedIndexBuild::storedSourceInfo() {
  try {
    return database_.read([](sqlite::Connection& c) {
      StoredSourceInfo info;
      if (auto v = readMeta(c, MetaKey::sourceSize)) info.size = parseStoredInteger(*v);
      if (auto v = readMeta(c, MetaKey::sourceMtime)) info.mtime = parseStoredDouble(*v);
      info.fingerprint = readMeta(c, MetaKey::sourceFingerprint);
      info.hash = readMeta(c, MetaKey::sourceHash);
      return info;
    });
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::string> CheckpointedIndexBuild::storedSourceHash(const std::filesystem::path& indexPath) {
  if (!base::isRegularFile(indexPath)) return std::nullopt;
  try {
    sqlite::Database database(indexPath, sqlite::Configuration::indexStore(), sqlite::OpenMode::readOnly);
    return database.read([&](sqlite::Connection& c) -> std::optional<std::string> {
      if (!liesInItsOwnFolder(c, indexPath)) return std::nullopt;
      return readMeta(c, MetaKey::sourceHash);
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The index's "-wal" and "-shm" names, which SQLite opens beside the file.
std::array<std::filesystem::path, 2> journalsOf(const std::filesystem::path& indexPath) {
  return {std::filesystem::path(indexPath.string() + "-wal"), std::filesystem::path(indexPath.string() + "-shm")};
}

bool isLink(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool CheckpointedIndexBuild::needsBuildingAnew(const std::filesystem::path& indexPath) {
  struct stat st {};
  if (::lstat(indexPath.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // refused by every store; the build replaces the link
  // A journal name that is a link: SQLite refuses to open it, so no store can read the index.
  for (const auto& journal : journalsOf(indexPath)) {
    if (isLink(journal)) return true;
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;
  try {
    sqlite::Database database(indexPath, sqlite::Configuration::indexCheck(), sqlite::OpenMode::readOnly);
    return database.read([&](sqlite::Connection& c) {
      sqlite::Statement meta = c.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'meta'");
      if (!meta.step()) return true;
      const std::optional<std::string> state = readMeta(c, MetaKey::buildState);
      // No state at all: a build made the file and its tables and stopped before it stamped
      // them (while it listed the headwords, say). Such a file is never complete.
      if (!state || state == std::optional<std::string>(kBuildStateBuilding) ||
          state == std::optional<std::string>(kBuildStateDamaged)) {
        return true;
      }
      return !liesInItsOwnFolder(c, indexPath) || !databaseHoldsItsPages(c, indexPath);
    });
  } catch (const sqlite::SQLiteError& error) {
    // Busy: another connection writes it, and its own end decides. Anything else (not a
    // database, a damaged page on the way to the meta table, a file that cannot be read) fails
    // the checks every store makes, so only a new build makes it usable.
    return !error.isBusy();
  } catch (const std::exception&) {
    return true;
  }
}

std::optional<std::string> CheckpointedIndexBuild::storedMeta(const std::filesystem::path& indexPath,
                                                              std::string_view key) {
  if (!base::isRegularFile(indexPath)) return std::nullopt;
  try {
    sqlite::Database database(indexPath, sqlite::Configuration::indexStore(), sqlite::OpenMode::readOnly);
    return database.read([key](sqlite::Connection& c) { return readMeta(c, key); });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The file holds every page SQLite's header counts (with what the WAL holds beside it): a
// truncated file is refused before a query meets the missing pages.
bool databaseHoldsItsPages(sqlite::Connection& c, const std::filesystem::path& path) {
  if (path.empty()) return true;
  sqlite::Statement count = c.prepare("PRAGMA page_count");
  sqlite::Statement size = c.prepare("PRAGMA page_size");
  if (!count.step() || !size.step()) return false;
  const std::int64_t pages = count.int64(0);
  const std::int64_t pageSize = size.int64(0);
  struct stat db {}, wal {};
  if (::stat(path.c_str(), &db) != 0) return false;
  std::int64_t available = db.st_size;
  if (::stat((path.string() + "-wal").c_str(), &wal) == 0) available += wal.st_size;
  return pages >= 0 && pageSize > 0 && pages <= available / pageSize;
}

namespace {

struct DamageWatchers {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<const IndexDamageWatcher>> byTicket;
  std::uint64_t nextTicket = 0;
};

DamageWatchers& damageWatchers() {
  static DamageWatchers watchers;
  return watchers;
}

}  // namespace

std::shared_ptr<void> watchIndexDamage(IndexDamageWatcher watcher) {
  DamageWatchers& watchers = damageWatchers();
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(watchers.mutex);
    ticket = watchers.nextTicket++;
    watchers.byTicket.emplace(ticket, std::make_shared<const IndexDamageWatcher>(std::move(watcher)));
  }
  return std::shared_ptr<void>(nullptr, [ticket](void*) {
    DamageWatchers& all = damageWatchers();
    std::lock_guard lock(all.mutex);
    all.byTicket.erase(ticket);
  });
}

void tellIndexDamage(const std::filesystem::path& path) noexcept {
  if (path.empty()) return;
  std::vector<std::shared_ptr<const IndexDamageWatcher>> called;
  DamageWatchers& watchers = damageWatchers();
  try {
    {
      std::lock_guard lock(watchers.mutex);
      for (const auto& [ticket, watcher] : watchers.byTicket) called.push_back(watcher);
    }
    // Called outside the lock: a watcher may drop its own watch.
    for (const auto& watcher : called) {
      if (*watcher) (*watcher)(path);
    }
  } catch (...) {
  }
}

void markIndexFileDamaged(const std::filesystem::path& path) noexcept {
  if (path.empty() || !base::isRegularFile(path)) return;
  try {
    sqlite::Database database(path, sqlite::Configuration::indexCheck(), sqlite::OpenMode::readWrite);
    database.write([](sqlite::Connection& c) { writeMeta(c, MetaKey::buildState, kBuildStateDamaged); });
    database.checkpointNow();  // a store open on the file keeps its log from being checkpointed at close
  } catch (...) {
  }
  tellIndexDamage(path);
}

bool markIfDamage(const std::exception_ptr& error, const std::filesystem::path& path) noexcept {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const sqlite::SQLiteError& e) {
    if (!e.isDamage()) return false;
    markIndexFileDamaged(path);
    return true;
  } catch (...) {
  }
  return false;
}

void claimIndexFilePlace(const std::filesystem::path& at) {
  // Journal names that are links (never SQLite's own) go first, whatever stands at the file's.
  for (const auto& journal : journalsOf(at)) {
    if (!isLink(journal)) continue;
    std::error_code error;
    std::filesystem::remove(journal, error);
    if (error) {
      throw base::Error(base::categoryFromErrno(error.value()),
                        "the index's journal is a symbolic link and cannot be replaced: " + error.message(),
                        {journal, {}, {}});
    }
  }
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1)) {
    // The link, or this name of a file that has others, goes; what it names stays untouched.
    std::error_code error;
    std::filesystem::remove(at, error);
    if (error) {
      const std::string what = S_ISLNK(st.st_mode) ? "the index file is a symbolic link"
                                                   : "the index file has other names";
      throw base::Error(base::categoryFromErrno(error.value()), what + " and cannot be replaced: " + error.message(),
                        {at, {}, {}});
    }
    sqlite::removeDatabaseFiles(at);  // its journal files, which belonged to the file it named
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    throw base::Error(base::ErrorCategory::unreadable, "the index file is a folder or device, not a file", {at, {}, {}});
  }
}

bool isDamagedOnDisk(sqlite::Database& database) noexcept {
  try {
    return database.read([](sqlite::Connection& c) {
      if (readMeta(c, MetaKey::buildState) == std::optional<std::string>(kBuildStateDamaged)) return true;
      sqlite::Statement check = c.prepare("PRAGMA quick_check(1)");
      return !check.step() || check.textView(0) != "ok";
    });
  } catch (...) {
    return true;
  }
}

bool CheckpointedIndexBuild::isFreshFor(const std::optional<std::filesystem::path>& source,
                                        const std::filesystem::path& databasePath) {
  try {
    if (!database_.read([&](sqlite::Connection& c) { return databaseHoldsItsPages(c, databasePath); })) return false;
    const SourceMatch match = matchSource(source);
    if (match == SourceMatch::none) return false;
    if (!isComplete(source)) return false;
    if (match == SourceMatch::byContent && source) restampTime(*source);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace tarnwick::library
