// NearWordIndexStore: what the trigram index ("fuzzy.sqlite", TrigramIndexStore) and the phonetic
// index ("phonetic.sqlite", PhoneticIndexStore) share — opening and schema check, the resumable
// batch build from a list of headwords, freshness, counts and meta.
//
// Build (index version "3" trigram, "2" phonetic; checkpointed_build.h): resume at the stored
// checkpoint when the source matches and the count reads as a number (the folded forms already
// stored are read back so that none is stored twice), else empty the tables and start at 0;
// write "format" when given; then one transaction per batch. A headword gets a row when its
// folded form is not empty, was not met before in this build, and it has keys (trigrams, or a
// non-empty Metaphone code); the first spelling met keeps the row. Each batch adds one staged
// posting part per key; the build's final transaction merges the parts into one list per key
// (indexes/near_word_tables.h), so each list is written about twice in all, not once per batch.
// Folding and key computation run on `pool` when one is given, while the batch before is
// written.
//
// Opening: a file that is no database, is damaged, or has other tables under our names is
// refused (sqlite::SQLiteError or base::Error malformed); openForBuild() replaces such a file.
// A read-only opening (for checks) creates and migrates nothing.
//
// Threading: one serialised connection; any thread may call any member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexes/checkpointed_build.h"
#include "indexes/index_build.h"
#include "indexes/near_word_tables.h"
#include "indexes/sqlite_database.h"
#include "runtime/task_pool.h"

namespace tarnwick::library {

class NearWordIndexStore {
 public:
  virtual ~NearWordIndexStore() = default;
  NearWordIndexStore(const NearWordIndexStore&) = delete;
  NearWordIndexStore& operator=(const NearWordIndexStore&) = delete;

  // Builds or resumes (see above). Throws sqlite::SQLiteError, base::OperationCancelled.
  void build(const std::vector<std::string>& headwords, const std::optional<std::filesystem::path>& sourceURL,
             const std::optional<std::string>& format, const IndexBuildToken& token, int batchSize,
             const ProgressReport& onProgress, runtime::TaskPool* pool = nullptr);

  // Complete, of this store's index version and the current fold version, for the file at
  // `source`, not shorter than its pages. Never throws.
  bool isFresh(const std::optional<std::filesystem::path>& source);

  // Written by this store's index version under the current fold (text::kFoldVersion), whatever
  // its source: keys folded by another rule would answer other words. Never throws.
  bool keysOfTheCurrentFold();

  std::int64_t headwordCount();
  std::optional<std::string> meta(std::string_view key);
  void setMeta(std::string_view key, std::string_view value);

  std::string_view indexVersion() const noexcept { return indexVersion_; }
  sqlite::Database& database() noexcept { return database_; }
  const std::filesystem::path& path() const noexcept { return path_; }

 protected:
  NearWordIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                     const sqlite::Configuration& configuration, NearWordTables::Kind kind,
                     std::string_view indexVersion);
  NearWordIndexStore(sqlite::Connection connection, NearWordTables::Kind kind, std::string_view indexVersion);

  // Fills `item.keys` from `item.headword` (any thread).
  virtual void computeKeys(NearWordTables::Item& item) const = 0;

  NearWordTables::Kind kind() const noexcept { return kind_; }

 private:
  void checkSchema();

  std::filesystem::path path_;
  sqlite::Database database_;
  NearWordTables::Kind kind_;
  std::string indexVersion_;
};

}  // namespace tarnwick::library
