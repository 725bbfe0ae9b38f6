// The tables the trigram and phonetic index files share, and the batch writing, merging and
// reading of their posting lists (indexes/posting_list.h).
//
// Each file holds `headword` (id INTEGER PRIMARY KEY AUTOINCREMENT, text, and for the trigram
// file ngrams), in the trigram file `fold` (h, id: a 64-bit hash of each row's folded text, so
// that the rows that may hold a folded form are found with one seek, without reading the
// headword table; a hit is only a candidate, the caller compares the row's text), a final key
// table (`trigram(g, ids)` / `code(c, ids)`, one posting list per key)
// and a staging table (`trigram_part` / `code_part`: key, the first id of the batch that wrote
// the row, the batch's ids for that key; WITHOUT ROWID, keyed by (first, key), so that each
// batch appends at the end of the table instead of touching pages all over it).
//
// Why the staging table: merging every batch into the final lists re-encodes the long lists of
// common keys at every batch, so the bytes written grow with the square of the dictionary. A
// batch instead adds one part per key it touches; the last transaction of the build merges the
// parts of each key, in key order, into its final list — once — and empties the staging table.
// Look-ups read the final list and the parts of a key, so a build that is still running (or was
// interrupted) answers from every committed batch; the staging table has no index by key, so
// such a look-up scans it (a complete file has no parts and skips it). The merge reads the parts
// in (key, first) order through SQLite's sorter.
//
// Ids: a row id's low 32 bits. Ids only grow during a build (AUTOINCREMENT), so the parts of one
// key, read in (key, first) order, hold ascending ids; clearing the tables starts them at 1 again,
// so a build started over makes the rows of a new file.
//
// Every statement is a literal chosen by `NearWordKind`; keys go in as bound parameters. The
// final lists are read one key at a time through one prepared statement (a seek each); keys
// for the staging table (no index by key: one scan per statement) are bound in chunks of at
// most kMaxBoundValues values, far under SQLite's variable limit.
//
// Threading: functions of an open connection inside the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "indexes/sqlite_database.h"

namespace tarnwick::library::NearWordTables {

enum class Kind { trigram, phonetic };

inline constexpr std::size_t kMaxBoundValues = 500;

// The "v1_initial" schema of each kind.
const char* schema(Kind kind);

// One headword on its way into a batch. `folded` and `keys` are filled before the batch's
// transaction (on the pool when there is one); `keys` is the trigram set or the one code
// (empty: the headword gets no row).
struct Item {
  std::string headword;
  std::string folded;
  std::vector<std::string> keys;
};

// Deletes every row of `headword`, the final and the staging table.
void clear(sqlite::Connection& c, Kind kind);
// The folded forms of the stored headwords (for a resumed build).
std::unordered_set<std::string> storedFoldedForms(sqlite::Connection& c, Kind kind);
// Writes the batch: one row per headword whose folded form is new to `seen` and which has keys,
// then one part per key. `seen` gains every non-empty folded form of the batch.
void writeBatch(sqlite::Connection& c, Kind kind, std::vector<Item>& batch, std::unordered_set<std::string>& seen);
// Merges every staged part into the final lists (with what a final list already holds) and
// empties the staging table.
void mergeParts(sqlite::Connection& c, Kind kind);
// Calls `visit` with each stored blob (final and staged) of each of `keys` (distinct keys): the
// final lists first, one key at a time, then the staged parts. The blob is valid during the
// call only.
void forEachList(sqlite::Connection& c, Kind kind, std::span<const std::string> keys,
                 const std::function<void(std::span<const std::uint8_t>)>& visit);
// The same, with the key each blob belongs to.
void forEachKeyedList(sqlite::Connection& c, Kind kind, std::span<const std::string> keys,
                      const std::function<void(std::string_view key, std::span<const std::uint8_t>)>& visit);
// The stored size in bytes of each of `keys`' lists (final and staged, summed; distinct keys);
// keys without a list are absent. Reads no list.
std::unordered_map<std::string, std::int64_t> listSizes(sqlite::Connection& c, Kind kind,
                                                        std::span<const std::string> keys);
// The hash `fold` keeps of a folded text (stable across builds and machines).
std::int64_t foldedHash(std::string_view folded) noexcept;
// Trigram files: the ids whose folded text may be one of `folded` (ascending, distinct; ids
// outside 1..2^32-1 left out). One seek in `fold` per form.
std::vector<std::uint32_t> idsWithFoldedForms(sqlite::Connection& c, std::span<const std::string> folded);
// The highest headword id ever given out (0 for none).
std::int64_t highestId(sqlite::Connection& c, Kind kind);
std::int64_t headwordCount(sqlite::Connection& c);

// "?,?,?" with `count` placeholders.
std::string placeholders(std::size_t count);

}  // namespace tarnwick::library::NearWordTables
