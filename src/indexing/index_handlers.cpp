#include "indexing/index_handlers.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/regular_file.h"
#include "indexing/read_only_store_cache.h"
#include "indexes/default_index_builds.h"
#include "indexes/dictionary_index_store.h"
#include "library/format_table.h"
#include "indexes/full_text_index_store.h"
#include "indexes/index_write_gate.h"
#include "indexes/near_word_suggestions.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/sqlite_database.h"
#include "indexes/trigram_index_store.h"
#include "runtime/channel.h"

namespace tarnwick::indexing {

using library::IndexFamily;
using library::IndexStorage;
using library::IndexType;

namespace {

// The file of `family` under `key`; nothing when no root can be resolved or the key is refused.
std::optional<std::filesystem::path> fileOf(const IndexStorage& storage, IndexFamily family, const std::string& key) {
  try {
    return storage.url(family, key);
  } catch (...) {
    return std::nullopt;
  }
}

bool fileExists(const std::filesystem::path& file) { return base::isRegularFile(file); }

// Read-only freshness of a secondary file; nothing when it cannot be opened or is being written.
// The file is stamped by the dictionary's stamp path (an Apple bundle's Body.data), as its
// build stamped it.
std::optional<bool> secondaryFresh(const SecondaryIndexStores& stores, IndexFamily family,
                                   const std::filesystem::path& file, const library::ManagedDictionary& dictionary) {
  if (isBeingWritten(file) || !stores.isFresh || !dictionary.sourceURL()) return std::nullopt;
  try {
    return stores.isFresh(family, file, library::indexStampPath(dictionary.format(), *dictionary.sourceURL()));
  } catch (...) {
    return std::nullopt;
  }
}

// Whether one fuzzy, phonetic or full-text file exists and may answer: fresh for its source (a
// dictionary without a file location takes any file).
bool servesFresh(const SecondaryIndexStores& stores, IndexFamily family, const std::filesystem::path& file,
                 const library::ManagedDictionary& dictionary) {
  if (!fileExists(file)) return false;
  if (!dictionary.sourceURL()) return true;
  const std::optional<bool> fresh = secondaryFresh(stores, family, file, dictionary);
  return fresh && *fresh;
}

class BodyIndexHandler final : public IndexHandler {
 public:
  IndexType indexType() const override { return IndexType::body; }

  bool needs(const library::ManagedDictionary& dictionary, const std::string& key,
             const IndexStorage& storage) const override {
    return !isUsable(dictionary, key, storage);
  }

  std::vector<std::shared_ptr<const dict::FuzzyMatcher>> matchers(const std::string&,
                                                                  const IndexStorage&) const override {
    return {};
  }

  library::IndexBuildStream build(const library::ManagedDictionary& dictionary, const library::LoadSpec& request,
                                  const IndexStorage& storage, runtime::TaskPool& pool,
                                  std::shared_ptr<library::IndexBuildLifetime> lifetime) const override {
    const library::DictionaryType& row = library::DictionaryTypes::typeFor(dictionary.format());
    return row.buildBodyIndex(request, dictionary.source(), storage, pool, std::move(lifetime));
  }

  void remove(const std::string& key, const IndexStorage& storage) const override {
    if (auto file = fileOf(storage, IndexFamily::body, key)) library::sqlite::removeDatabaseFiles(*file);
  }

  bool isUsable(const library::ManagedDictionary& dictionary, const std::string& key,
                const IndexStorage& storage) const override {
    const auto file = fileOf(storage, IndexFamily::body, key);
    if (!file || !fileExists(*file)) return false;
    if (!dictionary.sourceURL()) return true;
    if (isBeingWritten(*file)) return false;
    try {
      library::DictionaryIndexStore check(*file, library::sqlite::OpenMode::readOnly,
                                          library::sqlite::Configuration::indexCheck());
      return check.isFresh(library::indexStampPath(dictionary.format(), *dictionary.sourceURL()));
    } catch (...) {
      return false;
    }
  }
};

class FuzzyIndexHandler final : public IndexHandler {
 public:
  explicit FuzzyIndexHandler(SecondaryIndexStores stores) : stores_(std::move(stores)) {}

