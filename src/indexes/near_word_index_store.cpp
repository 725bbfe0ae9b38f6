/*
 * Turns a list of headwords into SQLite tables of near-match keys, for whichever of two kinds the
 * subclass picks. Both constructors bring the schema up to date and then compare it with the
 * expected one, so build and the queries run only on tables of the right shape. During a build,
 * CheckpointedIndexBuild drives the batches, computeKeys of the subclass supplies the keys, and
 * NearWordTables does the SQL. The set of folded forms already met links one batch to the next.
 */
#include "indexes/near_word_index_store.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "dict/open_context.h"
#include "text/fold.h"

namespace tarnwick::library {
namespace {

// One list serves both kinds: the expected and the found record are taken over the same names, so
// they can be compared directly.
constexpr std::string_view kNearWordObjects[] = {"headword", "trigram", "trigram_part", "fold", "code", "code_part", "meta"};

// Both records are made on the first call, whichever kind is asked for, and kept for the process;
// initialising the statics is thread-safe.
const sqlite::SchemaRecord& expectedSchemaRecord(NearWordTables::Kind kind) {
  static const sqlite::SchemaRecord trigram =
      sqlite::schemaRecordOf(NearWordTables::schema(NearWordTables::Kind::trigram), kNearWordObjects);
  static const sqlite::SchemaRecord phonetic =
      sqlite::schemaRecordOf(NearWordTables::schema(NearWordTables::Kind::phonetic), kNearWordObjects);
  return kind == NearWordTables::Kind::trigram ? trigram : phonetic;
}

std::vector<sqlite::Migration> migrations(NearWordTables::Kind kind) {
  // The kind is captured by value because the step runs after this function has returned.
  return {sqlite::Migration{"v1_initial", [kind](sqlite::Connection& c) { c.execute(NearWordTables::schema(kind)); }}};
}

constexpr std::size_t kItemsPerTask = 256;

}  // namespace

NearWordIndexStore::NearWordIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                                       const sqlite::Configuration& configuration, NearWordTables::Kind kind,
                                       std::string_view indexVersion)
    : path_(path), database_(path, configuration, mode), kind_(kind), indexVersion_(indexVersion) {
  database_.migrateWhenCreating(migrations(kind_), mode);
  checkSchema();
}

NearWordIndexStore::NearWordIndexStore(sqlite::Connection connection, NearWordTables::Kind kind,
                                       std::string_view indexVersion)
    : database_(std::move(connection)), kind_(kind), indexVersion_(indexVersion) {
  // With a ready connection there is no open mode to consult, so the migration always runs; path_
  // stays empty, and a schema error then names no file.
  database_.migrate(migrations(kind_));
  checkSchema();
}

void NearWordIndexStore::checkSchema() {
  const sqlite::SchemaRecord found =
      database_.read([](sqlite::Connection& c) { return sqlite::readSchemaRecord(c, kNearWordObjects); });
  if (found != expectedSchemaRecord(kind_)) {
    throw base::Error(base::ErrorCategory::malformed, "the index file has another schema", {path_, {}, {}});
  }
}

void NearWordIndexStore::build(const std::vector<std::string>& headwords,
                               const std::optional<std::filesystem::path>& sourceURL,
                               const std::optional<std::string>& format, const IndexBuildToken& token, int batchSize,
                               const ProgressReport& onProgress, runtime::TaskPool* pool) {
  CheckpointedIndexBuild build(database_, indexVersion_, batchSize);
  build.setPreparePool(pool);
  // On an empty table max(id) is NULL, which coalesce turns into 0.
  build.setRowMarkQuery("SELECT coalesce(max(id), 0) FROM headword");
  build.setItemsDigest(itemsDigest(headwords));
  std::unordered_set<std::string> seen;
  const std::optional<std::int64_t> resume = build.resumeOffset(sourceURL);
  if (resume) {
    // No value means start over and clear; 0 keeps the tables but has no forms to load. Above 0,
    // the stored forms must be loaded, or a spelling after the checkpoint could repeat the fold of
    // one before it.
    if (*resume > 0) {
      seen = database_.read([&](sqlite::Connection& c) { return NearWordTables::storedFoldedForms(c, kind_); });
    }
  } else {
    database_.write([&](sqlite::Connection& c) { NearWordTables::clear(c, kind_); });
  }
  const std::int64_t offset = resume.value_or(0);
  if (format) setMeta(MetaKey::format, *format);
  const NearWordTables::Kind kind = kind_;
  build.setFinishStep([kind](sqlite::Connection& c) { NearWordTables::mergeParts(c, kind); });
  // May run on pool threads, so it touches only its own item; the shared set of seen forms is left
  // to the batch writer. Clearing the keys first leaves a headword that folds to nothing without
  // any.
  auto prepareItem = [this](NearWordTables::Item& item) {
    item.folded = text::fold(item.headword);
    item.keys.clear();
    if (!item.folded.empty()) computeKeys(item);
  };
  build.run<NearWordTables::Item>(
      [&](const std::function<void(NearWordTables::Item&&)>& sink) {
        // Hands over the whole list even when resuming: with 1000 headwords and offset 600, all
        // 1000 are offered and the offset is passed separately.
        for (const std::string& headword : headwords) sink(NearWordTables::Item{headword, {}, {}});
      },
      static_cast<std::int64_t>(headwords.size()), offset, sourceURL, token, onProgress,
      [&](std::vector<NearWordTables::Item>& batch, sqlite::Connection& c) {
        NearWordTables::writeBatch(c, kind, batch, seen);
      },
      CheckpointedIndexBuild::preparingEach<NearWordTables::Item>(pool, kItemsPerTask, prepareItem));
}

bool NearWordIndexStore::isFresh(const std::optional<std::filesystem::path>& source) {
  return CheckpointedIndexBuild(database_, indexVersion_).isFreshFor(source, path_);
}

bool NearWordIndexStore::keysOfTheCurrentFold() {
  // With no source given, only a match by version counts as yes.
  return CheckpointedIndexBuild(database_, indexVersion_).matchSource(std::nullopt) ==
         CheckpointedIndexBuild::SourceMatch::byVersion;
}

std::int64_t NearWordIndexStore::headwordCount() {
  return database_.read([](sqlite::Connection& c) { return NearWordTables::headwordCount(c); });
}

std::optional<std::string> NearWordIndexStore::meta(std::string_view key) {
  return database_.read([&](sqlite::Connection& c) { return readMeta(c, key); });
}

void NearWordIndexStore::setMeta(std::string_view key, std::string_view value) {
  database_.write([&](sqlite::Connection& c) { writeMeta(c, key, value); });
}

}  // namespace tarnwick::library
