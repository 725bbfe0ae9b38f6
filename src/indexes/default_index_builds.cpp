#include "indexes/default_index_builds.h"

#include <utility>
#include <vector>

#include "codec/block_cache.h"
#include "indexes/full_text_index_store.h"
#include "indexes/index_write_gate.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/trigram_index_store.h"

namespace tarnwick::library::DefaultIndexBuilds {
namespace {

std::vector<std::string> headwordsOf(const dict::DictionarySource& source, const IndexBuildToken& token) {
  std::vector<std::string> headwords;
  headwords.reserve(source.headwordCount());
  source.forEachHeadword([&](std::string_view headword) { headwords.emplace_back(headword); }, token.stopToken());
  if (token.isCancelled()) throw base::OperationCancelled();
  return headwords;
}

IndexWriteGate::Grant acquire(const std::filesystem::path& at, const IndexBuildToken& token) {
  std::optional<IndexWriteGate::Grant> grant = IndexWriteGate::shared().acquireBlocking(at.string(), token.stopToken());
  if (!grant) throw base::OperationCancelled();
  return std::move(*grant);
}

}  // namespace

std::vector<std::string> articleTexts(const dict::DictionarySource& source, const std::string& headword) {
  std::vector<std::string> texts;
  for (const dict::DictionaryEntry& entry : source.lookupExact(headword)) {
    texts.push_back(entry.markup.isUnavailable() ? std::string() : entry.markup.plainText());
  }
  return texts;
}

void performFuzzyBuild(const dict::DictionarySource& source, const std::optional<std::filesystem::path>& sourceURL,
                       const std::string& key, const IndexStorage& storage, const Options& options,
                       const IndexBuildToken& token, const ProgressReport& onProgress) {
  const std::string format(dict::rawValue(source.format()));
  const std::filesystem::path trigramPath = storage.ensuredURL(IndexFamily::fuzzy, key);
  const std::filesystem::path phoneticPath = storage.ensuredURL(IndexFamily::phonetic, key);
  const std::vector<std::string> headwords = headwordsOf(source, token);
  {
    IndexWriteGate::Grant grant = acquire(trigramPath, token);
    std::unique_ptr<TrigramIndexStore> store = openIndexStoreForBuild<TrigramIndexStore>(trigramPath);
    store->build(headwords, sourceURL, format, token, options.fuzzyBatchSize, onProgress, options.pool);
  }
  IndexWriteGate::Grant grant = acquire(phoneticPath, token);
  std::unique_ptr<PhoneticIndexStore> store = openIndexStoreForBuild<PhoneticIndexStore>(phoneticPath);
  store->build(headwords, sourceURL, format, token, options.fuzzyBatchSize, onProgress, options.pool);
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
  std::unique_ptr<FullTextIndexStore> store = openIndexStoreForBuild<FullTextIndexStore>(at);
  const std::vector<std::string> headwords = headwordsOf(source, token);
  store->build(
      headwords, [&source](const std::string& headword) { return articleTexts(source, headword); }, sourceURL,
      format, title, token, options.fullTextBatchSize, onProgress, options.pool);
}

IndexBuildStream buildFuzzyIndex(dict::DictionarySourcePtr source, std::optional<std::filesystem::path> sourceURL,
                                 std::string key, IndexStorage storage, runtime::TaskPool& pool,
                                 std::shared_ptr<IndexBuildLifetime> lifetime) {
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
                            performFullTextBuild(*source, sourceURL, key, storage,
                                                 Options{kFuzzyBatchSize, kFullTextBatchSize, workers}, token, report);
                          });
}

}  // namespace tarnwick::library::DefaultIndexBuilds
