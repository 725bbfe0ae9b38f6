/*
 * Opens an SQLite file of dictionary entries, checks that its tables are the expected ones, and
 * answers exact, prefix and listing queries on folded keys. Queries that can meet a bad file run
 * inside guarded, which turns an SQLite damage error into markDamaged and rethrows it. Exact
 * look-ups also recompute the seal of each row they read, so that damage SQLite does not report is
 * caught too. Both paths end in the shared flag damaged_, which isFresh consults before it looks
 * at the file. The text helpers serve the prefix bounds, the JSON of display and the decoding of
 * bodies.
 */
#include "indexes/dictionary_index_store.h"

#include <sys/stat.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "codec/blob.h"
#include "dict/opening_cache.h"
#include "dict/prefix_rule.h"
#include "text/decode.h"

namespace tarnwick::library {
namespace {

// This text both creates new files and yields the record that opened files are compared with, so
// an edit here makes files created from the old text fail checkSchema. The index on folded is not
// unique, because several rows may carry one folded key.
constexpr const char* kSchema =
    "CREATE TABLE entry (folded TEXT NOT NULL, head TEXT NOT NULL DEFAULT '', display TEXT NOT NULL, "
    "body BLOB NOT NULL, seal INTEGER NOT NULL);\n"
    "CREATE INDEX entry_on_folded ON entry(folded);\n"
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE mdx_key (id INTEGER PRIMARY KEY AUTOINCREMENT, head TEXT NOT NULL, "
    "record_offset INTEGER NOT NULL);\n"
    "CREATE TABLE mdx_block (idx INTEGER PRIMARY KEY, comp_size INTEGER NOT NULL, decomp_size INTEGER NOT NULL, "
    "file_offset INTEGER NOT NULL, decomp_start INTEGER NOT NULL);\n"
    "CREATE TABLE mdd_key (id INTEGER PRIMARY KEY AUTOINCREMENT, head TEXT NOT NULL, "
    "record_offset INTEGER NOT NULL);\n"
    "CREATE TABLE mdd_block (idx INTEGER PRIMARY KEY, comp_size INTEGER NOT NULL, decomp_size INTEGER NOT NULL, "
    "file_offset INTEGER NOT NULL, decomp_start INTEGER NOT NULL);\n";

// Our objects as SQLite records them, read once from a database migrated in memory.
constexpr std::string_view kObjects[] = {"entry", "entry_on_folded", "meta", "mdx_key", "mdx_block", "mdd_key", "mdd_block"};

// Built on the first call and shared by all stores afterwards; the initialisation of a local
// static is thread-safe in C++.
const sqlite::SchemaRecord& expectedSchemaRecord() {
  static const sqlite::SchemaRecord record = sqlite::schemaRecordOf(kSchema, kObjects);
  return record;
}

// The statements that name an MDict table. Table names are never built from input: each is a
// literal chosen here.
const char* keySelectSQL(DictionaryIndexStore::MDictSection section) {
  switch (section) {
    case DictionaryIndexStore::MDictSection::mdx: return "SELECT head, record_offset FROM mdx_key ORDER BY id";
    case DictionaryIndexStore::MDictSection::mdd: return "SELECT head, record_offset FROM mdd_key ORDER BY id";
  }
  return "";
}

// locatorSection reads these columns by position, so their order here must match the indexes 0 to
// 3 there.
const char* blockSelectSQL(DictionaryIndexStore::MDictSection section) {
  switch (section) {
    case DictionaryIndexStore::MDictSection::mdx:
      return "SELECT comp_size, decomp_size, file_offset, decomp_start\nFROM mdx_block ORDER BY idx";
    case DictionaryIndexStore::MDictSection::mdd:
      return "SELECT comp_size, decomp_size, file_offset, decomp_start\nFROM mdd_block ORDER BY idx";
  }
  return "";
}

// Completed by locatorSection to the meta keys of a section: mdx gives "mdx.total" and
// "mdx.declared".
std::string_view metaPrefix(DictionaryIndexStore::MDictSection section) {
  switch (section) {
    case DictionaryIndexStore::MDictSection::mdx: return "mdx";
    case DictionaryIndexStore::MDictSection::mdd: return "mdd";
  }
  return "";
}

// Reads a whole decimal number with an optional leading plus. Empty text, a lone "+", any other
// character or a value past 64 bits gives nothing, not a partial number.
std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With digit 5 the
    // limit is 1844674407370955161, so 18446744073709551615 still passes, while a final digit 6
    // lowers the limit by one and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Strict check: it refuses overlong forms, surrogates, values above U+10FFFF and sequences cut
// short. prefixUpperBound needs this before it calls scalarsOf, which trusts lead bytes.
bool isValidUtf8(std::string_view s) noexcept {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms of ASCII, so two-byte sequences
    // start at 0xC2.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Compares the bytes left rather than computing i + len, and keeps the loop below from reading
    // past the end.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The lead byte alone does not settle these cases: E0 80 80 decodes to 0, an overlong form,
    // and ED A0 80 decodes to U+D800, a surrogate.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// The scalars of valid UTF-8.
std::vector<char32_t> scalarsOf(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Takes the length from the lead byte alone, which is right only for text that isValidUtf8 has
    // accepted.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Writes the shortest form and does not check cp; the caller must pass a scalar value, so
// surrogates have to be stepped over beforehand.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

const sqlite::Migration& DictionaryIndexStore::schemaMigration() {
  static const sqlite::Migration migration{"v1_initial", [](sqlite::Connection& c) { c.execute(kSchema); }};
  return migration;
}

DictionaryIndexStore::DictionaryIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode)
    : DictionaryIndexStore(path, mode, sqlite::Configuration::indexStore()) {}

DictionaryIndexStore::DictionaryIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                                           const sqlite::Configuration& configuration)
    : path_(path), database_(path, configuration, mode) {
  // The migration depends on the mode, but the check after it does not: a file opened without
  // creating must already hold the full schema or the constructor throws.
  database_.migrateWhenCreating({schemaMigration()}, mode);
  checkSchema();
}

// Takes over a connection that is already open and always migrates it, there being no open mode to
// decide by. inMemory uses it with an empty path.
DictionaryIndexStore::DictionaryIndexStore(sqlite::Connection connection, std::filesystem::path path)
    : path_(std::move(path)), database_(std::move(connection)) {
  database_.migrate({schemaMigration()});
  checkSchema();
}

std::shared_ptr<DictionaryIndexStore> DictionaryIndexStore::inMemory() {
  // Plain new is needed because this constructor is private, where std::make_shared could not
  // reach it.
  return std::shared_ptr<DictionaryIndexStore>(
      new DictionaryIndexStore(sqlite::Connection::inMemory(sqlite::Configuration::defaults()), {}));
}

// Compares only the objects named in kObjects. The error carries the path so that the caller can
// tell which file was refused.
void DictionaryIndexStore::checkSchema() {
  const sqlite::SchemaRecord found =
      database_.read([](sqlite::Connection& c) { return sqlite::readSchemaRecord(c, kObjects); });
  if (found != expectedSchemaRecord()) {
    throw base::Error(base::ErrorCategory::malformed, "the index file has another schema", {path_, {}, {}});
  }
}

template <class Block>
auto DictionaryIndexStore::guarded(Block&& block) {
  // Only errors that isDamage accepts mark the store; others, such as a busy file, pass through
  // without condemning a good index. The caller gets the exception in both cases.
  try {
    return block();
  } catch (const sqlite::SQLiteError& error) {
    if (error.isDamage()) markDamaged();
    throw;
  }
}

void DictionaryIndexStore::markDamaged() noexcept {
  // The exchange lets exactly one caller see the old value false, so threads that find damage
  // together send one notice. The flag is set before the write, so it holds even if the file
  // cannot take the mark.
  const bool first = !damaged_.exchange(true);
  if (!database_.isReadOnly()) {
    try {
      // Writes through database_ directly: going through setMeta would enter guarded, and a damage
      // error there would call this method again.
      database_.write([](sqlite::Connection& c) { writeMeta(c, MetaKey::buildState, kBuildStateDamaged); });
      database_.checkpointNow();
    } catch (...) {
      // A file too damaged to take the mark is refused by its next opening or freshness test.
    }
  }
  if (first) tellIndexDamage(path_);
}

bool DictionaryIndexStore::isFresh(const std::filesystem::path& source) {
  // The flag in memory is asked first because the mark may never have reached the file, as with a
  // read-only store.
  if (damaged_.load()) return false;
  return CheckpointedIndexBuild(database_, std::string(kIndexVersion)).isFreshFor(source, path_);
}

std::vector<DictionaryIndexStore::IndexedEntry> DictionaryIndexStore::entriesFoldedExact(std::string_view foldedKey) {
  std::vector<IndexedEntry> result;
  // Always returning true makes the streaming overload deliver every row, so its early-stop count
  // is never needed here.
  entriesFoldedExact(foldedKey, [&](IndexedEntry&& entry) {
    result.push_back(std::move(entry));
    return true;
  });
  return result;
}

std::int64_t DictionaryIndexStore::entriesFoldedExact(std::string_view foldedKey,
                                                      const std::function<bool(IndexedEntry&&)>& take) {
  // Collected over the whole walk, so the file is marked at most once per look-up, and only after
  // the read is over, since marking is itself a write.
  bool damaged = false;
  const std::int64_t total = guarded([&] {
    return database_.read([&](sqlite::Connection& c) {
      std::int64_t rows = 0;
      sqlite::Statement select = c.prepare("SELECT display, body, seal FROM entry WHERE folded = ?");
      select.bindText(1, foldedKey);
      bool taking = true;
      while (taking && select.step()) {
        ++rows;
        IndexedEntry entry;
        // The row must be the one written for this key: its seal covers the key asked, the
        // headwords and the body, so a row reached through a damaged key index, or with
        // damaged text, is not believed.
        if (static_cast<std::uint64_t>(select.int64(2)) != rowSeal(foldedKey, select.textView(0), select.blob(1))) {
          // display and body stay empty, so a row that fails its seal shows the caller nothing of
          // its content.
          entry.damaged = true;
        } else {
          entry.display = decodeDisplay(select.textView(0));
          if (std::optional<std::string> body = unpackBody(select.blob(1))) {
            entry.body = std::move(*body);
          } else {
            // The seal matched but the blob did not decode: the headwords are kept, and only the
            // body is missing.
            entry.damaged = true;
          }
        }
        damaged = damaged || entry.damaged;
        taking = take(std::move(entry));
      }
      // If take never said false, the loop ended because the rows ran out, and rows is already the
      // full count.
      if (taking) return rows;
      sqlite::Statement count = c.prepare("SELECT count(*) FROM entry WHERE folded = ?");
      count.bindText(1, foldedKey);
      // The larger number wins, so the total is never below the rows already handed out. If take
      // stops after 2 of 5 rows, rows is 2 and the query gives 5.
      return count.step() ? std::max(rows, count.int64(0)) : rows;
    });
  });
  if (damaged) markDamaged();
  return total;
}

std::vector<std::string> DictionaryIndexStore::foldedHeadwords(std::string_view foldedPrefix, std::int64_t limit) {
  if (foldedPrefix.empty() || limit < 1) return {};
  // Bounds the index range from above. For "ab" the query covers keys from "ab" up to but not
  // including "ac"; with no bound, the starts_with test in the loop ends the walk.
  const std::optional<std::string> upper = prefixUpperBound(foldedPrefix);
  return guarded([&] {
    return database_.read([&](sqlite::Connection& c) {
      std::vector<std::string> keys;
      sqlite::Statement select =
          upper ? c.prepare("SELECT DISTINCT folded FROM entry\nWHERE folded >= ? AND folded < ?\nORDER BY folded")
                : c.prepare("SELECT DISTINCT folded FROM entry\nWHERE folded >= ?\nORDER BY folded");
      select.bindText(1, foldedPrefix);
      if (upper) select.bindText(2, *upper);
      // The limit is tested before stepping and counts accepted keys only. An SQL LIMIT would also
      // count keys that matchesFoldedPrefix then rejects, and the result could come out short.
      while (static_cast<std::int64_t>(keys.size()) < limit && select.step()) {
        const std::string_view key = select.textView(0);
        // Keys arrive in byte order, so the first one without the prefix means that no later key
        // has it.
        if (!key.starts_with(foldedPrefix)) break;
        if (!dict::matchesFoldedPrefix(key, foldedPrefix)) continue;
        // Copies the key, because the view from textView points into the current row and the next
        // step invalidates it.
        keys.emplace_back(key);
      }
      return keys;
    });
  });
}

std::vector<std::string> DictionaryIndexStore::headwordsFoldedPrefix(std::string_view foldedPrefix,
                                                                     std::int64_t limit) {
  if (foldedPrefix.empty() || limit < 1) return {};
  const std::optional<std::string> upper = prefixUpperBound(foldedPrefix);
  return guarded([&] {
    return database_.read([&](sqlite::Connection& c) {
      std::vector<std::string> heads;
      // GROUP BY leaves one row per folded key, so the limit counts keys and not articles.
      sqlite::Statement select =
          upper ? c.prepare("SELECT folded, head FROM entry\nWHERE folded >= ? AND folded < ?\nGROUP BY folded\nORDER BY folded")
                : c.prepare("SELECT folded, head FROM entry\nWHERE folded >= ?\nGROUP BY folded\nORDER BY folded");
      select.bindText(1, foldedPrefix);
      if (upper) select.bindText(2, *upper);
      while (static_cast<std::int64_t>(heads.size()) < limit && select.step()) {
        const std::string_view key = select.textView(0);
        if (!key.starts_with(foldedPrefix)) break;
        if (!dict::matchesFoldedPrefix(key, foldedPrefix)) continue;
        heads.push_back(select.text(1));
      }
      return heads;
    });
  });
}

std::int64_t DictionaryIndexStore::headwordCount() {
  return guarded([&] {
    return database_.read([](sqlite::Connection& c) -> std::int64_t {
      sqlite::Statement count = c.prepare("SELECT COUNT(DISTINCT folded) FROM entry");
      if (!count.step() || count.isNull(0)) return 0;
      return count.int64(0);
    });
  });
}

std::vector<std::string> DictionaryIndexStore::allHeadwords() {
  return guarded([&] {
    return database_.read([](sqlite::Connection& c) {
      std::vector<std::string> heads;
      // min(head) makes the choice among several heads of one key independent of row order.
      sqlite::Statement entries = c.prepare("SELECT min(head) FROM entry GROUP BY folded ORDER BY folded");
      while (entries.step()) heads.push_back(entries.text(0));
      // Applies only when the entry table gave nothing. These heads come in id order and are
      // neither grouped nor sorted, so repeats remain.
      if (heads.empty()) {
        sqlite::Statement keys = c.prepare("SELECT head FROM mdx_key ORDER BY id");
        while (keys.step()) heads.push_back(keys.text(0));
      }
      return heads;
    });
  });
}

std::optional<std::string> DictionaryIndexStore::meta(std::string_view key) {
  return guarded([&] { return database_.read([&](sqlite::Connection& c) { return readMeta(c, key); }); });
}

void DictionaryIndexStore::setMeta(std::string_view key, std::string_view value) {
  guarded([&] { database_.write([&](sqlite::Connection& c) { writeMeta(c, key, value); }); });
}

std::vector<mdict::MDictKeyEntry> DictionaryIndexStore::locatorKeys(MDictSection section) {
  return guarded([&] {
    return database_.read([&](sqlite::Connection& c) {
      std::vector<mdict::MDictKeyEntry> keys;
      sqlite::Statement select = c.prepare(keySelectSQL(section));
      while (select.step()) {
        keys.push_back({select.text(0), static_cast<std::uint64_t>(select.int64(1))});
      }
      return keys;
    });
  });
}

std::optional<mdict::MDictRecordSection> DictionaryIndexStore::locatorSection(MDictSection section) {
  return guarded([&] {
    return database_.read([&](sqlite::Connection& c) -> std::optional<mdict::MDictRecordSection> {
      mdict::MDictRecordSection result;
      sqlite::Statement select = c.prepare(blockSelectSQL(section));
      while (select.step()) {
        mdict::MDictRecordBlockInfo block;
        block.compressedSize = static_cast<std::uint64_t>(select.int64(0));
        block.decompressedSize = static_cast<std::uint64_t>(select.int64(1));
        block.fileOffset = select.int64(2);
        block.decompressedStart = static_cast<std::uint64_t>(select.int64(3));
        result.blocks.push_back(block);
      }
      // No block rows means no section at all, which the caller can tell apart from a section
      // whose totals are 0.
      if (result.blocks.empty()) return std::nullopt;
      const std::string prefix(metaPrefix(section));
      // A total that does not parse becomes 0 and does not fail the whole section.
      if (auto v = readMeta(c, prefix + ".total")) result.totalDecompressedSize = parseUnsigned(*v).value_or(0);
      if (auto v = readMeta(c, prefix + ".declared")) result.declaredEntryCount = parseUnsigned(*v).value_or(0);
      return result;
    });
  });
}

std::uint64_t DictionaryIndexStore::rowSeal(std::string_view folded, std::string_view display,
                                           std::span<const std::uint8_t> blob) noexcept {
  return rowSeal(folded, bodySeal(display, blob));
}

std::uint64_t DictionaryIndexStore::bodySeal(std::string_view display, std::span<const std::uint8_t> blob) noexcept {
  const std::uint64_t head = dict::snapshotChecksum(display);
  const std::uint64_t body =
      dict::snapshotChecksum(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  // The multiplication makes the two parts play different roles: with a plain XOR, swapping them
  // would give the same seal, and equal checksums would cancel to 0.
  return head * 0x9E3779B97F4A7C15ull ^ body;
}

std::uint64_t DictionaryIndexStore::rowSeal(std::string_view folded, std::uint64_t bodySeal) noexcept {
  // Kept below 2^63: SQLite stores it as a signed integer.
  return ((dict::snapshotChecksum(folded) * 0xBF58476D1CE4E5B9ull) ^ bodySeal) >> 1;
}

std::optional<std::string> DictionaryIndexStore::unpackBody(std::span<const std::uint8_t> blob) {
  std::optional<codec::Bytes> bytes = codec::Deflate::decompress(blob);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Valid text is returned unchanged; only invalid bytes take the lenient decoder.
  if (isValidUtf8(text)) return text;
  return text::decodeUtf8Lenient(*bytes);
}

// Gives the exclusive upper end for the prefix queries: "ab" gives "ac", and "a" followed by
// U+10FFFF gives "b", because the last scalar cannot be raised and is dropped.
std::optional<std::string> DictionaryIndexStore::prefixUpperBound(std::string_view prefix) {
  if (!isValidUtf8(prefix)) {
    // Byte order alone: the bytes with the last one below 0xFF raised by one.
    std::string bound(prefix);
    while (!bound.empty() && static_cast<unsigned char>(bound.back()) == 0xFF) bound.pop_back();
    // A prefix made only of 0xFF bytes has no upper bound. Otherwise the last byte is raised: 61
    // FF becomes 62.
    if (bound.empty()) return std::nullopt;
    bound.back() = static_cast<char>(static_cast<unsigned char>(bound.back()) + 1);
    return bound;
  }
  std::vector<char32_t> scalars = scalarsOf(prefix);
  while (!scalars.empty() && scalars.back() == 0x10FFFF) scalars.pop_back();
  if (scalars.empty()) return std::nullopt;
  char32_t& last = scalars.back();
  // U+D800 to U+DFFF are surrogates and have no valid UTF-8 form, so the step after U+D7FF jumps
  // over them.
  last = last == 0xD7FF ? 0xE000 : last + 1;
  std::string bound;
  // The raised scalar can need one byte more than the old one, as from U+007F to U+0080.
  bound.reserve(prefix.size() + 4);
  for (const char32_t cp : scalars) appendUtf8(bound, cp);
  return bound;
}

std::string encodeDisplay(const std::vector<std::string>& headwords) {
  std::string out = "[";
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    const std::string& h = headwords[i];
    // One invalid headword empties the whole array, not just its own place, so the result is
    // always valid JSON.
    if (!isValidUtf8(h)) return "[]";
    if (i > 0) out += ',';
    out += '"';
    for (const char ch : h) {
      // As a signed char, a byte of a multi-byte character would be negative and fall under the c
      // < 0x20 test below.
      const auto c = static_cast<unsigned char>(ch);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += ch;
          }
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

std::vector<std::string> decodeDisplay(std::string_view json) {
  std::vector<std::string> result;
  // With exceptions off, broken JSON gives a discarded value, which is not an array and so returns
  // an empty list below.
  const nlohmann::json value = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!value.is_array()) return {};
  result.reserve(value.size());
  for (const auto& item : value) {
    // A single item that is not a string rejects the whole list, so no partial set of headwords is
    // returned.
    if (!item.is_string()) return {};
    result.push_back(item.get<std::string>());
  }
  return result;
}

}  // namespace tarnwick::library
