#include "indexing/index_handlers.h"

#include <system_error>

#include "base/error.h"
#include "base/regular_file.h"
#include "library/dictionary_index_store.h"
#include "library/format_table.h"
#include "library/index_write_gate.h"
#include "library/sqlite_database.h"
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
std::optional<bool> secondaryFresh(const SecondaryIndexStores& stores, IndexFamily family,
                                   const std::filesystem::path& file, const std::filesystem::path& source) {
  if (isBeingWritten(file) || !stores.isFresh) return std::nullopt;
  try {
    return stores.isFresh(family, file, source);
  } catch (...) {
    return std::nullopt;
  }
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
    return row.buildBodyIndex(request, storage, pool, std::move(lifetime));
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
      if (!file) continue;
      if (!fileExists(*file)) return true;
      if (!dictionary.sourceURL()) continue;
      const std::optional<bool> fresh = secondaryFresh(stores_, family, *file, *dictionary.sourceURL());
      if (!fresh || !*fresh) return true;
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
      if (!file || !fileExists(*file)) return false;
      if (!dictionary.sourceURL()) continue;
      const std::optional<bool> fresh = secondaryFresh(stores_, family, *file, *dictionary.sourceURL());
      if (!fresh || !*fresh) return false;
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
    if (!file) return false;
    if (!fileExists(*file)) return true;
    if (!dictionary.sourceURL()) return false;
    const std::optional<bool> fresh = secondaryFresh(stores_, IndexFamily::fullText, *file, *dictionary.sourceURL());
    return !fresh || !*fresh;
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
    if (!file || !fileExists(*file)) return false;
    if (!dictionary.sourceURL()) return true;
    const std::optional<bool> fresh = secondaryFresh(stores_, IndexFamily::fullText, *file, *dictionary.sourceURL());
    return fresh && *fresh;
  }

 private:
  SecondaryIndexStores stores_;
};

}  // namespace

SecondaryIndexStores SecondaryIndexStores::library() { return {}; }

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