  IndexType indexType() const override { return IndexType::fuzzy; }

  bool needs(const library::ManagedDictionary& dictionary, const std::string& key,
             const IndexStorage& storage) const override {
    for (IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic}) {
      const auto file = fileOf(storage, family, key);
      if (file && !servesFresh(stores_, family, *file, dictionary)) return true;
    }
    return false;
  }

  std::vector<std::shared_ptr<const dict::FuzzyMatcher>> matchers(const std::string& key,
                                                                  const IndexStorage& storage) const override {
    std::vector<std::shared_ptr<const dict::FuzzyMatcher>> result;
    if (!stores_.matcher) return result;
    for (IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic}) {
      const auto file = fileOf(storage, family, key);
      if (!file || !fileExists(*file)) continue;
      try {
        if (auto matcher = stores_.matcher(family, *file)) result.push_back(std::move(matcher));
      } catch (...) {
      }
    }
    return result;
  }

  library::IndexBuildStream build(const library::ManagedDictionary& dictionary, const library::LoadSpec& request,
                                  const IndexStorage& storage, runtime::TaskPool& pool,
                                  std::shared_ptr<library::IndexBuildLifetime> lifetime) const override {
    return secondaryBuild(stores_, IndexType::fuzzy, dictionary, request, storage, pool, std::move(lifetime));
  }

  void remove(const std::string& key, const IndexStorage& storage) const override {
    for (IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic}) {
      if (auto file = fileOf(storage, family, key)) library::sqlite::removeDatabaseFiles(*file);
    }
  }

  bool isUsable(const library::ManagedDictionary& dictionary, const std::string& key,
                const IndexStorage& storage) const override {
    for (IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic}) {
      const auto file = fileOf(storage, family, key);
      if (!file || !servesFresh(stores_, family, *file, dictionary)) return false;
    }
    return true;
  }

  static library::IndexBuildStream secondaryBuild(const SecondaryIndexStores& stores, IndexType type,
                                                  const library::ManagedDictionary& dictionary,
                                                  const library::LoadSpec& request, const IndexStorage& storage,
                                                  runtime::TaskPool& pool,
                                                  std::shared_ptr<library::IndexBuildLifetime> lifetime) {
    if (!stores.build) {
      return endedBuildStream(std::make_exception_ptr(
          base::Error(base::ErrorCategory::unsupported, "this index type cannot be built yet", {})));
    }
    try {
      return stores.build(type, dictionary, request, storage, pool, std::move(lifetime));
    } catch (...) {
      return endedBuildStream(std::current_exception());
    }
  }

 private:
  SecondaryIndexStores stores_;
};

class FullTextIndexHandler final : public IndexHandler {
 public:
  explicit FullTextIndexHandler(SecondaryIndexStores stores) : stores_(std::move(stores)) {}

  IndexType indexType() const override { return IndexType::fullText; }

  bool needs(const library::ManagedDictionary& dictionary, const std::string& key,
             const IndexStorage& storage) const override {
    if (!dictionary.fullTextEnabled) return false;
    const auto file = fileOf(storage, IndexFamily::fullText, key);
    return file && !servesFresh(stores_, IndexFamily::fullText, *file, dictionary);
  }

  std::vector<std::shared_ptr<const dict::FuzzyMatcher>> matchers(const std::string&,
                                                                  const IndexStorage&) const override {
    return {};
  }

  library::IndexBuildStream build(const library::ManagedDictionary& dictionary, const library::LoadSpec& request,
                                  const IndexStorage& storage, runtime::TaskPool& pool,
                                  std::shared_ptr<library::IndexBuildLifetime> lifetime) const override {
    return FuzzyIndexHandler::secondaryBuild(stores_, IndexType::fullText, dictionary, request, storage, pool,
                                             std::move(lifetime));
  }

