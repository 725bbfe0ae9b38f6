// Loading, restoring and adding dictionaries, and the metadata backfill.
//
// A load is a pool job that calls the loader and posts its outcome back to the UI executor,
// where the lifetime is compared with the one captured when the load started. A restore keeps
// at most restoreParallelism() loads running, so peak memory stays bounded however many large
// dictionaries the registry lists; outcomes are kept by their position in the pending list and
// appended in that order, whatever order the files finish in.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>
#include <utility>

#include "base/error.h"
#include "base/freed_memory.h"
#include "base/regular_file.h"
#include "dict/dictionary_format.h"
#include "indexing/index_coordinator.h"
#include "library/detection.h"
#include "library/format_table.h"
#include "library/stored_time.h"
#include "manager/dictionary_manager.h"
#include "manager/manager_log.h"
#include "runtime/job_errors.h"

namespace tarnwick::manager {
namespace {

using library::DictionaryOperationEvent;
using Stage = library::DictionaryOperationEvent::Stage;

std::string lowerCaseText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isCancellation(const std::exception_ptr& error) {
  return base::categoryOf(error) == base::ErrorCategory::cancelled;
}

std::exception_ptr cancellation() { return std::make_exception_ptr(base::OperationCancelled()); }

// The registry's format text for a file: the detected format's stored name, "dsl" when nothing
// is recognised.
std::string registryFormat(const std::filesystem::path& url) {
  const auto format = library::DictionaryTypes::detect(url, true);
  return std::string(dict::rawValue(format.value_or(dict::DictionaryFormat::dsl)));
}

// The base key of a file: its fingerprint with "-" for ":", else the identifier's text.
std::string baseKey(const std::filesystem::path& url, const dict::Uuid& id) {
  if (auto key = library::IndexKey::deriveForSourceAt(url)) return *key;
  return library::upperCaseText(id);
}

struct FileAttributes {
  std::optional<std::int64_t> size;
  std::optional<library::StoredTime> modified;
};

// Whether another file of the same base key has an index folder beside it ("<base>-2"): only
// then can the key a restored dictionary's index lies under differ from its base key.
bool hasSuffixedKeyFolder(const library::IndexStorage& storage, const std::string& key) {
  try {
    std::error_code ignored;
    return std::filesystem::is_directory(storage.directoryURLForKey(key + "-2"), ignored);
  } catch (...) {
    return false;
  }
}

FileAttributes readAttributes(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  const auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return {static_cast<std::int64_t>(info.st_size),
          library::StoredTime(std::chrono::duration_cast<library::StoredTime::duration>(since))};
}

}  // namespace

library::LoadResult defaultLoad(const library::LoadSpec& request, const library::IndexStorage& storage,
                                const dict::OpenContext& context) {
  const auto format = library::DictionaryTypes::detect(request.url, true);
  if (!format) {
    // A file that cannot be opened at all says so (gone, no permission, no descriptor left, not a
    // regular file) rather than being called of an unknown type; a folder is a bundle not recognised.
    if (!base::isFolder(request.url)) base::RegularFile opened(request.url);
    std::string extension = request.url.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    throw library::DictionaryLoadError::unknownFileType(std::move(extension), request.url);
  }
  return library::DictionaryTypes::typeFor(*format).load(request, storage, context);
}

std::string failureLine(const std::filesystem::path& url, const std::exception_ptr& error) {
  return url.filename().string() + ": " + runtime::errorMessage(error);
}

std::filesystem::path standardized(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

// ---- the observed load ----

void DictionaryManager::observedLoad(library::LoadSpec request, library::IndexStorage storage,
                                     std::function<void(std::optional<library::LoadResult>, std::exception_ptr)> done,
                                     bool afterReplacement) {
  if (isClosed()) {
    done(std::nullopt, cancellation());
    return;
  }
  const library::Lifetime token = lifetime_;
  emit(Stage::started);
  const std::uint64_t number = nextLoadNumber_++;
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  runtime::UiExecutor* executor = &executor_;
  runtime::TaskPool* pool = &pool_;
  Loader loader = loader_;
  auto job = [weak, token, number, executor, pool, afterReplacement, loader = std::move(loader),
              request = std::move(request), storage = std::move(storage),
              done = std::move(done)](std::stop_token stop) mutable {
    std::optional<library::LoadResult> result;
    std::exception_ptr error;
    try {
      dict::OpenContext context;
      context.stop = stop;
      context.pool = pool;
      context.priority = runtime::TaskPriority::userInitiated;
      context.afterReplacement = afterReplacement;
      result = loader(request, storage, context);
      if (!result->source) throw base::Error(base::ErrorCategory::malformed, "the loader gave no source");
    } catch (...) {
      result.reset();
      // The error moves into the job below, so its last reference is released on the UI
      // executor, never on this thread while the UI reads it.
      error = std::current_exception();
      // A load refused as too large (past the library's memory budget, say) may have built up
      // to its share first: those pages go back to the system now, not when the heap reuses them.
      if (base::categoryOf(error) == base::ErrorCategory::tooLarge) base::returnFreedMemory();
    }
    executor->post([weak, token, number, result = std::move(result), error = std::move(error),
                    done = std::move(done)]() mutable {
      const auto self = weak.lock();
      if (!self) return;
      self->runningLoads_.erase(number);
      // An open token equals the lifetime only while the manager is open in that generation.
      const bool unchanged = self->lifetime_ == token;
      if (error) {
        if (unchanged) self->emit(isCancellation(error) ? Stage::cancelled : Stage::failed);
        done(std::nullopt, error);
        return;
      }
      if (!unchanged) {
        done(std::nullopt, cancellation());
        return;
      }
      self->emit(Stage::completed);
      done(std::move(result), nullptr);
    });
  };
  runningLoads_.emplace(number, pool_.submit(runtime::TaskPriority::userInitiated, std::move(job)));
}

// ---- load and append ----

struct DictionaryManager::RestoreBatch {
  library::Lifetime token = library::Lifetime::closed();
  library::IndexStorage storage;
  std::vector<library::LoadSpec> pending;
  // Per pending position: the epoch pair recorded before loading (nothing when it could not be
  // read), and the outcome once its load ended.
  std::vector<std::optional<std::vector<std::optional<dict::Uuid>>>> epochs;
  std::vector<std::optional<Outcome>> outcomes;
  std::size_t started = 0;
  std::size_t running = 0;
  std::size_t finished = 0;
  std::vector<std::string> lines;
  // Lower-cased identifiers the registry lists, read again after every wait.
  std::optional<std::unordered_set<std::string>> listed;
  // Keys the restore confirmed itself (by the files' whole-file hashes), handed to the index
  // coordinator once the dictionaries are loaded.
  RestoreKeys confirmed;
  std::function<void(std::vector<std::string>)> done;
};

void DictionaryManager::parseAndAppend(std::vector<library::LoadSpec> requests,
                                       std::function<void(std::vector<std::string>)> done, RestoreKeys confirmed) {
  if (isClosed()) {
    done({});
    return;
  }
  auto batch = std::make_shared<RestoreBatch>();
  batch->token = lifetime_;
  batch->done = std::move(done);
  batch->confirmed = std::move(confirmed);

  std::unordered_set<std::string> paths;
  for (const auto& dictionary : dictionaries_) {
    if (dictionary.sourceURL()) paths.insert(standardized(*dictionary.sourceURL()).string());
  }
  for (auto& request : requests) {
    if (paths.insert(standardized(request.url).string()).second) batch->pending.push_back(std::move(request));
  }
  if (batch->pending.empty()) {
    notifyChange();
    batch->done({});
    return;
  }

  batch->storage = indexStorage_;
  const auto coordinator = indexing();
  for (const auto& request : batch->pending) {
    try {
      batch->epochs.emplace_back(coordinator->bodyEpoch(request.indexKey));
    } catch (...) {
      batch->epochs.emplace_back(std::nullopt);
    }
  }
  batch->outcomes.resize(batch->pending.size());
  startNextParse(batch);
}

void DictionaryManager::startNextParse(const std::shared_ptr<RestoreBatch>& batch) {
  while (lifetime_ == batch->token && batch->running < restoreParallelism_ &&
         batch->started < batch->pending.size()) {
    const std::size_t position = batch->started++;
    ++batch->running;
    std::weak_ptr<DictionaryManager> weak = weak_from_this();
    observedLoad(batch->pending[position], batch->storage,
                 [weak, batch, position](std::optional<library::LoadResult> result, std::exception_ptr error) {
                   const auto self = weak.lock();
                   if (!self) return;
                   batch->outcomes[position] = Outcome{batch->pending[position], std::move(result), error};
                   --batch->running;
                   ++batch->finished;
                   if (batch->running > 0 || (self->lifetime_ == batch->token && batch->started < batch->pending.size())) {
                     self->startNextParse(batch);
                     return;
                   }
                   // Every load has ended (or no more will start because the generation changed).
                   if (self->lifetime_ != batch->token) {
                     batch->done({});
                     return;
                   }
                   self->walkOutcomes(batch, 0);
                 });
  }
}

void DictionaryManager::walkOutcomes(const std::shared_ptr<RestoreBatch>& batch, std::size_t position) {
  for (; position < batch->outcomes.size(); ++position) {
    Outcome& outcome = *batch->outcomes[position];
    if (outcome.error) {
      noteFailure(outcome.request, unavailableReason(outcome.request.url, outcome.error), batch->lines);
      continue;
    }
    library::LoadResult& result = *outcome.result;
    if (result.source->isIndexBacked()) {
      bool stale = true;
      try {
        const auto bodyPath = batch->storage.url(library::IndexFamily::body, outcome.request.indexKey);
        std::error_code ignored;
        const auto& recorded = batch->epochs[position];
        stale = !recorded || *recorded != indexing()->bodyEpoch(outcome.request.indexKey) ||
                !std::filesystem::exists(bodyPath, ignored);
      } catch (...) {
        stale = true;
      }
      if (stale) {
        std::weak_ptr<DictionaryManager> weak = weak_from_this();
        const library::LoadSpec request = outcome.request;
        observedLoad(request.withIndexingEnabled(false), batch->storage,
                     [weak, batch, position, request](std::optional<library::LoadResult> reloaded, std::exception_ptr error) {
                       const auto self = weak.lock();
                       if (!self) return;
                       if (self->lifetime_ != batch->token) {
                         batch->done({});
                         return;
                       }
                       batch->listed.reset();
                       if (error) {
                         self->noteFailure(request, unavailableReason(request.url, error), batch->lines);
                       } else {
                         self->writeStoreLogged([&](library::LibraryStoring& store) {
                           store.setIndexingEnabled(false, library::upperCaseText(request.id));
                         });
                         if (!self->isLoadedPath(request.url) && self->isListedInRegistry(request.id)) {
                           self->appendOutcome(request, std::move(*reloaded));
                         }
                       }
                       self->walkOutcomes(batch, position + 1);
                     });
        return;
      }
    }
    if (isLoadedPath(outcome.request.url)) continue;
    if (!batch->listed) {
      batch->listed.emplace();
      if (store_) {
        try {
          for (const auto& record : store_->registered()) batch->listed->insert(lowerCaseText(record.id));
        } catch (const std::exception& error) {
          // An unreadable registry lists nothing: the results are dropped and the store let go,
          // so the start fails as for a registry that cannot be opened.
          consoleLog().error("[DictMgr] registry restore failed: {}", logged(error.what()));
          store_.reset();
        }
      }
    }
    if (!batch->listed->contains(lowerCaseText(outcome.request.id.toString()))) continue;
    appendOutcome(outcome.request, std::move(result));
  }
  for (const auto& [id, confirmed] : batch->confirmed) {
    if (find(id)) indexing()->adoptConfirmedKey(id, confirmed.first, confirmed.second);
  }
  notifyChange();
  batch->done(std::move(batch->lines));
}

void DictionaryManager::noteFailure(const library::LoadSpec& request, UnavailableReason reason, std::vector<std::string>& lines) {
  lines.push_back(reason.line);
  watchRefused(request, reason);
  loadFailures_[lowerCaseText(request.id.toString())] = std::move(reason);
}

void DictionaryManager::appendOutcome(const library::LoadSpec& request, library::LoadResult result) {
  loadFailures_.erase(lowerCaseText(request.id.toString()));
  const bool indexBacked = result.source->isIndexBacked();
  dictionaries_.emplace_back(request.id, request.url, std::move(result.source), std::move(result.companions), request.enabled,
                             request.indexingEnabled && indexBacked, request.fullTextEnabled, request.fuzzyEnabled,
                             request.bodyEnabled);
}

bool DictionaryManager::isLoadedPath(const std::filesystem::path& url) const {
  const auto wanted = standardized(url);
  return std::any_of(dictionaries_.begin(), dictionaries_.end(), [&](const auto& dictionary) {
    return dictionary.sourceURL() && standardized(*dictionary.sourceURL()) == wanted;
  });
}

// ---- restore ----

std::optional<library::LoadSpec> DictionaryManager::specForRecord(const library::RegisteredDictionaryRecord& record) {
  const auto id = dict::Uuid::parse(lowerCaseText(record.id));
  if (!id) return std::nullopt;
  const std::filesystem::path url(record.mainPath);
  std::error_code ignored;
  if (record.mainPath.empty() || !std::filesystem::exists(url, ignored)) return std::nullopt;
  library::LoadSpec request;
  request.id = *id;
  request.url = url;
  request.enabled = record.enabled;
  request.indexingEnabled = record.indexingEnabled;
  request.fullTextEnabled = record.fulltextEnabled;
  request.fuzzyEnabled = record.fuzzyEnabled;
  request.bodyEnabled = record.bodyEnabled;
  request.indexKey = confirmedIndexKey(request.id, url);
  return request;
}

// The key the coordinator has confirmed for this dictionary (with its "-2" suffix when another
// file's index holds the base key); the coordinator answers the identifier's text when it knows no
// file for it, and then the file's own base key is used.
std::string DictionaryManager::confirmedIndexKey(const dict::Uuid& id, const std::filesystem::path& url) {
  std::string confirmed;
  try {
    confirmed = indexing()->indexKey(id);
  } catch (...) {
  }
  if (confirmed.empty() || lowerCaseText(confirmed) == lowerCaseText(id.toString())) confirmed = baseKey(url, id);
  return confirmed;
}

void DictionaryManager::restore(std::vector<std::filesystem::path> seedPaths, std::function<void()> done) {
  if (!done) done = [] {};
  if (isClosed()) {
    done();
    return;
  }
  if (!store_) {
    restoreFromSeedsOnly(std::move(seedPaths), std::move(done));
    return;
  }
  const library::Lifetime token = lifetime_;
  std::vector<library::RegisteredDictionaryRecord> records;
  try {
    if (store_->isEmpty()) {
      std::vector<library::RegisteredDictionaryRecord> seeds;
      for (std::size_t i = 0; i < seedPaths.size(); ++i) {
        library::RegisteredDictionaryRecord record;
        record.id = library::upperCaseText(dict::Uuid::random());
        record.mainPath = seedPaths[i].string();
        record.format = registryFormat(seedPaths[i]);
        record.enabled = true;
        record.bodyEnabled = true;
        record.sortOrder = static_cast<std::int64_t>(i);
        seeds.push_back(std::move(record));
      }
      store_->insertAll(seeds);
    }
    records = store_->registered();
  } catch (...) {
    // A registry that cannot be read is let go: nothing is loaded past it (the seeds would be
    // added to a library the next start could not list), and the start fails as for a registry
    // that cannot be opened.
    consoleLog().error("[DictMgr] registry restore failed: {}",
                       logged(runtime::describeError(std::current_exception())));
    store_.reset();
    done();
    return;
  }
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  loadRegistered(std::move(records), [weak, token, done] {
    if (const auto self = weak.lock(); self && self->lifetime_ == token) {
      self->loadGroups();
      self->notifyChange();
    }
    done();
  });
}

void DictionaryManager::restoreFromSeedsOnly(std::vector<std::filesystem::path> seedPaths, std::function<void()> done) {
  loadFiles(std::move(seedPaths), [done](std::vector<std::string>) { done(); });
}

void DictionaryManager::loadRegistered(std::vector<library::RegisteredDictionaryRecord> records,
                                       std::function<void()> done) {
  std::vector<library::LoadSpec> requests;
  // Only records whose stored metadata is missing or whose file changed since it was stored are
  // backfilled: counting an index-backed dictionary's headwords is a query over its whole body
  // index, too much to repeat at every start.
  std::vector<dict::Uuid> stale;
  for (const auto& record : records) {
    auto request = specForRecord(record);
    if (!request) {
      // Only a record without a file is asked again why (a stat per missing file, none per loaded one).
      if (!record.mainPath.empty() && !base::isRegularFile(record.mainPath) && !base::isFolder(record.mainPath)) {
        loadFailures_[lowerCaseText(record.id)] = {UnavailableKind::missingFile, record.mainPath,
                                                   std::filesystem::path(record.mainPath).filename().string() + ": no such file"};
      }
      continue;
    }
    const FileAttributes now = readAttributes(request->url);
    const bool unchanged = record.title && record.headwordCount && record.fileSize && record.fileMtime &&
                           now.size == record.fileSize && now.modified &&
                           library::truncateToMilliseconds(*now.modified) == *record.fileMtime;
    if (!unchanged) stale.push_back(request->id);
    requests.push_back(std::move(*request));
  }
  const dict::Uuid key = dict::Uuid::random();
  std::vector<dict::Uuid> ids;
  for (const auto& request : requests) ids.push_back(request.id);
  restorations_[key] = std::unordered_set<dict::Uuid>(ids.begin(), ids.end());
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  confirmRestoreKeys(std::move(requests), [weak, key, stale, done](std::vector<library::LoadSpec> requests,
                                                                   RestoreKeys confirmed) {
    const auto self = weak.lock();
    if (!self) return done();
    self->parseAndAppend(std::move(requests), [weak, key, stale, done](std::vector<std::string>) {
      if (const auto self = weak.lock()) {
        if (!self->isClosed() && !stale.empty()) self->backfillMetadata(stale);
        self->restorations_.erase(key);
        if (!self->isClosed()) self->notifyChange();
      }
      done();
    }, std::move(confirmed));
  });
}

// Two files with one sampled fingerprint share a base key; the second one's indexes lie under
// "<base>-2" (or a later suffix), which the coordinator confirms only once the dictionary is
// loaded. A restore must load each file from its own index, so where such a folder exists the
// key is confirmed here first, on the pool, the same way the coordinator does it (the whole-file
// hashes are remembered with the files' stamps, so an unchanged file is not read again).
void DictionaryManager::confirmRestoreKeys(std::vector<library::LoadSpec> requests,
                                           std::function<void(std::vector<library::LoadSpec>, RestoreKeys)> then) {
  std::vector<std::size_t> unsure;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (hasSuffixedKeyFolder(indexStorage_, requests[i].indexKey)) unsure.push_back(i);
  }
  if (unsure.empty()) return then(std::move(requests), {});
  const library::Lifetime token = lifetime_;
  const std::uint64_t number = nextLoadNumber_++;
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  runtime::UiExecutor* executor = &executor_;
  auto job = [weak, token, number, executor, storage = indexStorage_, unsure = std::move(unsure),
              requests = std::move(requests), then = std::move(then)](std::stop_token stop) mutable {
    RestoreKeys confirmed;
    for (const std::size_t i : unsure) {
      if (stop.stop_requested()) break;
      library::LoadSpec& request = requests[i];
      try {
        const auto format = library::DictionaryTypes::detect(request.url, true);
        if (!format) continue;
        auto key = indexing::IndexCoordinator::confirmKey(request.indexKey, library::indexStampPath(*format, request.url),
                                                          storage);
        confirmed.emplace(request.id, std::make_pair(key.key, key.hash));
        request.indexKey = std::move(key.key);
      } catch (...) {
        // The base key stays: the dictionary is parsed, as before it had an index.
      }
    }
    executor->post([weak, token, number, requests = std::move(requests), confirmed = std::move(confirmed),
                    then = std::move(then)]() mutable {
      const auto self = weak.lock();
      if (!self) return;
      self->runningLoads_.erase(number);
      if (self->lifetime_ != token) return then({}, {});
      then(std::move(requests), std::move(confirmed));
    });
  };
  runningLoads_.emplace(number, pool_.submit(runtime::TaskPriority::userInitiated, std::move(job)));
}

// ---- adding ----

library::LoadSpec DictionaryManager::specForChosenFile(const std::filesystem::path& url) const {
  library::LoadSpec request;
  request.id = dict::Uuid::random();
  request.url = url;
  request.enabled = true;
  request.indexingEnabled = false;
  request.fullTextEnabled = false;
  request.fuzzyEnabled = false;
  request.bodyEnabled = true;
  // A registration of the same file (one that could not be loaded, its file now back) is reused:
  // its identifier and switches, never a second record for the path.
  if (store_) {
    const auto wanted = standardized(url);
    try {
      for (const auto& record : store_->registered()) {
        if (record.mainPath.empty() || standardized(record.mainPath) != wanted) continue;
        const auto id = dict::Uuid::parse(lowerCaseText(record.id));
        if (!id) break;
        request.id = *id;
        request.enabled = record.enabled;
        request.indexingEnabled = record.indexingEnabled;
        request.fullTextEnabled = record.fulltextEnabled;
        request.fuzzyEnabled = record.fuzzyEnabled;
        request.bodyEnabled = record.bodyEnabled;
        break;
      }
    } catch (...) {
      // An unreadable registry: the file is added as new; the registry write decides.
    }
  }
  request.indexKey = baseKey(url, request.id);
  return request;
}

void DictionaryManager::loadFile(std::filesystem::path url, std::function<void(std::exception_ptr)> done) {
  if (!done) done = [](std::exception_ptr) {};
  if (isClosed()) {
    done(cancellation());
    return;
  }
  if (isLoadedPath(url)) {
    done(nullptr);
    return;
  }
  const library::Lifetime token = lifetime_;
  library::LoadSpec request = specForChosenFile(url);
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  observedLoad(request, indexStorage_,
               [weak, token, request, done](std::optional<library::LoadResult> result, std::exception_ptr error) {
                 const auto self = weak.lock();
                 if (!self) return;
                 if (error) {
                   done(error);
                   return;
                 }
                 if (self->lifetime_ != token) {
                   done(cancellation());
                   return;
                 }
                 if (self->isLoadedPath(request.url)) {
                   done(nullptr);
                   return;
                 }
                 const auto baseOrder = static_cast<std::int64_t>(self->dictionaries_.size());
                 // Registered first: a file the registry did not take is not added.
                 try {
                   self->registerLoaded(request, baseOrder);
                 } catch (...) {
                   done(std::current_exception());
                   return;
                 }
                 self->dictionaries_.emplace_back(request.id, request.url, std::move(result->source),
                                                  std::move(result->companions), request.enabled, false, request.fullTextEnabled,
                                                  request.fuzzyEnabled, request.bodyEnabled);
                 self->backfillMetadata({request.id});
                 self->sessionAddedIDs_.insert(request.id);
                 indexingLog().notice("[add] loadFile {} → {} (now {} dicts)", logged(request.url.filename().string()),
                                      logged(self->dictionaries_.back().title()), self->dictionaries_.size());
                 self->notifyChange();
                 done(nullptr);
               });
}

void DictionaryManager::loadFiles(std::vector<std::filesystem::path> urls,
                                  std::function<void(std::vector<std::string>)> done) {
  if (!done) done = [](std::vector<std::string>) {};
  loadFilesFrom(std::make_shared<std::vector<std::filesystem::path>>(std::move(urls)), 0,
                std::make_shared<std::vector<std::string>>(), std::move(done));
}

void DictionaryManager::loadFilesFrom(std::shared_ptr<std::vector<std::filesystem::path>> urls, std::size_t position,
                                      std::shared_ptr<std::vector<std::string>> lines,
                                      std::function<void(std::vector<std::string>)> done) {
  if (position >= urls->size() || isClosed()) {
    done(std::move(*lines));
    return;
  }
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  loadFile((*urls)[position], [weak, urls, position, lines, done](std::exception_ptr error) {
    if (error && isCancellation(error)) {
      done(std::move(*lines));
      return;
    }
    if (error) lines->push_back(failureLine((*urls)[position], error));
    if (const auto self = weak.lock()) {
      self->loadFilesFrom(urls, position + 1, lines, done);
    } else {
      done(std::move(*lines));
    }
  });
}

dict::Uuid DictionaryManager::addLoaded(dict::DictionarySourcePtr source,
                                        std::optional<library::DictionaryCompanions> companions, bool enabled,
                                        std::optional<std::filesystem::path> sourceURL) {
  if (isClosed()) throw base::OperationCancelled();
  if (!source) throw base::Error(base::ErrorCategory::malformed, "addLoaded without a source");
  const dict::Uuid id = dict::Uuid::random();
  dictionaries_.emplace_back(id, std::move(sourceURL), std::move(source), std::move(companions), enabled, false, false,
                             false, true);
  sessionAddedIDs_.insert(id);
  const auto& added = dictionaries_.back();
  indexingLog().notice("[add] addLoaded {} · {} · canBuildIndex={} (now {} dicts)", logged(added.title()),
                       dict::displayName(added.format()), added.canBuildIndex(), dictionaries_.size());
  notifyChange();
  return id;
}

void DictionaryManager::registerLoaded(const library::LoadSpec& request, std::int64_t sortOrder) {
  if (!store_) return;
  library::RegisteredDictionaryRecord record;
  record.id = library::upperCaseText(request.id);
  record.mainPath = request.url.string();
  record.format = registryFormat(request.url);
  record.enabled = request.enabled;
  record.indexingEnabled = request.indexingEnabled;
  record.fulltextEnabled = request.fullTextEnabled;
  record.fuzzyEnabled = request.fuzzyEnabled;
  record.bodyEnabled = request.bodyEnabled;
  record.sortOrder = sortOrder;
  writeStore([&](library::LibraryStoring& store) { store.upsert(record); });
}

// ---- metadata backfill ----

void DictionaryManager::backfillMetadata(const std::vector<dict::Uuid>& ids) {
  if (!store_) return;
  struct Item {
    dict::Uuid id;
    std::filesystem::path path;
    dict::DictionarySourcePtr source;
  };
  struct Result {
    dict::Uuid id;
    std::string title;
    std::int64_t headwordCount = 0;
    FileAttributes attributes;
  };
  const std::unordered_set<dict::Uuid> wanted(ids.begin(), ids.end());
  std::vector<Item> items;
  for (const auto& dictionary : dictionaries_) {
    if (wanted.contains(dictionary.id()) && dictionary.sourceURL()) {
      items.push_back({dictionary.id(), *dictionary.sourceURL(), dictionary.source()});
    }
  }
  if (items.empty()) return;
  const library::Lifetime token = lifetime_;
  const dict::Uuid key = dict::Uuid::random();
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  runtime::UiExecutor* executor = &executor_;
  // Titles and counts come from the loaded sources and the attributes from the file system, all
  // on the pool: a count may be a query over an index database.
  auto job = [weak, token, key, executor, items = std::move(items)](std::stop_token) {
    std::vector<Result> results;
    results.reserve(items.size());
    for (const auto& item : items) {
      results.push_back({item.id, item.source->title(), static_cast<std::int64_t>(item.source->headwordCount()),
                         readAttributes(item.path)});
    }
    executor->post([weak, token, key, results = std::move(results)] {
      const auto self = weak.lock();
      if (!self) return;
      // close() cancels the batch by taking it out of the map; a new generation drops it too.
      const bool current = self->metadataTasks_.erase(key) > 0;
      if (!current || self->lifetime_ != token) return;
      for (const auto& result : results) {
        if (self->find(result.id) == nullptr) continue;
        self->writeStoreLogged([&](library::LibraryStoring& store) {
          store.updateMetadata(library::upperCaseText(result.id), result.title, result.attributes.size,
                               result.attributes.modified, result.headwordCount);
        });
      }
    });
  };
  metadataTasks_.emplace(key, pool_.submit(runtime::TaskPriority::utility, std::move(job)));
}

}  // namespace tarnwick::manager
