// The builds that fill a body index database: DSL cards, the entries of any body-indexable
// source, and the MDict key and record-block tables.
//
// Each build opens (or, for a file that is damaged, foreign or of another schema, replaces) the
// store at `at`, resumes when the stored source matches and the checkpoint reads as a number,
// else empties its tables and starts at 0; writes its meta values ("format", "title", "css");
// and runs the checkpointed batch build with index version "2" (checkpointed_build.h). One row
// per headword: folded key, headword, the article's headwords as a JSON array, the stored-body
// blob. Headwords that fold to nothing are not written (no look-up can reach them), as the
// in-memory readers leave them out. Items are streamed: only one batch is held at a time.
// Folding and compressing a batch runs on `pool` when one is given, before the batch's
// transaction; rows are written on the calling thread.
//
// The perform* routines block and return the store; the index* operations run them on a task
// pool behind the index write gate (key: the database path) and return the progress stream.
//
// Errors: sqlite::SQLiteError, base::Error, base::OperationCancelled (the token).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dict/body_indexable.h"
#include "dict/dictionary_format.h"
#include "formats/dsl/dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/index_build.h"
#include "runtime/task_pool.h"

namespace tarnwick::library::BodyIndexBuild {

inline constexpr int kDefaultBatchSize = 2000;
inline constexpr int kDefaultMDictBatchSize = 5000;

struct Options {
  int batchSize = kDefaultBatchSize;
  runtime::TaskPool* pool = nullptr;  // folds and compresses batches in parallel when given
};

// Opens the store for writing; a file that cannot be opened as our schema (other than for a
// busy lock) or is damaged (isDamagedOnDisk) is removed with its WAL files and created anew.
std::shared_ptr<DictionaryIndexStore> openForBuild(const std::filesystem::path& at);

// The cards of `dictionary`; the source stamp is its file. `expectedTotal`: the progress total
// (the card count when known), 0 when absent.
std::shared_ptr<DictionaryIndexStore> performDSLBuild(const std::filesystem::path& at,
                                                      const dsl::DSLDictionary& dictionary,
                                                      std::optional<std::int64_t> expectedTotal,
                                                      const Options& options, const IndexBuildToken& token,
                                                      const ProgressReport& onProgress);

// The entries of `source` through forEachIndexEntry, streamed.
std::shared_ptr<DictionaryIndexStore> performBodyBuild(const std::filesystem::path& at,
                                                       const dict::BodyIndexable& source,
                                                       dict::DictionaryFormat format, const std::string& title,
                                                       const std::filesystem::path& sourceURL,
                                                       const std::optional<std::string>& css,
                                                       std::optional<std::int64_t> expectedTotal,
                                                       const Options& options, const IndexBuildToken& token,
                                                       const ProgressReport& onProgress);

// The key tables of `mdx` (and `mdd`), and their block tables when the stamp does not match.
// The index is stamped by the .mdx (the checkpointed build's source) and by the .mdd (meta
// "mdd_present", "mdd_size", "mdd_mtime", "mdd_fingerprint", "mdd_hash"); a build resumes only
// when both stamps still match, so its tables never come from two versions of a file.
std::shared_ptr<DictionaryIndexStore> performMDictBuild(const std::filesystem::path& at,
                                                        const mdict::MDictDictionary& mdx,
                                                        const mdict::MDictDictionary* mdd, const Options& options,
                                                        const IndexBuildToken& token,
                                                        const ProgressReport& onProgress);

// Whether the .mdd stamp stored by an MDict build matches `mdd` (nothing: no resource file):
// both absent, or the same size and either a modification time within 1 s of the stored one or
// the same content fingerprint and whole-file hash. A store without the stamp matches nothing.
// Only reads the store. Never throws.
bool mddStampMatches(DictionaryIndexStore& store, const std::optional<std::filesystem::path>& mdd);

// The same builds as streams on `pool` at user-initiated priority, behind the write gate.
IndexBuildStream indexDSL(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                          std::filesystem::path at, std::shared_ptr<const dsl::DSLDictionary> dictionary,
                          std::optional<std::int64_t> expectedTotal, int batchSize = kDefaultBatchSize);
IndexBuildStream indexBodies(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                             std::filesystem::path at, std::shared_ptr<const dict::BodyIndexable> source,
                             dict::DictionaryFormat format, std::string title, std::filesystem::path sourceURL,
                             std::optional<std::string> css, int batchSize = kDefaultBatchSize);
IndexBuildStream indexMDict(runtime::TaskPool& pool, std::shared_ptr<IndexBuildLifetime> lifetime,
                            std::filesystem::path at, std::shared_ptr<const mdict::MDictDictionary> mdx,
                            std::shared_ptr<const mdict::MDictDictionary> mdd,
                            int batchSize = kDefaultMDictBatchSize);

}  // namespace tarnwick::library::BodyIndexBuild