  void remove(const std::string& key, const IndexStorage& storage) const override {
    if (auto file = fileOf(storage, IndexFamily::fullText, key)) library::sqlite::removeDatabaseFiles(*file);
  }

  bool isUsable(const library::ManagedDictionary& dictionary, const std::string& key,
                const IndexStorage& storage) const override {
    const auto file = fileOf(storage, IndexFamily::fullText, key);
    return file && servesFresh(stores_, IndexFamily::fullText, *file, dictionary);
  }

 private:
  SecondaryIndexStores stores_;
};

}  // namespace

namespace {

// Searches run on the pool, never on the UI executor: a short wait for a busy file is fine
// there, and the files are only read.
library::sqlite::Configuration searchConfiguration() {
  library::sqlite::Configuration configuration = library::sqlite::Configuration::indexCheck();
  configuration.busyTimeoutSeconds = 2.0;
  return configuration;
}

using TrigramStores = ReadOnlyStoreCache<library::TrigramIndexStore>;
using PhoneticStores = ReadOnlyStoreCache<library::PhoneticIndexStore>;

// A trigram or phonetic file opened read-only for searches. A file whose keys were folded by
// another rule (an older fold version) is refused: it would answer other words until the
// indexing pane rebuilds it.
template <class Store>
std::unique_ptr<Store> openForSearches(const std::filesystem::path& file) {
  auto store = std::make_unique<Store>(file, library::sqlite::OpenMode::readOnly, searchConfiguration());
  if (!store->keysOfTheCurrentFold()) {
    throw base::Error(base::ErrorCategory::unsupported, "the index was built under another fold version",
                      {file, {}, {}});
  }
  return store;
}

// The trigram and phonetic stores that the matchers of one library() table keep open.
struct KeptStores {
  TrigramStores trigrams{&openForSearches<library::TrigramIndexStore>};
  PhoneticStores phonetics{&openForSearches<library::PhoneticIndexStore>};
};

// Near words of one dictionary's trigram file with the sound-alikes of its phonetic file beside
// it (when there is one), both leased from the kept stores for the call. The phonetic file is
// read once and serves both lists: NearWordSuggestions ranks its first kPhoneticLimit headwords
// among the near words, and its first `limit` follow them as the sound-alike list (what a
// SoundAlikeMatcher of the same file would answer: the aggregator re-ranks every word anyway).
// A failing trigram file gives no near words, a failing phonetic file no sound-alikes (the
// trigram file's near words still answer); a damaged file is marked so (due at the next start),
// and a store that failed is closed, not kept.
class NearWordMatcher final : public dict::FuzzyMatcher {
 public:
  NearWordMatcher(std::shared_ptr<KeptStores> kept, std::filesystem::path trigrams, std::filesystem::path phonetics)
      : kept_(std::move(kept)), trigrams_(std::move(trigrams)), phonetics_(std::move(phonetics)) {}

  std::vector<std::string> near(std::string_view word, int limit) const override {
    std::vector<std::string> words;
    if (limit < 1) return words;
    std::optional<library::PhoneticIndexStore::Answer> sounds;
    // A failing phonetic file is marked only once the trigram file has answered: the mark starts
    // a build of both files, which must not take the trigram file from under this call.
    std::exception_ptr phoneticFailure;
    if (base::isRegularFile(phonetics_)) {
      PhoneticStores::Lease phonetics = kept_->phonetics.lease(phonetics_);
      if (phonetics) {
        try {
          sounds = phonetics->lookUp(word, std::max(library::NearWordSuggestions::kPhoneticLimit, limit));
        } catch (...) {
          phoneticFailure = std::current_exception();
          phonetics.discard();
          sounds.reset();
        }
      }
    }
    const std::vector<std::string> soundAlikes =
        sounds ? sounds->first(static_cast<std::size_t>(library::NearWordSuggestions::kPhoneticLimit))
               : std::vector<std::string>();
    if (TrigramStores::Lease trigrams = kept_->trigrams.lease(trigrams_)) {
      try {
        for (auto& suggestion :
             library::NearWordSuggestions::near(trigrams.get(), sounds ? &soundAlikes : nullptr, word, limit)) {
          words.push_back(std::move(suggestion.headword));
        }
      } catch (...) {
        library::markIfDamage(std::current_exception(), trigrams_);
        words.clear();
        trigrams.discard();
      }
    }
    if (sounds) {
      for (std::string& headword : sounds->first(static_cast<std::size_t>(limit))) words.push_back(std::move(headword));
    }
    // Marked damaged (built again in the session, or due at the next start).
    if (phoneticFailure) library::markIfDamage(phoneticFailure, phonetics_);
    return words;
  }

