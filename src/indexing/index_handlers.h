// The index handlers: what differs between the three index types — which build a type runs,
// which files it owns in an index key's folder, whether those files need a rebuild, and (fuzzy)
// which matchers can be made from them. Handlers hold no state; the coordinator looks one up by
// type whenever it builds, deletes, checks or searches.
//
// The body type owns "body.sqlite" (built by the format table's body column); the fuzzy type
// owns "fuzzy.sqlite" (trigrams) and "phonetic.sqlite"; the full-text type "fulltext.sqlite".
// The fuzzy and full-text files are reached through SecondaryIndexStores, a small table of
// functions over the trigram, phonetic and full-text stores of the library, so that the
// handlers do not depend on how those stores are opened.
//
// Every check here opens index files read-only and never waits on a busy file: a check made on
// the UI executor never blocks it for SQLite's busy timeout, and never writes into a file that
// is being built. A file whose path is held in the index write gate (its builder holds it while
// writing) is not fresh, and it is not opened at all.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dict/fuzzy_matcher.h"
#include "library/format_loads.h"
#include "indexes/index_build.h"
#include "indexes/index_storage.h"
#include "library/library_model.h"
#include "runtime/task_pool.h"

namespace tarnwick::indexing {

// One hit of a full-text search: a headword and the rank of its best article (smaller is
// better; ranks of two files do not compare).
struct FullTextHit {
  std::string headword;
  double rank = 0;
};

// The hits of one full-text file, best first, each headword once, and how many headwords match
// in all (past the limit too).
struct FullTextRanking {
  std::vector<FullTextHit> hits;
  std::size_t total = 0;
};

// The trigram, phonetic and full-text stores as the handlers use them. Every function is
// thread-safe and never throws; a missing function behaves as "cannot open".
struct SecondaryIndexStores {
  // Whether the file of `family` (fuzzy, phonetic or full text) at `file` is a complete index
  // of `source`; nothing when it cannot be opened. Read-only, no busy wait.
  std::function<std::optional<bool>(library::IndexFamily family, const std::filesystem::path& file,
                                    const std::filesystem::path& source)>
      isFresh;
  // A matcher over the trigram ("fuzzy") or phonetic file; null when it cannot be opened or
  // when the matcher of the other file already answers for this one.
  std::function<std::shared_ptr<const dict::FuzzyMatcher>(library::IndexFamily family,
                                                          const std::filesystem::path& file)>
      matcher;
  // Builds the fuzzy (trigram and phonetic) or full-text index of `dictionary` under
  // `request.indexKey`; joins `lifetime` as every build stream does.
  std::function<library::IndexBuildStream(library::IndexType type, const library::ManagedDictionary& dictionary,
                                          const library::LoadSpec& request, const library::IndexStorage& storage,
                                          runtime::TaskPool& pool,
                                          std::shared_ptr<library::IndexBuildLifetime> lifetime)>
      build;
  // At most `limit` headwords of the full-text file at `file` for `query`, best first, with the
  // number that match in all; nothing when the file cannot be opened or the query fails.
  std::function<std::optional<FullTextRanking>(const std::filesystem::path& file, const std::string& query,
                                               int limit)>
      search;
  // The files in `folder` are about to be deleted or written, or were just written: drop
  // whatever is kept open of them. Thread-safe; may be missing (nothing is kept).
  std::function<void(const std::filesystem::path& folder)> forget;

  // The library's stores: freshness through the trigram, phonetic and full-text stores opened
  // read-only without a busy wait; the trigram matcher gives NearWordSuggestions over the
  // trigram file and the phonetic file beside it followed by that file's sound-alike headwords
  // (one read of the phonetic file for both), so the phonetic file gets a matcher of its own
  // (the sound-alike headwords) only when no trigram file is beside it; builds through the format table's fuzzy and full-text columns (stamped by the
  // dictionary's stamp path); searches through FullTextIndexStore opened read-only. Searches
  // open their file for each call, on the pool; the matchers of one `library()` table share
  // read-only trigram and phonetic stores kept open between calls (ReadOnlyStoreCache), which
  // `forget` drops.
  static SecondaryIndexStores library();
};

class IndexHandler {
 public:
  virtual ~IndexHandler() = default;
  virtual library::IndexType indexType() const = 0;
  // Whether this type's files of `key` must be built (again) for `dictionary`.
  virtual bool needs(const library::ManagedDictionary& dictionary, const std::string& key,
                     const library::IndexStorage& storage) const = 0;
  // Fuzzy only: the trigram matcher, then the phonetic matcher, for the files that exist.
  virtual std::vector<std::shared_ptr<const dict::FuzzyMatcher>> matchers(const std::string& key,
                                                                          const library::IndexStorage& storage) const = 0;
  // Starts the format-level build and returns its stream (the build joins `lifetime`).
  virtual library::IndexBuildStream build(const library::ManagedDictionary& dictionary,
                                          const library::LoadSpec& request, const library::IndexStorage& storage,
                                          runtime::TaskPool& pool,
                                          std::shared_ptr<library::IndexBuildLifetime> lifetime) const = 0;
  // Removes this type's database files of `key` (with their -wal and -shm files); the folder
  // and every other file stay. Never reports an error.
  virtual void remove(const std::string& key, const library::IndexStorage& storage) const = 0;
  // Whether this type's files of `key` are there and fresh for `dictionary` (the usability
  // rule of the coordinator). Read-only.
  virtual bool isUsable(const library::ManagedDictionary& dictionary, const std::string& key,
                        const library::IndexStorage& storage) const = 0;
};

// The three handlers, body, fuzzy, full text.
class IndexHandlers {
 public:
  // The library's handlers over SecondaryIndexStores::library().
  IndexHandlers();
  explicit IndexHandlers(SecondaryIndexStores stores);
  // Any three handlers (tests); each type must appear once.
  explicit IndexHandlers(std::array<std::shared_ptr<const IndexHandler>, 3> handlers);

  const IndexHandler& handler(library::IndexType type) const;
  // The stores the fuzzy and full-text handlers use (searches reach the full-text store here).
  const SecondaryIndexStores& stores() const noexcept { return stores_; }

 private:
  SecondaryIndexStores stores_;
  std::array<std::shared_ptr<const IndexHandler>, 3> handlers_;
};

// True when the database file at `file` is being written: its path is held in the index write
// gate.
bool isBeingWritten(const std::filesystem::path& file);

// A stream that has already ended with `error` (or without one).
library::IndexBuildStream endedBuildStream(std::exception_ptr error = nullptr);

}  // namespace tarnwick::indexing
