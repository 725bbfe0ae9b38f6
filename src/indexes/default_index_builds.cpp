/*
 * Builds the search index files of one dictionary: a trigram and a phonetic file for fuzzy search,
 * and a full-text file over the articles. Each build reduces the headwords to one sorted list,
 * takes the write gate for its target path, opens or replaces the store there and lets the store
 * write it. The perform functions do this on the calling thread, while the stream functions wrap
 * them as pool jobs. Cancellation travels through the token and surfaces as
 * base::OperationCancelled.
 */
#include "indexes/default_index_builds.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "codec/block_cache.h"
#include "indexes/full_text_index_store.h"
#include "indexes/index_write_gate.h"
#include "indexes/partial_index_file.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/trigram_index_store.h"
#include "text/fold.h"

namespace tarnwick::library::DefaultIndexBuilds {

// A dictionary read from its file lists its headwords in file order with repeats, the same
// dictionary served from its body index one per folded form: a build started on the one and
// resumed on the other (the dictionary moved onto its body index in between) walks the same
// list, and both make the same rows. Both builds index a folded form once, from its first
// headword, so nothing they write is lost by leaving the others out.
std::vector<std::string> headwordsToIndex(const dict::DictionarySource& source, const IndexBuildToken& token) {
  std::vector<std::pair<std::string, std::string>> keyed;  // folded form, headword
  keyed.reserve(source.headwordCount());
  source.forEachHeadword(
      [&](std::string_view headword) {
        std::string folded = text::fold(headword);
        // A headword that folds to nothing has no key to be found by, so it is left out here and
        // counts in no build.
        if (!folded.empty()) keyed.emplace_back(std::move(folded), std::string(headword));
      },
      token.stopToken());
  // A stopped walk may have delivered only part of the headwords; throwing here keeps a short list
  // from being taken for the whole dictionary.
  if (token.isCancelled()) throw base::OperationCancelled();
  // Pairs sort by folded form, then by the headword's bytes, so the result does not depend on the
  // source's order. If "Cafe" and "cafe" share a folded form, "Cafe" comes first and is the one
  // kept.
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> headwords;
  headwords.reserve(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    // Equal folded forms are neighbours after the sort, so one look back finds repeats. Only the
    // headword is moved out; the folded form must stay intact for the next comparison.
    if (i == 0 || keyed[i].first != keyed[i - 1].first) headwords.push_back(std::move(keyed[i].second));
  }
  return headwords;
}

namespace {

// Waits for the right to write the file at `at`. An empty answer is treated as cancellation, so
// callers always hold a grant once this returns.
IndexWriteGate::Grant acquire(const std::filesystem::path& at, const IndexBuildToken& token) {
  std::optional<IndexWriteGate::Grant> grant = IndexWriteGate::shared().acquireBlocking(at.string(), token.stopToken());
  if (!grant) throw base::OperationCancelled();
  return std::move(*grant);
}

}  // namespace

std::vector<std::string> articleTexts(const dict::DictionarySource& source, const std::string& headword) {
  std::vector<std::string> texts;
  for (const dict::DictionaryEntry& entry : source.lookupExact(headword)) {
    // An unavailable article still adds an empty text, so the result has one element per entry, in
    // lookup order.
    texts.push_back(entry.markup.isUnavailable() ? std::string() : entry.markup.plainText());
  }
  return texts;
}

// Writes the two files one after the other from a single headword list, made before any gate is
// taken. An exception in the trigram half skips the phonetic half. `onProgress` is handed to both
// stores, so a listener hears the second file's counts after the first's.
void performFuzzyBuild(const dict::DictionarySource& source, const std::optional<std::filesystem::path>& sourceURL,
                       const std::string& key, const IndexStorage& storage, const Options& options,
                       const IndexBuildToken& token, const ProgressReport& onProgress) {
  const std::string format(dict::rawValue(source.format()));
  const std::filesystem::path trigramPath = storage.ensuredURL(IndexFamily::fuzzy, key);
  const std::filesystem::path phoneticPath = storage.ensuredURL(IndexFamily::phonetic, key);
  const std::vector<std::string> headwords = headwordsToIndex(source, token);
  {
    // This grant's scope ends with the block, before the phonetic one is requested, so the build
    // never holds one file's grant while waiting for the other.
    IndexWriteGate::Grant grant = acquire(trigramPath, token);
    writeIndexFile(trigramPath, [&] {
      std::unique_ptr<TrigramIndexStore> store = openIndexStoreForBuild<TrigramIndexStore>(trigramPath);
      store->build(headwords, sourceURL, format, token, options.fuzzyBatchSize, onProgress, options.pool);
    });
  }
  IndexWriteGate::Grant grant = acquire(phoneticPath, token);
  writeIndexFile(phoneticPath, [&] {
    std::unique_ptr<PhoneticIndexStore> store = openIndexStoreForBuild<PhoneticIndexStore>(phoneticPath);
    store->build(headwords, sourceURL, format, token, options.fuzzyBatchSize, onProgress, options.pool);
  });
}

void performFullTextBuild(const dict::DictionarySource& source,
                          const std::optional<std::filesystem::path>& sourceURL, const std::string& key,
                          const IndexStorage& storage, const Options& options, const IndexBuildToken& token,
                          const ProgressReport& onProgress) {
  const std::string format(dict::rawValue(source.format()));
  const std::string title = source.title();
  const std::filesystem::path at = storage.ensuredURL(IndexFamily::fullText, key);
  // Every article is read once: the blocks decoded for it need not stay.
  const codec::BlockStore::Cap cap(codec::BlockStore::process(), kFullTextBlockBudget);
  IndexWriteGate::Grant grant = acquire(at, token);
  writeIndexFile(at, [&] {
    std::unique_ptr<FullTextIndexStore> store = openIndexStoreForBuild<FullTextIndexStore>(at);
    const std::vector<std::string> headwords = headwordsToIndex(source, token);
    // Articles are passed as a callback that looks them up by headword, not as a ready list beside
    // the headwords.
    store->build(
        headwords, [&source](const std::string& headword) { return articleTexts(source, headword); }, sourceURL,
        format, title, token, options.fullTextBatchSize, onProgress, options.pool);
  });
}

IndexBuildStream buildFuzzyIndex(dict::DictionarySourcePtr source, std::optional<std::filesystem::path> sourceURL,
                                 std::string key, IndexStorage storage, runtime::TaskPool& pool,
                                 std::shared_ptr<IndexBuildLifetime> lifetime) {
  // The job below captures by value, which would copy the pool itself if it were named there; a
  // pointer avoids that, and the pool must outlive the build. The captured shared pointer keeps
  // the dictionary alive.
  runtime::TaskPool* workers = &pool;
  return indexBuildStream(pool, runtime::TaskPriority::utility, std::move(lifetime),
                          [=](const IndexBuildToken& token, const ProgressReport& report) {
                            performFuzzyBuild(*source, sourceURL, key, storage, Options{kFuzzyBatchSize, kFullTextBatchSize, workers},
                                              token, report);
                          });
}

IndexBuildStream buildFullTextIndex(dict::DictionarySourcePtr source, std::optional<std::filesystem::path> sourceURL,
                                    std::string key, IndexStorage storage, runtime::TaskPool& pool,
                                    std::shared_ptr<IndexBuildLifetime> lifetime) {
  runtime::TaskPool* workers = &pool;
  return indexBuildStream(pool, runtime::TaskPriority::utility, std::move(lifetime),
                          [=](const IndexBuildToken& token, const ProgressReport& report) {
                            // Both batch sizes are filled in, but this build reads only the
                            // full-text one and the pool.
                            performFullTextBuild(*source, sourceURL, key, storage,
                                                 Options{kFuzzyBatchSize, kFullTextBatchSize, workers}, token, report);
                          });
}

}  // namespace tarnwick::library::DefaultIndexBuilds