 private:
  std::shared_ptr<KeptStores> kept_;
  std::filesystem::path trigrams_;
  std::filesystem::path phonetics_;
};

// The headwords that sound like the word, from one phonetic file leased from the kept stores
// (a dictionary whose phonetic file has no trigram file beside it).
class SoundAlikeMatcher final : public dict::FuzzyMatcher {
 public:
  SoundAlikeMatcher(std::shared_ptr<KeptStores> kept, std::filesystem::path file)
      : kept_(std::move(kept)), file_(std::move(file)) {}

  std::vector<std::string> near(std::string_view word, int limit) const override {
    PhoneticStores::Lease store = kept_->phonetics.lease(file_);
    if (!store) return {};
    try {
      return store->near(word, limit);
    } catch (...) {
      library::markIfDamage(std::current_exception(), file_);
      store.discard();
      return {};
    }
  }

 private:
  std::shared_ptr<KeptStores> kept_;
  std::filesystem::path file_;
};

std::optional<bool> libraryFresh(IndexFamily family, const std::filesystem::path& file,
                                 const std::filesystem::path& source) {
  using library::sqlite::Configuration;
  using library::sqlite::OpenMode;
  try {
    switch (family) {
      case IndexFamily::fuzzy:
        return library::TrigramIndexStore(file, OpenMode::readOnly, Configuration::indexCheck()).isFresh(source);
      case IndexFamily::phonetic:
        return library::PhoneticIndexStore(file, OpenMode::readOnly, Configuration::indexCheck()).isFresh(source);
      case IndexFamily::fullText:
        return library::FullTextIndexStore(file, OpenMode::readOnly, Configuration::indexCheck()).isFresh(source);
      case IndexFamily::body:
        return library::DictionaryIndexStore(file, OpenMode::readOnly, Configuration::indexCheck()).isFresh(source);
    }
  } catch (...) {
  }
  return std::nullopt;
}

std::filesystem::path siblingFile(const std::filesystem::path& file, IndexFamily family) {
  return file.parent_path() / (std::string(library::filename(family)) + ".sqlite");
}

// One matcher per dictionary: the near-word matcher when its trigram file exists (it also gives
// the sound-alikes), else the sound-alike matcher of its phonetic file.
std::shared_ptr<const dict::FuzzyMatcher> libraryMatcher(const std::shared_ptr<KeptStores>& kept, IndexFamily family,
                                                         const std::filesystem::path& file) {
  switch (family) {
    case IndexFamily::fuzzy:
      return std::make_shared<NearWordMatcher>(kept, file, siblingFile(file, IndexFamily::phonetic));
    case IndexFamily::phonetic:
      if (base::isRegularFile(siblingFile(file, IndexFamily::fuzzy))) return nullptr;
      return std::make_shared<SoundAlikeMatcher>(kept, file);
    case IndexFamily::body:
    case IndexFamily::fullText:
      break;
  }
  return nullptr;
}

library::IndexBuildStream libraryBuild(IndexType type, const library::ManagedDictionary& dictionary,
                                       const library::LoadSpec& request, const IndexStorage& storage,
                                       runtime::TaskPool& pool, std::shared_ptr<library::IndexBuildLifetime> lifetime) {
  if (!dictionary.source()) {
    return endedBuildStream(std::make_exception_ptr(
        base::Error(base::ErrorCategory::unsupported, "the dictionary is not loaded", {})));
  }
  std::optional<std::filesystem::path> stamp;
  if (dictionary.sourceURL()) stamp = library::indexStampPath(dictionary.format(), *dictionary.sourceURL());
  const library::DictionaryType& row = library::DictionaryTypes::typeFor(dictionary.format());
  switch (type) {
    case IndexType::fuzzy:
      return row.buildFuzzyIndex(dictionary.source(), std::move(stamp), request.indexKey, storage, pool,
                                 std::move(lifetime));
    case IndexType::fullText:
      return row.buildFullTextIndex(dictionary.source(), std::move(stamp), request.indexKey, storage, pool,
                                    std::move(lifetime));
    case IndexType::body:
      break;
  }
  return row.buildBodyIndex(request, dictionary.source(), storage, pool, std::move(lifetime));
}

std::optional<FullTextRanking> librarySearch(const std::filesystem::path& file, const std::string& query,
                                             int limit) {
  try {
    library::FullTextIndexStore store(file, library::sqlite::OpenMode::readOnly, searchConfiguration());
    // A file whose build has not finished (stopped, killed, or running now) holds some of the
    // articles: its dictionary is named as not searched rather than answering part of them.
    if (!store.isComplete()) return std::nullopt;
    library::FullTextIndexStore::Ranking ranking = store.rank(query, limit);
    FullTextRanking answer;
    answer.total = static_cast<std::size_t>(std::max<std::int64_t>(ranking.total, 0));
    for (auto& hit : ranking.hits) answer.hits.push_back(FullTextHit{std::move(hit.headword), hit.rank});
    return answer;
  } catch (...) {
    // A damaged file is marked so that the next indexing pass rebuilds it.
    library::markIfDamage(std::current_exception(), file);
    return std::nullopt;
  }
}

}  // namespace

