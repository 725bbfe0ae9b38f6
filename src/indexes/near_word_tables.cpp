/*
 * Writes and reads posting lists in two stages, with the SQL for each kind of file picked from one
 * table of statements. writeBatch gives new headwords their rows and stages one part per key;
 * mergeParts later folds the staged parts into one final list per key and empties the staging
 * table. The readers visit the final lists first and then the parts, so they answer the same ids
 * before and after a merge. clear and storedFoldedForms serve a build that starts over or resumes,
 * and the caller's transaction keeps each group of writes together.
 */
#include "indexes/near_word_tables.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "indexes/posting_list.h"
#include "text/fold.h"

namespace tarnwick::library::NearWordTables {
namespace {

// Both kinds keep the same column and parameter order in each statement, so the code below binds
// and reads without asking for the kind. The exception is insertHeadword, which takes a second
// value for trigram files.
struct Statements {
  const char* insertHeadword;
  const char* insertPart;
  const char* partsInOrder;
  const char* finalOf;
  const char* storeFinal;
  const char* anyFinal;
  const char* clearParts;
  const char* keyedPartsIn;  // followed by the placeholders and ")"
  const char* sizePartsIn;
  const char* sequence;
  const char* anyPart;
  const char* sizeFinalOf;
};

const Statements& statements(Kind kind) {
  // The texts are matched to the fields by position alone and share one type, so two exchanged
  // lines would still compile. The static objects keep the returned reference valid after the
  // call.
  static const Statements trigram{
      "INSERT INTO headword(text, ngrams) VALUES (?, ?)",
      "INSERT INTO trigram_part(g, first, ids) VALUES (?, ?, ?)",
      "SELECT g, ids FROM trigram_part ORDER BY g, first",
      "SELECT ids FROM trigram WHERE g = ?",
      "INSERT OR REPLACE INTO trigram(g, ids) VALUES (?, ?)",
      "SELECT EXISTS (SELECT 1 FROM trigram)",
      "DELETE FROM trigram_part",
      "SELECT g, ids FROM trigram_part WHERE g IN (",
      "SELECT g, length(ids) FROM trigram_part WHERE g IN (",
      "SELECT seq FROM sqlite_sequence WHERE name = 'headword'",
      "SELECT EXISTS (SELECT 1 FROM trigram_part)",
      "SELECT length(ids) FROM trigram WHERE g = ?",
  };
  static const Statements phonetic{
      "INSERT INTO headword(text) VALUES (?)",
      "INSERT INTO code_part(c, first, ids) VALUES (?, ?, ?)",
      "SELECT c, ids FROM code_part ORDER BY c, first",
      "SELECT ids FROM code WHERE c = ?",
      "INSERT OR REPLACE INTO code(c, ids) VALUES (?, ?)",
      "SELECT EXISTS (SELECT 1 FROM code)",
      "DELETE FROM code_part",
      "SELECT c, ids FROM code_part WHERE c IN (",
      "SELECT c, length(ids) FROM code_part WHERE c IN (",
      "SELECT seq FROM sqlite_sequence WHERE name = 'headword'",
      "SELECT EXISTS (SELECT 1 FROM code_part)",
      "SELECT length(ids) FROM code WHERE c = ?",
  };
  return kind == Kind::trigram ? trigram : phonetic;
}

// Whether anything is staged: a complete file has no parts, and their table has no index by
// key, so a look-up reads it only while a build is running or was interrupted.
bool hasParts(sqlite::Connection& c, const Statements& sql) {
  sqlite::Statement any = c.prepare(sql.anyPart);
  return any.step() && any.int64(0) != 0;
}

void appendDecoded(std::vector<std::uint32_t>& out, std::span<const std::uint8_t> blob) {
  const std::vector<std::uint32_t> ids = PostingList::decode(blob);
  out.insert(out.end(), ids.begin(), ids.end());
}

}  // namespace

const char* schema(Kind kind) {
  switch (kind) {
    case Kind::trigram:
      return "CREATE TABLE headword (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, "
             "ngrams INTEGER NOT NULL);\n"
             "CREATE TABLE trigram (g TEXT PRIMARY KEY, ids BLOB NOT NULL);\n"
             "CREATE TABLE fold (h INTEGER NOT NULL, id INTEGER NOT NULL, PRIMARY KEY (h, id)) WITHOUT ROWID;\n"
             "CREATE TABLE trigram_part (g TEXT NOT NULL, first INTEGER NOT NULL, ids BLOB NOT NULL, "
             "PRIMARY KEY (first, g)) WITHOUT ROWID;\n"
             "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";
    case Kind::phonetic:
      return "CREATE TABLE headword (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL);\n"
             "CREATE TABLE code (c TEXT PRIMARY KEY, ids BLOB NOT NULL);\n"
             "CREATE TABLE code_part (c TEXT NOT NULL, first INTEGER NOT NULL, ids BLOB NOT NULL, "
             "PRIMARY KEY (first, c)) WITHOUT ROWID;\n"
             "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n";
  }
  return "";
}

void clear(sqlite::Connection& c, Kind kind) {
  // The rows of `fold` must go together with the headwords: ids are given out again from 1, and a
  // leftover row would lead to a different word.
  c.execute(kind == Kind::trigram ? "DELETE FROM trigram; DELETE FROM trigram_part; DELETE FROM fold; DELETE FROM headword"
                                  : "DELETE FROM code; DELETE FROM code_part; DELETE FROM headword");
  // Ids count from 1 again, as in a new file: a build started over makes the rows of one that
  // never stopped.
  c.execute("DELETE FROM sqlite_sequence WHERE name = 'headword'");
}

// The table keeps headwords as written, so each is folded again here. Headwords that had no keys
// got no row and are therefore absent from the set.
std::unordered_set<std::string> storedFoldedForms(sqlite::Connection& c, Kind) {
  std::unordered_set<std::string> forms;
  sqlite::Statement select = c.prepare("SELECT text FROM headword");
  while (select.step()) {
    std::string folded = text::fold(select.textView(0));
    if (!folded.empty()) forms.insert(std::move(folded));
  }
  return forms;
}

// Example: a batch whose rows get ids 11 and 12 stores a key found in both as one part (key, 11,
// {11, 12}). A key found only in the second row is stored as (key, 11, {12}), since `first`
// belongs to the batch and not to the key. The keys of one item must be distinct, or its id would
// enter a list twice.
void writeBatch(sqlite::Connection& c, Kind kind, std::vector<Item>& batch, std::unordered_set<std::string>& seen) {
  const Statements& sql = statements(kind);
  sqlite::Statement insert = c.prepare(sql.insertHeadword);
  std::optional<sqlite::Statement> insertFold;
  if (kind == Kind::trigram) insertFold.emplace(c.prepare("INSERT OR IGNORE INTO fold(h, id) VALUES (?, ?)"));
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> byKey;
  std::optional<std::int64_t> first;
  for (Item& item : batch) {
    if (item.folded.empty()) continue;
    // The form is marked as seen before the keys are checked, so a headword without keys also
    // shuts out later spellings that fold alike.
    if (!seen.insert(item.folded).second) continue;
    if (item.keys.empty()) continue;
    insert.bindTextUncopied(1, item.headword);
    if (kind == Kind::trigram) insert.bind(2, static_cast<std::int64_t>(item.keys.size()));
    insert.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert.reset();
    // Read straight after the insert, because the value belongs to the connection and a later
    // insert can change it.
    const std::int64_t rowid = c.lastInsertRowid();
    if (!first) first = rowid;
    const auto id = static_cast<std::uint32_t>(rowid & 0xffffffff);
    if (insertFold) {
      insertFold->bind(1, foldedHash(item.folded)).bind(2, static_cast<std::int64_t>(id));
      insertFold->run();
      insertFold->reset();
    }
    // The map's keys are views into the items' strings, so `batch` must not change until the parts
    // are written. Rows are inserted one after the other, which leaves each list in ascending
    // order.
    for (const std::string& key : item.keys) byKey[key].push_back(id);
  }
  // Also guards `*first` below: without a key no row was inserted and `first` is unset.
  if (byKey.empty()) return;
  sqlite::Statement part = c.prepare(sql.insertPart);
  for (auto& [key, ids] : byKey) {
    const std::vector<std::uint8_t> blob = PostingList::encode(ids);
    part.bindTextUncopied(1, key).bind(2, *first).bindBlobUncopied(3, blob);
    part.run();
    part.reset();
  }
}

// Walks the parts sorted by key and collects ids until the key changes. For the rows (a, 11), (a,
// 21), (b, 11) the list of a is written when b appears, and the list of b by the flush after the
// loop. Memory holds the ids of one key at a time.
void mergeParts(sqlite::Connection& c, Kind kind) {
  const Statements& sql = statements(kind);
  // Asked once, before this merge stores anything, so a first build skips a look-up per key. Asked
  // later, it would be true because of the merge's own rows.
  bool finalHasRows = false;
  {
    sqlite::Statement any = c.prepare(sql.anyFinal);
    finalHasRows = any.step() && any.int64(0) != 0;
  }
  sqlite::Statement parts = c.prepare(sql.partsInOrder);
  sqlite::Statement finalOf = c.prepare(sql.finalOf);
  sqlite::Statement store = c.prepare(sql.storeFinal);
  // A copy, since the view from `parts` ends with the next step and the key is needed after it.
  std::string key;
  std::vector<std::uint32_t> ids;
  bool open = false;
  auto flush = [&] {
    if (!open) return;
    // Storing replaces the whole row, so ids already in the final list must be taken over first or
    // they would be lost.
    if (finalHasRows) {
      finalOf.bindText(1, key);
      if (finalOf.step()) appendDecoded(ids, finalOf.blob(0));
      finalOf.reset();
    }
    const std::vector<std::uint8_t> blob = PostingList::encode(ids);
    store.bindText(1, key).bindBlobUncopied(2, blob);
    store.run();
    store.reset();
    ids.clear();
    open = false;
  };
  while (parts.step()) {
    const std::string_view k = parts.textView(0);
    // Flushing uses other statements than `parts`, so `k` still holds the new row's key
    // afterwards.
    if (open && k != key) flush();
    if (!open) {
      key.assign(k);
      open = true;
    }
    appendDecoded(ids, parts.blob(1));
  }
  flush();
  // Has to share a transaction with the stores above: with both stages in place a reader would
  // meet each merged id twice.
  c.execute(sql.clearParts);
}

// The final lists are read one key at a time through one prepared statement (each a seek on
// the table's key): cheaper than preparing a statement with hundreds of placeholders, which is
// parsed anew for every look-up. The staging table has no index by key, so its parts are read
// with the keys bound in chunks (one scan per chunk).
void forEachList(sqlite::Connection& c, Kind kind, std::span<const std::string> keys,
                 const std::function<void(std::span<const std::uint8_t>)>& visit) {
  forEachKeyedList(c, kind, keys, [&](std::string_view, std::span<const std::uint8_t> blob) { visit(blob); });
}

// One key can be visited several times, once for its final list and once per staged part, so
// `visit` has to accumulate. A key with no list gets no call.
void forEachKeyedList(sqlite::Connection& c, Kind kind, std::span<const std::string> keys,
                      const std::function<void(std::string_view key, std::span<const std::uint8_t>)>& visit) {
  if (keys.empty()) return;
  const Statements& sql = statements(kind);
  sqlite::Statement final = c.prepare(sql.finalOf);
  for (const std::string& key : keys) {
    final.reset();
    final.bindTextUncopied(1, key);
    while (final.step()) visit(key, final.blob(0));
  }
  if (!hasParts(c, sql)) return;
  // 1200 keys are read in chunks of 500, 500 and 200, so in three scans. The statement is built
  // per chunk because the last one may need fewer placeholders.
  for (std::size_t start = 0; start < keys.size(); start += kMaxBoundValues) {
    const std::size_t n = std::min(kMaxBoundValues, keys.size() - start);
    sqlite::Statement select = c.prepare(std::string(sql.keyedPartsIn) + placeholders(n) + ")");
    for (std::size_t i = 0; i < n; ++i) select.bindTextUncopied(static_cast<int>(i + 1), keys[start + i]);
    while (select.step()) visit(select.textView(0), select.blob(1));
  }
}

// Sizes are bytes of encoded lists, not numbers of ids. A final list of 120 bytes with parts of 8
// and 6 bytes gives 134.
std::unordered_map<std::string, std::int64_t> listSizes(sqlite::Connection& c, Kind kind,
                                                        std::span<const std::string> keys) {
  std::unordered_map<std::string, std::int64_t> sizes;
  if (keys.empty()) return sizes;
  const Statements& sql = statements(kind);
  sqlite::Statement final = c.prepare(sql.sizeFinalOf);
  for (const std::string& key : keys) {
    final.reset();
    final.bindTextUncopied(1, key);
    while (final.step()) sizes[key] += final.int64(0);
  }
  if (!hasParts(c, sql)) return sizes;
  for (std::size_t start = 0; start < keys.size(); start += kMaxBoundValues) {
    const std::size_t n = std::min(kMaxBoundValues, keys.size() - start);
    sqlite::Statement select = c.prepare(std::string(sql.sizePartsIn) + placeholders(n) + ")");
    for (std::size_t i = 0; i < n; ++i) select.bindTextUncopied(static_cast<int>(i + 1), keys[start + i]);
    while (select.step()) sizes[select.text(0)] += select.int64(1);
  }
  return sizes;
}

// The values are stored in `fold`, so a change to a constant or step here makes existing files
// miss their rows until they are rebuilt.
std::int64_t foldedHash(std::string_view folded) noexcept {
  // FNV-1a over the bytes, then the splitmix64 finaliser: the same value on every machine and
  // in every build, as the file keeps it.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char ch : folded) {
    // Plain char is signed on some platforms; without the cast a byte of 0x80 or more would be
    // sign-extended there and give another hash.
    h ^= static_cast<unsigned char>(ch);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  // SQLite integers are signed, so the same 64 bits are kept as a possibly negative number.
  return static_cast<std::int64_t>(h);
}

std::vector<std::uint32_t> idsWithFoldedForms(sqlite::Connection& c, std::span<const std::string> folded) {
  std::vector<std::uint32_t> ids;
  if (folded.empty()) return ids;
  sqlite::Statement select = c.prepare("SELECT id FROM fold WHERE h = ?");
  for (const std::string& form : folded) {
    select.reset();
    select.bind(1, foldedHash(form));
    while (select.step()) {
      const std::int64_t id = select.int64(0);
      // The bounds keep the narrowing cast exact and leave out 0, which is what the low 32 bits of
      // row id 4294967296 would be.
      if (id > 0 && id <= std::numeric_limits<std::uint32_t>::max()) ids.push_back(static_cast<std::uint32_t>(id));
    }
  }
  // The rows come grouped by form, so the ids need sorting; one id turns up twice when two forms
  // are equal or share a hash.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Reads AUTOINCREMENT's counter and not the largest id present, so deleted rows still count. After
// clear the counter has no row and the answer is 0.
std::int64_t highestId(sqlite::Connection& c, Kind kind) {
  sqlite::Statement select = c.prepare(statements(kind).sequence);
  if (!select.step() || select.isNull(0)) return 0;
  return std::max<std::int64_t>(0, select.int64(0));
}

std::int64_t headwordCount(sqlite::Connection& c) {
  sqlite::Statement select = c.prepare("SELECT COUNT(*) FROM headword");
  return select.step() ? select.int64(0) : 0;
}

// For 3 the result is "?,?,?", five characters within the six reserved. A count of 0 gives an
// empty string.
std::string placeholders(std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += '?';
  }
  return out;
}

}  // namespace tarnwick::library::NearWordTables
