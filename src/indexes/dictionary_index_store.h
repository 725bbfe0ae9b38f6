// DictionaryIndexStore: one open body index database ("body.sqlite" in an index key's folder).
//
// Schema (migration "v1_initial"):
//   entry(folded TEXT NOT NULL, head TEXT NOT NULL DEFAULT '', display TEXT NOT NULL,
//         body BLOB NOT NULL, seal INTEGER NOT NULL) with index entry_on_folded on entry(folded)
//   meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)
//   mdx_key / mdd_key (id INTEGER PRIMARY KEY AUTOINCREMENT, head TEXT NOT NULL,
//                      record_offset INTEGER NOT NULL)
//   mdx_block / mdd_block (idx INTEGER PRIMARY KEY, comp_size, decomp_size, file_offset,
//                          decomp_start, all INTEGER NOT NULL)
// One entry row per headword of an article; the rows of one article share `display` (a
// compact JSON array of all its headwords) and `body` (the stored-body blob of its text).
//
// Opening refuses a file that is no database, is damaged, or carries other tables under our
// names (base::Error / sqlite::SQLiteError). Queries take folded keys (text::fold) and compare
// them byte for byte. A prefix query walks the keys from the prefix upwards under the one
// prefix rule (dict/prefix_rule.h) and never reads bodies.
//
// Every row is bound to its key: `seal` (rowSeal) covers the folded key, the display array and
// the body blob, and an exact look-up recomputes it with the key it asked for, so a row reached
// through a damaged key index, or whose text was damaged, is never taken for an answer. The
// file itself is read through sealed pages (sqlite_page_seal.h): a damaged page fails its read.
//
// Damage found while answering (an SQLite corruption error or failed page seal, a row whose
// seal does not match, a body blob that does not decode) marks the store damaged: the entry
// comes back with `damaged` set, never as a wrong article, and the file is marked so that its
// freshness test fails and the next build starts over.
//
// Threading: one serialised connection; any thread may call any member.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mdict/mdict_layout.h"
#include "indexes/checkpointed_build.h"
#include "indexes/sqlite_database.h"

namespace tarnwick::library {

class DictionaryIndexStore {
 public:
  // "3": rows carry their seal.
  static constexpr std::string_view kIndexVersion = "3";

  enum class MDictSection { mdx, mdd };

  struct IndexedEntry {
    std::vector<std::string> display;  // every headword of the article, in source order
    std::string body;                  // the article text ("" when the blob did not decode)
    bool damaged = false;              // the blob did not decode
  };

  // Opens and checks the schema; only OpenMode::readWriteCreate (a build's) creates the file
  // and its schema: the other modes refuse an empty or schema-less file. Throws
  // sqlite::SQLiteError, or base::Error (malformed) for a file with another schema or none.
  explicit DictionaryIndexStore(const std::filesystem::path& path,
                                sqlite::OpenMode mode = sqlite::OpenMode::readWriteCreate);
  // With another connection configuration (sqlite::Configuration::indexCheck() for checks that
  // must not wait on a busy file).
  DictionaryIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                       const sqlite::Configuration& configuration);
  static std::shared_ptr<DictionaryIndexStore> inMemory();

  // Complete, of index version "3" and the current fold version, for the file at `source`,
  // not marked damaged and not shorter than its pages. A match after the source's time moved
  // (confirmed by content) re-stamps the time when this store may write. Never throws.
  bool isFresh(const std::filesystem::path& source);

  std::vector<IndexedEntry> entriesFoldedExact(std::string_view foldedKey);
  // The same rows one at a time, in the same order, until `take` says false; returns the count of
  // every row of the key (asked of the key index when `take` stopped early). What `take` throws
  // passes through.
  std::int64_t entriesFoldedExact(std::string_view foldedKey, const std::function<bool(IndexedEntry&&)>& take);
  // Distinct folded keys matching the folded prefix under the prefix rule, ascending, at most
  // `limit`. An empty prefix or a limit below 1 touches nothing.
  std::vector<std::string> foldedHeadwords(std::string_view foldedPrefix, std::int64_t limit);
  // One head per distinct folded key of foldedHeadwords.
  std::vector<std::string> headwordsFoldedPrefix(std::string_view foldedPrefix, std::int64_t limit);
  // Distinct folded keys.
  std::int64_t headwordCount();
  // One head per folded key (the least in byte order) in key order; without entry rows, the
  // mdx_key heads.
  std::vector<std::string> allHeadwords();

  std::optional<std::string> meta(std::string_view key);
  void setMeta(std::string_view key, std::string_view value);

  std::vector<mdict::MDictKeyEntry> locatorKeys(MDictSection section);
  std::optional<mdict::MDictRecordSection> locatorSection(MDictSection section);

  // Marks the file damaged (best effort) so that it is rebuilt; remembers it in memory too. The
  // first mark is told to the damage watchers (watchIndexDamage).
  void markDamaged() noexcept;
  bool isDamaged() const noexcept { return damaged_.load(); }

  sqlite::Database& database() noexcept { return database_; }
  const std::filesystem::path& path() const noexcept { return path_; }

  // The text of a stored-body blob; nothing when it does not decode. Invalid UTF-8 becomes
  // U+FFFD.
  static std::optional<std::string> unpackBody(std::span<const std::uint8_t> blob);
  // The seal of an entry row: of its folded key, display array and body blob. bodySeal is the
  // part shared by the rows of one article (a build computes it once per article).
  static std::uint64_t rowSeal(std::string_view folded, std::string_view display,
                               std::span<const std::uint8_t> blob) noexcept;
  static std::uint64_t bodySeal(std::string_view display, std::span<const std::uint8_t> blob) noexcept;
  static std::uint64_t rowSeal(std::string_view folded, std::uint64_t bodySeal) noexcept;
  // The least string above every string that begins with `prefix` in UTF-8 byte order, as valid
  // UTF-8: the last scalar replaced by the next scalar (U+D7FF → U+E000), carrying past
  // U+10FFFF into the scalar before. Nothing when there is no such string (the prefix is
  // empty or all U+10FFFF).
  static std::optional<std::string> prefixUpperBound(std::string_view prefix);

  // The "v1_initial" migration (for tests that build foreign files).
  static const sqlite::Migration& schemaMigration();

 private:
  DictionaryIndexStore(sqlite::Connection connection, std::filesystem::path path);
  void checkSchema();
  template <class Block>
  auto guarded(Block&& block);

  std::filesystem::path path_;
  sqlite::Database database_;
  std::atomic<bool> damaged_{false};
};

// A compact JSON array of strings; "[]" when a text is not valid UTF-8.
std::string encodeDisplay(const std::vector<std::string>& headwords);
// The strings of a JSON array of strings; empty for anything else.
std::vector<std::string> decodeDisplay(std::string_view json);

}  // namespace tarnwick::library