SecondaryIndexStores SecondaryIndexStores::library() {
  SecondaryIndexStores stores;
  stores.isFresh = &libraryFresh;
  auto kept = std::make_shared<KeptStores>();
  stores.matcher = [kept](IndexFamily family, const std::filesystem::path& file) {
    return libraryMatcher(kept, family, file);
  };
  stores.forget = [kept](const std::filesystem::path& folder) {
    kept->trigrams.forget(folder);
    kept->phonetics.forget(folder);
  };
  stores.build = &libraryBuild;
  stores.search = &librarySearch;
  return stores;
}

IndexHandlers::IndexHandlers() : IndexHandlers(SecondaryIndexStores::library()) {}

IndexHandlers::IndexHandlers(SecondaryIndexStores stores)
    : stores_(stores),
      handlers_{std::make_shared<BodyIndexHandler>(), std::make_shared<FuzzyIndexHandler>(stores),
                std::make_shared<FullTextIndexHandler>(stores)} {}

IndexHandlers::IndexHandlers(std::array<std::shared_ptr<const IndexHandler>, 3> handlers)
    : handlers_(std::move(handlers)) {}

const IndexHandler& IndexHandlers::handler(IndexType type) const {
  for (const auto& handler : handlers_) {
    if (handler && handler->indexType() == type) return *handler;
  }
  return *handlers_[0];
}

bool isBeingWritten(const std::filesystem::path& file) {
  return library::IndexWriteGate::shared().isHeld(file.string());
}

library::IndexBuildStream endedBuildStream(std::exception_ptr error) {
  runtime::Channel<library::IndexingProgress> channel(runtime::BufferingPolicy::unbounded());
  if (error) {
    channel.finish(std::move(error));
  } else {
    channel.finish();
  }
  return library::IndexBuildStream(std::move(channel));
}

}  // namespace tarnwick::indexing
