// The default fuzzy and full-text index builds: every format fills its trigram, phonetic and
// full-text files through these, from nothing but its loaded dict::DictionarySource.
//
// Fuzzy build: make the key's folder (an error ends the build before any gate is taken); read
// the headwords once (forEachHeadword, cancellable) for both files; take the write gate for
// "fuzzy.sqlite", build the trigram store (batches of 10000), release it; then the gate for
// "phonetic.sqlite" and the phonetic store with the same headwords. A fuzzy build holds one gate
// at a time; a failed trigram build ends it before the phonetic file is opened.
//
// Both walk headwordsToIndex(source).
//
// Full-text build: make the folder, take the gate for "fulltext.sqlite", open the store, read
// the headwords and build with the bodies of each headword: lookupExact of it, one plain text
// per entry (EntryMarkup::plainText; an unavailable entry gives an empty text, which indexes
// nothing), batches of 500, with the source's title.
//
// Both record the format's stored name ("format"), the full-text build also the title. A store
// file that cannot be opened as our schema is replaced; a missing folder or a busy file is an
// error. The perform* routines block on the calling thread (call them from the pool); the
// index* operations run them with indexBuildStream at utility priority and return the progress
// stream (the trigram build's progress, then the phonetic build's). Cancelling the stream or
// the lifetime cancels the token, checked between batches; the files stay resumable.
//
// Errors: sqlite::SQLiteError, base::Error (folder), base::OperationCancelled.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dict/dictionary_source.h"
#include "indexes/index_build.h"
#include "indexes/index_storage.h"
#include "runtime/task_pool.h"

namespace tarnwick::library::DefaultIndexBuilds {

inline constexpr int kFuzzyBatchSize = 10000;
inline constexpr int kFullTextBatchSize = 500;
// While a full-text build runs, the process's decoded blocks are held to at most this many bytes
// (codec::BlockStore::Cap): the build reads each article once, in the source's order.
inline constexpr std::int64_t kFullTextBlockBudget = std::int64_t{32} << 20;

struct Options {
  int fuzzyBatchSize = kFuzzyBatchSize;
  int fullTextBatchSize = kFullTextBatchSize;
  runtime::TaskPool* pool = nullptr;  // folds, keys and article texts in parallel when given
};

void performFuzzyBuild(const dict::DictionarySource& source, const std::optional<std::filesystem::path>& sourceURL,
                       const std::string& key, const IndexStorage& storage, const Options& options,
                       const IndexBuildToken& token, const ProgressReport& onProgress);

void performFullTextBuild(const dict::DictionarySource& source,
                          const std::optional<std::filesystem::path>& sourceURL, const std::string& key,
                          const IndexStorage& storage, const Options& options, const IndexBuildToken& token,
                          const ProgressReport& onProgress);

// The headwords the fuzzy and full-text builds walk: one per folded form (the least in byte
// order; none that folds to nothing), in the byte order of the folded forms, whatever order and
// repeats the source lists them in. Throws base::OperationCancelled when the token is cancelled.
std::vector<std::string> headwordsToIndex(const dict::DictionarySource& source, const IndexBuildToken& token);

// The article texts of `headword` in `source`, one per entry, as the full-text build indexes them.
std::vector<std::string> articleTexts(const dict::DictionarySource& source, const std::string& headword);

IndexBuildStream buildFuzzyIndex(dict::DictionarySourcePtr source, std::optional<std::filesystem::path> sourceURL,
                                 std::string key, IndexStorage storage, runtime::TaskPool& pool,
                                 std::shared_ptr<IndexBuildLifetime> lifetime);
IndexBuildStream buildFullTextIndex(dict::DictionarySourcePtr source, std::optional<std::filesystem::path> sourceURL,
                                    std::string key, IndexStorage storage, runtime::TaskPool& pool,
                                    std::shared_ptr<IndexBuildLifetime> lifetime);

}  // namespace tarnwick::library::DefaultIndexBuilds
