/*
 * Builds the on-disk index of a dictionary: whole articles for DSL and other body sources, but
 * only keys, record offsets and block tables for MDict. The index functions return a stream whose
 * job waits for the write gate and then calls the matching perform function. That function opens
 * the store, asks CheckpointedIndexBuild whether an earlier build can be continued, clears the
 * tables if not, and runs its items through the build in batches. Articles are folded, compressed
 * and sealed by prepareItem before writeEntries inserts them.
 */
#include "indexes/body_index_build.h"

#include <cmath>
#include <utility>

#include "codec/blob.h"
#include "codec/blob_encoder.h"
#include "dict/open_context.h"
#include "formats/dsl/dsl_cards.h"
#include "indexes/content_fingerprint.h"
#include "indexes/index_write_gate.h"
#include "indexes/partial_index_file.h"
#include "text/fold.h"

namespace tarnwick::library::BodyIndexBuild {
namespace {

// One article on its way into `entry`; the prepared fields are filled before its batch's
// transaction.
struct BodyItem {
  // Each headword with a non-empty folded form becomes a row of its own; the rows of one article
  // repeat the same display and blob.
  std::vector<std::string> headwords;
  std::string body;
  // A DSL card whose body is still a range of the decoded text: assembled in prepareItem, on
  // the pool, rather than on the writing thread.
  std::string_view text;
  // Offsets into `text`, used only when `text` is not empty.
  std::size_t bodyStart = 0, bodyEnd = 0;
  // Runs parallel to `headwords`: folded[h] is the key of headwords[h], so neither may be
  // reordered or filtered alone.
  std::vector<std::string> folded;
  std::string display;
  // Empty when the encoder gives no result for the body; writeEntries then skips the whole
  // article.
  std::optional<codec::Bytes> blob;
  // Covers display and blob, the parts shared by all rows of the article, so it is computed once
  // and combined with each folded key later.
  std::uint64_t bodySeal = 0;
};

constexpr std::size_t kItemsPerTask = 64;
// Bodies are compressed fast: a body index is rebuilt from its dictionary at will, and the
// smallest level costs several times the build time for a file a few per cent smaller.
constexpr int kCompressionLevel = 1;

// Changes nothing but its own item and the thread's encoder, which is what lets several items be
// prepared at the same time. Keep it free of database access and other shared state.
void prepareItem(BodyItem& item) {
  // An empty `text` means the source delivered the body complete, as performBodyBuild does; only
  // DSL items are assembled here.
  if (!item.text.empty()) item.body = dsl::bodyText(item.text, item.bodyStart, item.bodyEnd);
  item.folded.clear();
  item.folded.reserve(item.headwords.size());
  for (const std::string& h : item.headwords) item.folded.push_back(text::fold(h));
  item.display = encodeDisplay(item.headwords);
  // One encoder per thread, set up once for the whole build.
  thread_local codec::Deflate::BlobEncoder encoder(kCompressionLevel);
  const auto* data = reinterpret_cast<const std::uint8_t*>(item.body.data());
  item.blob = encoder.encode(codec::ByteView(data, item.body.size()));
  if (item.blob) item.bodySeal = DictionaryIndexStore::bodySeal(item.display, *item.blob);
}

CheckpointedIndexBuild::PrepareBatch<BodyItem> preparer(runtime::TaskPool* pool) {
  return CheckpointedIndexBuild::preparingEach<BodyItem>(pool, kItemsPerTask, prepareItem);
}

// Expects items that prepareItem has already filled. An article with three headwords, one of which
// folds to nothing, gives two rows.
void writeEntries(std::vector<BodyItem>& batch, sqlite::Connection& c) {
  sqlite::Statement insert =
      c.prepare("INSERT INTO entry(folded, head, display, body, seal) VALUES (?, ?, ?, ?, ?)");
  for (BodyItem& item : batch) {
    // A body beyond the blob's cap could never be read back: the article is left out.
    if (!item.blob) continue;
    for (std::size_t h = 0; h < item.headwords.size(); ++h) {
      // A headword that folds to nothing has no key to be looked up by. The article stays
      // reachable through its other headwords, and this one is still part of the display text.
      if (item.folded[h].empty()) continue;
      // The batch outlives each statement run: no copies.
      insert.bindTextUncopied(1, item.folded[h]).bindTextUncopied(2, item.headwords[h]).bindTextUncopied(3, item.display);
      insert.bindBlobUncopied(4, *item.blob);
      // SQLite integers are signed, so the unsigned seal is stored as a signed 64-bit value and
      // has to be converted back before it is compared.
      insert.bind(5, static_cast<std::int64_t>(DictionaryIndexStore::rowSeal(item.folded[h], item.bodySeal)));
      insert.run();
      insert.reset();
    }
  }
}

// Entry rows are only appended while a body build runs: the largest row id grows with them.
constexpr const char* kEntryRowMark = "SELECT coalesce(max(rowid), 0) FROM entry";

// Returns the offset to continue from, or empties the tables with `clearSQL` and returns 0. Call
// it before `run`: the inserts only append, so rows left from an abandoned build would end up next
// to the new ones.
std::int64_t resumeOrClear(CheckpointedIndexBuild& build, DictionaryIndexStore& store,
                           const std::filesystem::path& source, const char* clearSQL) {
  if (const std::optional<std::int64_t> offset = build.resumeOffset(source)) return *offset;
  store.database().write([&](sqlite::Connection& c) { c.execute(clearSQL); });
  return 0;
}

// Runs `routine` behind the write gate for the database path `at`.
IndexBuildStream gatedStream(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                             const std::filesystem::path& at,
                             std::function<void(const IndexBuildToken&, const ProgressReport&)> routine) {
  // The job runs after this function has returned, so it holds its own copies of the path and the
  // routine.
  return indexBuildStream(pool, runtime::TaskPriority::userInitiated, std::move(lifetime),
                          [at, routine = std::move(routine)](const IndexBuildToken& token, const ProgressReport& report) {
                            // The grant lives until the end of the job and so covers all of
                            // writeIndexFile. The wait blocks a pool thread, but the stop token
                            // can end it.
                            std::optional<IndexWriteGate::Grant> grant =
                                IndexWriteGate::shared().acquireBlocking(at.string(), token.stopToken());
                            // No grant means the wait was given up, which is reported as a
                            // cancellation and leaves the index file untouched by this job.
                            if (!grant) throw base::OperationCancelled();
                            writeIndexFile(at, [&] { routine(token, report); });
                          });
}

}  // namespace

std::shared_ptr<DictionaryIndexStore> openForBuild(const std::filesystem::path& at) {
  // A build's own connection: a page cache that holds the growing folded-key index, and WAL
  // commits without a sync each (the file stays consistent; a power cut loses at most the last
  // batches, which the next build writes again from its checkpoint).
  return openIndexStoreForBuild<DictionaryIndexStore>(at);
}

// Does the whole build on the calling thread and returns the filled store. The write gate is taken
// in gatedStream, so a direct caller has to make sure itself that no other build writes to `at`.
std::shared_ptr<DictionaryIndexStore> performDSLBuild(const std::filesystem::path& at,
                                                      const dsl::DSLDictionary& dictionary,
                                                      std::optional<std::int64_t> expectedTotal,
                                                      const Options& options, const IndexBuildToken& token,
                                                      const ProgressReport& onProgress) {
  std::shared_ptr<DictionaryIndexStore> store = openForBuild(at);
  const std::filesystem::path source = dictionary.url();
  CheckpointedIndexBuild build(store->database(), std::string(DictionaryIndexStore::kIndexVersion), options.batchSize);
  build.setPreparePool(options.pool);
  build.setRowMarkQuery(kEntryRowMark);
  // The pool and the row mark query are set before the resume offset is asked for; the other
  // builds keep the same order.
  const std::int64_t offset = resumeOrClear(build, *store, source, "DELETE FROM entry");
  store->setMeta(MetaKey::format, "dsl");
  const dsl::DSLHeader& header = dictionary.header();
  // A missing name and an empty one are treated alike: words.dsl without a name gets the title
  // "words".
  store->setMeta(MetaKey::title, header.name && !header.name->empty() ? *header.name : source.stem().string());
  // The scan begins at the first card even when a build is continued; only `offset` tells `run`
  // how far the earlier one came. The cards therefore have to arrive in the same order every time.
  // An unknown total is passed as 0.
  build.run<BodyItem>(
      [&](const std::function<void(BodyItem&&)>& sink) {
        // The cards as DSLDictionary::entries() gives them, bodies assembled later.
        const std::string_view text = dictionary.content();
        dsl::DSLCardScanner scanner(text, dictionary.contentStart());
        dsl::DSLCardSpan span;
        std::vector<std::string> headwords;
        while (scanner.next(span, headwords)) {
          BodyItem item;
          item.headwords = std::move(headwords);
          // A view of the whole decoded text, not a copy. The body is cut out of it later,
          // possibly on another thread, so the dictionary must stay alive and unchanged until
          // `run` returns.
          item.text = text;
          item.bodyStart = span.bodyStart;
          item.bodyEnd = span.end;
          sink(std::move(item));
          // The vector was moved from and its content is unspecified, so the scanner gets a fresh
          // one for the next card.
          headwords = {};
        }
      },
      expectedTotal.value_or(0), offset, source, token, onProgress, writeEntries, preparer(options.pool));
  return store;
}

// Follows the same steps as performDSLBuild for sources that hand over finished bodies. The caller
// supplies format, title and style sheet, because a BodyIndexable is used here only to walk its
// entries.
std::shared_ptr<DictionaryIndexStore> performBodyBuild(const std::filesystem::path& at,
                                                       const dict::BodyIndexable& source,
                                                       dict::DictionaryFormat format, const std::string& title,
                                                       const std::filesystem::path& sourceURL,
                                                       const std::optional<std::string>& css,
                                                       std::optional<std::int64_t> expectedTotal,
                                                       const Options& options, const IndexBuildToken& token,
                                                       const ProgressReport& onProgress) {
  std::shared_ptr<DictionaryIndexStore> store = openForBuild(at);
  CheckpointedIndexBuild build(store->database(), std::string(DictionaryIndexStore::kIndexVersion), options.batchSize);
  build.setPreparePool(options.pool);
  build.setRowMarkQuery(kEntryRowMark);
  const std::int64_t offset = resumeOrClear(build, *store, sourceURL, "DELETE FROM entry");
  store->setMeta(MetaKey::format, dict::rawValue(format));
  store->setMeta(MetaKey::title, title);
  if (css) store->setMeta(MetaKey::css, *css);
  build.run<BodyItem>(
      [&](const std::function<void(BodyItem&&)>& sink) {
        // The source drives this loop itself, so it receives the stop token too, for ending a long
        // walk early.
        source.forEachIndexEntry(
            [&](dict::IndexableEntry&& entry) {
              BodyItem item;
          // The entry is handed over as an rvalue, so headwords and body are moved along without
          // copying the article text.
          item.headwords = std::move(entry.headwords);
          item.body = std::move(entry.body);
          sink(std::move(item));
            },
            token.stopToken());
      },
      expectedTotal.value_or(0), offset, sourceURL, token, onProgress, writeEntries, preparer(options.pool));
  return store;
}

namespace {

// One key on its way into mdx_key or mdd_key. Both kinds travel through a single run, so each item
// has to say which table it belongs to.
struct KeyItem {
  DictionaryIndexStore::MDictSection section;
  // Points into the reader's own key list. Items wait in a batch before they are written, so the
  // reader must outlive the run.
  const mdict::MDictKeyEntry* key;
};

// The statements naming an MDict table: literals chosen by section, never text from input.
const char* keyInsertSQL(DictionaryIndexStore::MDictSection section) {
  switch (section) {
    case DictionaryIndexStore::MDictSection::mdx: return "INSERT INTO mdx_key(head, record_offset) VALUES (?, ?)";
    case DictionaryIndexStore::MDictSection::mdd: return "INSERT INTO mdd_key(head, record_offset) VALUES (?, ?)";
  }
  // Reached only with a value outside the enum. The switch has no default, so compilers can warn
  // when a new section lacks its statement.
  return "";
}

const char* blockInsertSQL(DictionaryIndexStore::MDictSection section) {
  switch (section) {
    case DictionaryIndexStore::MDictSection::mdx:
      return "INSERT INTO mdx_block(idx, comp_size, decomp_size, file_offset, decomp_start) VALUES (?, ?, ?, ?, ?)";
    case DictionaryIndexStore::MDictSection::mdd:
      return "INSERT INTO mdd_block(idx, comp_size, decomp_size, file_offset, decomp_start) VALUES (?, ?, ?, ?, ?)";
  }
  return "";
}

// Writes within the transaction of the caller. The blocks are numbered from 0 in file order, and a
// reader without a record section adds no rows.
void writeBlocks(const mdict::MDictDictionary& reader, DictionaryIndexStore::MDictSection section,
                 sqlite::Connection& c) {
  const std::optional<mdict::MDictRecordSection>& records = reader.recordSection();
  if (!records) return;
  sqlite::Statement insert = c.prepare(blockInsertSQL(section));
  std::int64_t i = 0;
  for (const mdict::MDictRecordBlockInfo& block : records->blocks) {
    insert.bind(1, i++)
        .bind(2, static_cast<std::int64_t>(block.compressedSize))
        .bind(3, static_cast<std::int64_t>(block.decompressedSize))
        .bind(4, block.fileOffset)
        .bind(5, static_cast<std::int64_t>(block.decompressedStart));
    insert.run();
    insert.reset();
  }
}

}  // namespace

std::shared_ptr<DictionaryIndexStore> performMDictBuild(const std::filesystem::path& at,
                                                        const mdict::MDictDictionary& mdx,
                                                        const mdict::MDictDictionary* mdd, const Options& options,
                                                        const IndexBuildToken& token,
                                                        const ProgressReport& onProgress) {
  using Section = DictionaryIndexStore::MDictSection;
  std::shared_ptr<DictionaryIndexStore> store = openForBuild(at);
  const std::filesystem::path source = mdx.url();
  CheckpointedIndexBuild build(store->database(), std::string(DictionaryIndexStore::kIndexVersion), options.batchSize);
  std::int64_t offset = 0;
  const std::optional<std::filesystem::path> mddPath =
      mdd != nullptr ? std::optional<std::filesystem::path>(mdd->url()) : std::nullopt;
  // Keys go into two tables, so the mark is the sum of both largest ids and grows with an insert
  // into either: 500 and 20 give 520.
  build.setRowMarkQuery(
      "SELECT (SELECT coalesce(max(id), 0) FROM mdx_key) + (SELECT coalesce(max(id), 0) FROM mdd_key)");
  const std::optional<std::int64_t> resume = build.resumeOffset(source);
  // resumeOffset is asked about the .mdx file only, so the .mdd file is checked separately. If
  // either has changed, both halves start again, because one offset serves the joint sequence of
  // keys.
  if (resume && mddStampMatches(*store, mddPath)) {
    offset = *resume;
  } else {
    // Stamp, fingerprint and hash are taken before the transaction opens, so reading a large .mdd
    // file does not hold it open.
    const std::optional<SourceStamp> mddStamp = sourceStampOf(mddPath);
    const std::optional<std::string> mddFingerprint =
        mddPath ? ContentFingerprint::compute(*mddPath) : std::nullopt;
    const std::optional<std::string> mddHash = mddPath ? SourceHash::compute(*mddPath) : std::nullopt;
    // Clearing the tables and writing the block rows happen together, outside the batched run. A
    // continued build can therefore rely on complete block tables and only has keys left to add.
    store->database().write([&](sqlite::Connection& c) {
      c.execute("DELETE FROM mdx_key; DELETE FROM mdd_key; DELETE FROM mdx_block; DELETE FROM mdd_block");
      // The .mdd stamp goes with the tables it describes, in the same transaction.
      writeMeta(c, "mdd_present", mddPath && mddStamp ? "1" : "0");
      writeMeta(c, "mdd_size", mddStamp ? std::to_string(mddStamp->size) : "");
      writeMeta(c, "mdd_mtime", mddStamp ? formatStoredDouble(mddStamp->mtime) : "");
      writeMeta(c, "mdd_fingerprint", mddFingerprint.value_or(""));
      writeMeta(c, "mdd_hash", mddHash.value_or(""));
      writeBlocks(mdx, Section::mdx, c);
      if (mdd != nullptr) writeBlocks(*mdd, Section::mdd, c);
    });
    // Written only on a fresh start; a continued build keeps the values from the first attempt.
    if (const auto& records = mdx.recordSection()) {
      store->setMeta("mdx.total", std::to_string(records->totalDecompressedSize));
      store->setMeta("mdx.declared", std::to_string(records->declaredEntryCount));
    }
    if (mdd != nullptr) {
      if (const auto& records = mdd->recordSection()) {
        store->setMeta("mdd.total", std::to_string(records->totalDecompressedSize));
        store->setMeta("mdd.declared", std::to_string(records->declaredEntryCount));
      }
    }
  }
  store->setMeta(MetaKey::format, "mdict");
  store->setMeta(MetaKey::title, mdx.title());
  // Both key lists count towards one progress total: 1000 .mdx keys and 300 .mdd keys give 1300.
  const std::size_t total = mdx.keys().size() + (mdd != nullptr ? mdd->keys().size() : 0);
  // No preparer is passed, since a key needs no folding or compression here. The .mdx keys must
  // keep coming before the .mdd keys, or a saved offset would point at a different key.
  build.run<KeyItem>(
      [&](const std::function<void(KeyItem&&)>& sink) {
        for (const mdict::MDictKeyEntry& key : mdx.keys()) sink(KeyItem{Section::mdx, &key});
        if (mdd != nullptr) {
          for (const mdict::MDictKeyEntry& key : mdd->keys()) sink(KeyItem{Section::mdd, &key});
        }
      },
      static_cast<std::int64_t>(total), offset, source, token, onProgress,
      [](std::vector<KeyItem>& batch, sqlite::Connection& c) {
        // Both statements are needed in every batch, because one batch can hold the last .mdx keys
        // and the first .mdd keys.
        sqlite::Statement mdxInsert = c.prepare(keyInsertSQL(Section::mdx));
        sqlite::Statement mddInsert = c.prepare(keyInsertSQL(Section::mdd));
        for (const KeyItem& item : batch) {
          sqlite::Statement& insert = item.section == Section::mdx ? mdxInsert : mddInsert;
          insert.bindText(1, item.key->headword).bind(2, static_cast<std::int64_t>(item.key->recordOffset));
          insert.run();
          insert.reset();
        }
      });
  return store;
}

// Tells whether the .mdd file is still the one the stored tables were built from. The checks go
// from cheap to costly: presence, size, time, fingerprint and, last, the hash of the whole file.
bool mddStampMatches(DictionaryIndexStore& store, const std::optional<std::filesystem::path>& mdd) {
  try {
    const std::optional<std::string> present = store.meta("mdd_present");
    // Nothing was recorded, so nothing can be confirmed and the build starts over.
    if (!present) return false;
    const std::optional<SourceStamp> stamp = sourceStampOf(mdd);
    // Built without an .mdd file: this still holds when none is given now, or when the given one
    // yields no stamp.
    if (*present == "0") return !mdd || !stamp;
    if (*present != "1" || !mdd || !stamp) return false;
    const std::optional<std::int64_t> size = parseStoredInteger(store.meta("mdd_size").value_or(""));
    if (!size || *size != stamp->size) return false;
    const std::optional<double> mtime = parseStoredDouble(store.meta("mdd_mtime").value_or(""));
    // A difference of up to one second counts as the same time: 1000.0 against 1000.8 passes,
    // while 1001.5 goes on to the content checks.
    if (mtime && std::abs(*mtime - stamp->mtime) <= 1.0) return true;
    // The time moved: the same content only when fingerprint and whole-file hash both agree.
    const std::optional<std::string> fingerprint = ContentFingerprint::compute(*mdd);
    if (!fingerprint || *fingerprint != store.meta("mdd_fingerprint").value_or("")) return false;
    const std::optional<std::string> hash = SourceHash::compute(*mdd);
    return hash && *hash == store.meta("mdd_hash").value_or("");
  } catch (...) {
    // A failed check only costs a rebuild, so an exception counts as a mismatch and does not end
    // the build.
    return false;
  }
}

IndexBuildStream indexDSL(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                          std::filesystem::path at, std::shared_ptr<const dsl::DSLDictionary> dictionary,
                          std::optional<std::int64_t> expectedTotal, int batchSize) {
  // The lambda copies this pointer and the shared dictionary. The copy keeps the dictionary alive
  // for the job, but the pool is not owned and must outlive it.
  runtime::TaskPool* workers = &pool;
  return gatedStream(pool, std::move(lifetime), at,
                     [=](const IndexBuildToken& token, const ProgressReport& report) {
                       performDSLBuild(at, *dictionary, expectedTotal, Options{batchSize, workers}, token, report);
                     });
}

IndexBuildStream indexBodies(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                             std::filesystem::path at, std::shared_ptr<const dict::BodyIndexable> source,
                             dict::DictionaryFormat format, std::string title, std::filesystem::path sourceURL,
                             std::optional<std::string> css, int batchSize) {
  runtime::TaskPool* workers = &pool;
  return gatedStream(pool, std::move(lifetime), at,
                     [=](const IndexBuildToken& token, const ProgressReport& report) {
                       // The number of entries is not known in advance here, so no expected total
                       // is given.
                       performBodyBuild(at, *source, format, title, sourceURL, css, std::nullopt,
                                        Options{batchSize, workers}, token, report);
                     });
}

IndexBuildStream indexMDict(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                            std::filesystem::path at, std::shared_ptr<const mdict::MDictDictionary> mdx,
                            std::shared_ptr<const mdict::MDictDictionary> mdd, int batchSize) {
  return gatedStream(pool, std::move(lifetime), at,
                     [=](const IndexBuildToken& token, const ProgressReport& report) {
                       // mdd.get() is null when the dictionary has no .mdd file. The pool is null
                       // because keys are written without a prepare step.
                       performMDictBuild(at, *mdx, mdd.get(), Options{batchSize, nullptr}, token, report);
                     });
}

}  // namespace tarnwick::library::BodyIndexBuild
