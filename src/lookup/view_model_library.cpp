// LookupViewModel: the library work — start-up (history database, registry, restore, the last
// query), adding and loading files, removing dictionaries, following library changes — run one
// request at a time on the reader's work machine.
#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "base/resolved_folder.h"
#include "library/product_folder.h"
#include "lookup/lookup_fallbacks.h"
#include "lookup/lookup_view_model.h"
#include "lookup/ui_wait.h"
#include "manager/dictionary_manager.h"
#include "runtime/task_pool.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

using WorkKind = reader::ReaderWorkMachine::Request::Kind;

namespace {

// All three mean that the user cannot write there: a read-only file system, refused access, or an
// operation not permitted. The messages treat them alike.
bool isReadOnlyError(int error) { return error == EROFS || error == EACCES || error == EPERM; }

std::pair<std::string_view, std::vector<l10n::Argument>> refusedLinkText(const base::RefusedLink& error) {
  return {"The link %@ belongs to another user and is not followed.", {error.path().string()}};
}

// The text of a start whose history could not be opened: the product folder's lock or folder
// when one of them was the cause (they are the ones a read-only or shared data folder meets
// first), else the history store, naming its file when the failure does.
std::pair<std::string_view, std::vector<l10n::Argument>> historyFailureText(const std::exception_ptr& cause) {
  constexpr std::string_view kReadOnly = "The library folder is read-only.";
  // Rethrowing lets the handlers sort the failure by type. They are tried from top to bottom, so
  // the specific causes stand before std::system_error and base::Error; a more general handler
  // placed first could take their failures and lose the precise text. A null cause throws nothing
  // and gets the general text at the end.
  try {
    if (cause) std::rethrow_exception(cause);
  } catch (const base::RefusedLink& error) {
    return refusedLinkText(error);
  } catch (const library::ProductFolderInUse&) {
    return {"The library folder is in use by another process.", {}};
  } catch (const library::ProductFolderLockFailed& error) {
    if (isReadOnlyError(error.error())) return {kReadOnly, {}};
    return {"The library folder's lock file could not be opened: %@",
            {std::generic_category().message(error.error())}};
  } catch (const std::system_error& error) {
    if (isReadOnlyError(error.code().value())) return {kReadOnly, {}};
  } catch (const base::Error& error) {
    // The store's file (or its journal) that could not be opened, so the user can find it.
    if (!error.path().empty()) return {"Failed to open history store (%@)", {error.path().string()}};
  } catch (...) {
  }
  return {"Failed to open history store", {}};
}

// The text of a start whose registry could not be opened: naming its file when the failure does.
std::pair<std::string_view, std::vector<l10n::Argument>> registryFailureText(const std::exception_ptr& cause) {
  // Works as historyFailureText does, with fewer causes told apart: a refused link, a failure that
  // names its file, and the general text for the rest, a null cause included.
  try {
    if (cause) std::rethrow_exception(cause);
  } catch (const base::RefusedLink& error) {
    return refusedLinkText(error);
  } catch (const base::Error& error) {
    if (!error.path().empty()) return {"Failed to open dictionary registry (%@)", {error.path().string()}};
  } catch (...) {
  }
  return {"Failed to open dictionary registry", {}};
}

}  // namespace

// ---- the work runtime -------------------------------------------------------------------------

runtime::Runtime<reader::ReaderWorkMachine>& LookupViewModel::workRuntime() {
  // Built at the first request, not in the constructor, where weak_from_this() would still give an
  // empty pointer and perform would find no model.
  if (workRuntime_) return *workRuntime_;
  // One thread of its own, because perform blocks it for the whole of a step. The steps themselves
  // need pool_ (openRegistry submits there), which these waits must not occupy.
  workPool_ = std::make_unique<runtime::TaskPool>(1);
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  reader::ReaderWorkMachine machine;
  // On the work pool's thread: start the step on the UI executor and wait for it (or the close).
  // The model is only ever locked on the UI executor.
  machine.perform = [weak, &ui = ui_](const WorkKind& kind, std::stop_token stop) -> std::optional<std::string> {
    using Outcome = std::optional<std::string>;
    // Two levels of optional: the outer one is empty when the wait was stopped or abandoned, the
    // inner one when the step ended without a load error. Both come back to the machine as
    // nothing.
    auto outcome = waitOnUi<Outcome>(
        ui,
        [weak, kind](std::function<void(Outcome)> done) {
          const auto model = weak.lock();
          // The request may have waited in the queue while the session closed; answering at once
          // frees the waiting thread.
          if (!model || !model->sessionOpen()) return done(std::nullopt);
          model->performWork(kind, [weak, done] {
            // loadError is read after the step has finished, so a step must set it before it calls
            // done.
            const auto model = weak.lock();
            done(model ? model->published_.loadError.get() : std::nullopt);
          });
        },
        stop);
    return outcome ? *outcome : std::nullopt;
  };
  workRuntime_ = std::make_unique<runtime::Runtime<reader::ReaderWorkMachine>>(ui_, *workPool_, workState_,
                                                                               std::move(machine));
  workRuntime_->observe([weak](const reader::ReaderWorkMachine::State& state) {
    if (const auto model = weak.lock()) model->workState_ = state;
  });
  return *workRuntime_;
}

void LookupViewModel::enqueueWork(WorkKind kind) {
  if (!sessionOpen()) return;
  workRuntime().send(reader::ReaderWorkMachine::Enqueue{{dict::Uuid::random(), std::move(kind)}});
}

// Starts the step for a request and hands it done, which the step calls when it has finished,
// successful or not. The work thread is waiting for that call, so a path that forgot it would end
// the wait only when the callback's last copy is destroyed.
void LookupViewModel::performWork(const WorkKind& kind, std::function<void()> done) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, reader::ReaderWorkMachine::Request::Add>) {
          performAdd(k.files, std::move(done));
        } else if constexpr (std::is_same_v<K, reader::ReaderWorkMachine::Request::Load>) {
          performLoadFile(k.file, std::move(done));
        } else if constexpr (std::is_same_v<K, reader::ReaderWorkMachine::Request::Startup>) {
          performStartup(std::move(done));
        } else {
          // The branch without a test: a kind added to the variant and not handled above would
          // compile and land here.
          performLoadAllPrepicked(std::move(done));
        }
      },
      kind);
}

// ---- start-up ---------------------------------------------------------------------------------

void LookupViewModel::launch() {
  if (!sessionOpen()) return;
  // A start under way, finished or closed is left alone; a failed one may be launched again.
  const auto kind = startupState_.kind;
  if (kind == StartupState::Kind::loading || kind == StartupState::Kind::ready || kind == StartupState::Kind::closed) {
    return;
  }
  startupFailure_.reset();
  setStartupState(StartupState{StartupState::Kind::loading, {}});
  enqueueWork(reader::ReaderWorkMachine::Request::Startup{});
}

void LookupViewModel::failStartup(std::string_view key, reader::StartupFailure failure,
                                  std::vector<l10n::Argument> arguments) {
  // The key and arguments are kept rather than the finished text, so that setUiLocale can render
  // the failure again in another language.
  startupFailure_ = StartupFailureText{std::string(key), std::move(arguments)};
  showStartupFailure();
  // Reported here and not in showStartupFailure, which also runs for a change of language: one
  // failure is reported once.
  activity(reader::activity::StartupFailed{failure});
}

// REQUIRES: startupFailure_ is set, as it is dereferenced untested; failStartup fills it just
// before and setUiLocale tests it. The same text goes to the load error, the shown state and the
// start-up state, so the three agree.
void LookupViewModel::showStartupFailure() {
  const std::string text = render(startupFailure_->key, startupFailure_->arguments);
  published_.loadError.set(text);
  published_.state.set(Failed{text});
  setStartupState(StartupState{StartupState::Kind::failed, text});
}

void LookupViewModel::setUiLocale(std::string locale) {
  published_.uiLocale.set(std::move(locale));
  if (startupFailure_ && startupState_.kind == StartupState::Kind::failed) showStartupFailure();
}

// Runs on the UI executor as a chain of callbacks. Each link locks the model again and tests the
// session, since either may have ended in the meantime, and each path ends in done, which lets the
// work machine take the next request.
void LookupViewModel::performStartup(std::function<void()> done) {
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  // The history and the registry open at once. The start goes on when both have answered, in
  // the order it has always taken: a history that cannot be opened fails the start before the
  // registry is attached; then the registry (or its failure), the restore, the last query.
  struct Opening {
    // Without a store both answers are awaited and the count goes 2, 1, 0; with one already
    // attached it starts in effect at 1 and the history's answer alone sets off proceed.
    int waiting = 2;
    bool historyOpened = false;
    std::shared_ptr<library::LibraryStoring> registry;
    std::exception_ptr registryFailure;
  };
  const auto opening = std::make_shared<Opening>();
  const auto proceed = std::make_shared<std::function<void()>>([weak, opening, done = std::move(done)]() mutable {
    const auto model = weak.lock();
    if (!model || !model->sessionOpen()) return done();
    if (!opening->historyOpened) {
      auto [key, arguments] = historyFailureText(model->history_->openFailure());
      model->failStartup(key, reader::StartupFailure::historyStore, std::move(arguments));
      return done();
    }
    model->published_.loadError.set(std::nullopt);
    if (opening->registry && !model->manager_->store()) model->manager_->attachStore(std::move(opening->registry));
    model->restorePrepicked([weak, opening, done = std::move(done)]() mutable {
      const auto model = weak.lock();
      if (!model || !model->sessionOpen()) return done();
      if (!model->manager_->store()) {
        auto [key, arguments] = registryFailureText(opening->registryFailure);
        model->failStartup(key, reader::StartupFailure::dictionaryRegistry, std::move(arguments));
        return done();
      }
      model->performRestoreHistory([weak, done = std::move(done)] {
        const auto model = weak.lock();
        if (model && model->sessionOpen()) {
          model->setStartupState(StartupState{StartupState::Kind::ready, {}});
          model->activity(reader::activity::StartupReady{});
          model->resumeTypedQuery();
        }
        done();
      });
    });
  });
  const auto answered = [opening, proceed] {
    if (--opening->waiting == 0) (*proceed)();
  };
  // Counted off before the history is asked. Were open to answer at once, a later decrement would
  // bring the count to 0 without calling proceed, and the start would not go on.
  if (manager_->store()) --opening->waiting;
  history_->open([opening, answered](bool opened) {
    opening->historyOpened = opened;
    answered();
  });
  if (!manager_->store()) {
    openRegistry([opening, answered](std::shared_ptr<library::LibraryStoring> store, std::exception_ptr failure) {
      opening->registry = std::move(store);
      opening->registryFailure = std::move(failure);
      answered();
    });
  }
}

std::shared_ptr<library::LibraryStoring> LookupViewModel::openLibraryStore(
    const std::optional<std::filesystem::path>& path) {
  if (path) std::filesystem::create_directories(path->parent_path());
  return std::make_shared<library::LibraryStore>(path);
}

void LookupViewModel::openRegistry(
    std::function<void(std::shared_ptr<library::LibraryStoring>, std::exception_ptr)> done) {
  std::optional<std::filesystem::path> path;
  if (host_.containerURL) path = *host_.containerURL / std::string(library::kRegistryFileName);
  RegistryOpener opener = options_.registryOpener ? options_.registryOpener : RegistryOpener(&openLibraryStore);
  // The task works on copies of the opener and the path and not on the model, which may be gone
  // before the opening ends.
  pool_.submit(runtime::TaskPriority::utility, [&ui = ui_, opener, path, done = std::move(done)](
                                                   std::stop_token) mutable {
    std::shared_ptr<library::LibraryStoring> store;
    std::exception_ptr failure;
    try {
      store = opener(path);
    } catch (...) {
      store = nullptr;
      failure = std::current_exception();
    }
    // The failure moves to the UI thread: no reference to it stays on this one while it is read there.
    ui.post([store = std::move(store), failure = std::move(failure), done = std::move(done)]() mutable {
      done(std::move(store), std::move(failure));
    });
  });
}

// done runs whether or not a store was attached, and the failure is not passed on, so the callers'
// next step must cope with a manager that has no store.
void LookupViewModel::ensureStore(std::function<void()> done) {
  if (!sessionOpen() || manager_->store()) return done();
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  openRegistry([weak, done = std::move(done)](std::shared_ptr<library::LibraryStoring> store, std::exception_ptr) {
    if (const auto model = weak.lock(); model && model->sessionOpen() && store) model->manager_->attachStore(store);
    done();
  });
}

void LookupViewModel::performLoadAllPrepicked(std::function<void()> done) {
  // Cleared first because the work machine takes what loadError holds at the end as this step's
  // outcome.
  published_.loadError.set(std::nullopt);
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  ensureStore([weak, done = std::move(done)]() mutable {
    const auto model = weak.lock();
    if (!model || !model->sessionOpen()) return done();
    model->restorePrepicked(std::move(done));
  });
}

void LookupViewModel::restorePrepicked(std::function<void()> done) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& path : prepickedPaths_) {
    std::error_code error;
    // The error_code form does not throw: a path that cannot be examined counts as absent and is
    // left out.
    if (std::filesystem::exists(path, error)) seeds.push_back(path);
  }
  manager_->restore(std::move(seeds), std::move(done));
}

void LookupViewModel::performRestoreHistory(std::function<void()> done) {
  if (!sessionOpen()) return done();
  // The state of the look-up machine at this moment. It is compared before the search starts and
  // again when its answer arrives, so that a look-up begun in between wins over the restored
  // query.
  const RequestState snapshot = lookupRequestState_;
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  // Past this point the ways out go through finish, which holds the event back while a search is
  // running and calls done regardless.
  auto finish = [weak, done = std::move(done)] {
    if (const auto model = weak.lock(); model && model->sessionOpen() &&
                                        !std::holds_alternative<Searching>(model->published_.state.get())) {
      model->send(event::HistoryRestored{});
    }
    done();
  };
  const auto restored = history_->restore();
  // A word the user typed while the library restored stands: the last query is not put over it.
  if (!restored || typedDuringStart_ || !std::holds_alternative<LookupRequestMachine::Idle>(snapshot) ||
      lookupRequestState_ != snapshot ||
      activeAggregator().pinned().empty()) {
    return finish();
  }
  // Shown as the same search typed shows it: an entry of its own, else its base forms, else near
  // words (on the pool: near words ask the index files).
  auto show = [weak, snapshot, restored = *restored, finish = std::move(finish)](Entries results) {
    const auto model = weak.lock();
    if (model && model->sessionOpen() && model->lookupRequestState_ == snapshot && !model->typedDuringStart_) {
      // The saved row is used when it still fits: with 3 results a saved 2 stays 2, while 7, a
      // negative number or no saved row gives 0.
      int row = 0;
      if (restored.savedSelectionIndex && *restored.savedSelectionIndex >= 0 &&
          static_cast<std::size_t>(*restored.savedSelectionIndex) < results.size()) {
        row = static_cast<int>(*restored.savedSelectionIndex);
      }
      model->search_->setState(SearchShown{restored.query, results, note::Plain{}});
      model->syncSearchState();
      model->setSearchQuery(restored.query);
      model->published_.sidebarState.set(SidebarState::results);
      model->published_.pendingRestoredSelection.set(
          results.empty() ? std::nullopt : std::optional<dict::Uuid>(deterministicID(restored.query, row)));
    }
    finish();
  };
  pool_.submit(runtime::TaskPriority::userInitiated,
               [&ui = ui_, scope = snapshotFor(LookupRequestMachine::Headword{}), query = restored->query,
                show = std::move(show)](std::stop_token stop) mutable {
                 Entries results;
                 try {
                   results = LookupFallbacks::headwordResults(scope->aggregator, scope->fuzzy.get(), query,
                                                              scope->settings, stop);
                 } catch (...) {
                   // A look-up that throws counts as one without results, so show still runs and
                   // the start can finish.
                   results = Entries{};
                 }
                 ui.post([show = std::move(show), results = std::move(results)]() mutable { show(std::move(results)); });
               });
}

// ---- adding, loading, removing ----------------------------------------------------------------

void LookupViewModel::addFiles(std::vector<std::filesystem::path> urls) {
  if (urls.empty()) return;
  enqueueWork(reader::ReaderWorkMachine::Request::Add{std::move(urls)});
}

void LookupViewModel::openFile(std::filesystem::path url) {
  enqueueWork(reader::ReaderWorkMachine::Request::Load{std::move(url)});
}

void LookupViewModel::performAdd(std::vector<std::filesystem::path> urls, std::function<void()> done) {
  published_.loadError.set(std::nullopt);
  published_.scanResult.set(std::nullopt);
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  ensureStore([weak, urls = std::move(urls), done = std::move(done)]() mutable {
    const auto model = weak.lock();
    if (!model || !model->sessionOpen()) return done();
    // Paths are compared in standardised form on both sides, so that two spellings which
    // standardise to the same path count as one file.
    std::unordered_set<std::string> known;
    for (const auto& dictionary : model->manager_->dictionaries()) {
      if (dictionary.sourceURL()) known.insert(manager::standardized(*dictionary.sourceURL()).string());
    }
    auto kept = std::make_shared<std::vector<std::filesystem::path>>();
    for (auto& url : urls) {
      if (!known.contains(manager::standardized(url).string())) kept->push_back(std::move(url));
    }
    if (kept->empty()) {
      model->published_.scanResult.set(model->render("Those dictionaries are already in the library."));
      return done();
    }
    model->addNext(std::move(kept), 0, 0, 0, std::move(done));
  });
}

// Loads one file and calls itself from that file's callback, so the files go in turn, and the
// counts travel as arguments. With three files of which the second fails, (position, added,
// failed) goes (0,0,0), (1,1,0), (2,1,1), (3,2,1), and the last call writes the summary.
void LookupViewModel::addNext(std::shared_ptr<std::vector<std::filesystem::path>> urls, std::size_t position,
                              int added, int failed, std::function<void()> done) {
  if (!sessionOpen()) return done();
  const std::size_t count = urls->size();
  if (position == count) {
    std::string summary =
        render("Added %@ dictionar%@", {std::to_string(added), std::string(added == 1 ? "y" : "ies")});
    summary += failed == 0 ? std::string(".") : render(" \u2014 %@ failed.", {std::to_string(failed)});
    published_.scanResult.set(std::move(summary));
    return done();
  }
  published_.scanResult.set(render("Adding %@/%@\u2026", {std::to_string(position + 1), std::to_string(count)}));
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  // Copied before the call below: the lambda empties urls as it is made, and the order in which
  // arguments are evaluated is not fixed, so urls could not be read there.
  const std::filesystem::path url = (*urls)[position];
  manager_->loadFile(url, [weak, urls = std::move(urls), position, added, failed,
                           done = std::move(done)](std::exception_ptr error) mutable {
    const auto model = weak.lock();
    if (!model) return done();
    model->addNext(std::move(urls), position + 1, added + (error ? 0 : 1), failed + (error ? 1 : 0), std::move(done));
  });
}

void LookupViewModel::performLoadFile(std::filesystem::path url, std::function<void()> done) {
  published_.loadError.set(std::nullopt);
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  manager_->loadFile(url, [weak, url, done = std::move(done)](std::exception_ptr error) {
    const auto model = weak.lock();
    if (model && model->sessionOpen()) {
      if (!error) {
        model->send(event::SingleDictionaryLoaded{});
      } else {
        // The message keeps the file's name: the event's message becomes the shown error, so it
        // carries the whole line, not the bare description.
        std::string line = manager::failureLine(url, error);
        // Set before done, which reads it as the step's outcome; the line is copied here and moved
        // into the event after.
        model->published_.loadError.set(line);
        model->send(event::LoadFailed{url, std::move(line)});
      }
    }
    done();
  });
}

std::optional<manager::UnavailableReason> LookupViewModel::filesChanging(const dict::Uuid& id) const {
  if (!manager_) return std::nullopt;
  return manager_->filesChanging(id);
}

std::vector<manager::UnavailableReason> LookupViewModel::unavailableReasons() const {
  std::vector<manager::UnavailableReason> reasons;
  if (!manager_) return reasons;
  for (const auto& record : manager_->unavailableRegistrations()) {
    auto reason = manager_->loadFailureReason(record.id);
    // A registration without a recorded reason is reported as a missing file under its file name:
    // a main path of /data/en.dict gives en.dict.
    reasons.push_back(reason ? std::move(*reason)
                             : manager::UnavailableReason{manager::UnavailableKind::missingFile, record.mainPath,
                                                          std::filesystem::path(record.mainPath).filename().string()});
  }
  return reasons;
}

void LookupViewModel::removeDictionaries(const std::vector<dict::Uuid>& ids) {
  if (ids.empty()) return;
  // A removal the registry refuses stops here and reaches the caller; those made before it stand.
  std::size_t removed = 0;
  std::exception_ptr failure;
  // Stops at the first refusal, so the removed identifiers are the first ones in ids: for A, B, C
  // with B refused, removed is 1, A's entries go, the event names A, and then the failure is
  // thrown on.
  for (const auto& id : ids) {
    try {
      manager_->remove(id);
      ++removed;
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  if (removed > 0) {
    // The library's change hook has already done this (dictionariesChanged); a model whose
    // manager reports no changes still drops the entries here.
    leaveOutEntriesOf(GoneDictionaries(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(removed)));
    send(event::DictionaryRemoved{ids.front()});
  }
  if (failure) std::rethrow_exception(failure);
}

void LookupViewModel::leaveOutEntriesOf(const GoneDictionaries& gone) {
  if (gone.empty()) return;
  const NavigationHistory history = published_.navigationHistory.get();
  published_.navigationHistory.set(withoutDictionaries(history, gone));
  const auto* shown = std::get_if<SearchShown>(&search_->state());
  if (!shown) return;
  const KeptResults kept = withoutDictionaries(shown->results, currentSelectedEntryIndex(), gone);
  // Shared storage means that no entry was taken out; state and selection then stay as they are. A
  // second call for the same dictionaries therefore leaves the shown list untouched.
  if (kept.results.sharesStorageWith(shown->results)) return;
  // Copied because setState replaces the state that shown points into; neither shown nor its query
  // may be used after that call.
  const std::string query = shown->query;
  search_->setState(SearchShown{query, kept.results, shown->note});
  syncSearchState();
  // Identifiers depend on the position, so the selection is derived anew: an entry at row 3 with
  // two earlier ones gone is now at row 1.
  writeSelectionSuspended(kept.row ? std::optional<dict::Uuid>(deterministicID(query, *kept.row))
                                   : std::nullopt);
}

// ---- library changes --------------------------------------------------------------------------

void LookupViewModel::dictionariesChanged() {
  if (!sessionOpen()) return;
  std::optional<Request> running;
  // The request is copied out first, as r points into lookupRequestState_ and would not outlast a
  // change of it by invalidateLookup.
  if (const auto* r = std::get_if<LookupRequestMachine::Running>(&lookupRequestState_)) running = r->request;
  invalidateLookup();
  const Sources before = published_.loadedSources.get();
  published_.loadedSources.set(std::make_shared<const std::vector<library::ManagedDictionary>>(manager_->dictionaries()));
  published_.groups.set(manager_->groups());
  // What a dictionary that left the library showed goes before anything is looked up again, so
  // that a refresh keeps the entry now on screen.
  GoneDictionaries gone;
  // gone becomes the old list less the new one: with A, B, C before and B, C, D now, A remains,
  // and erasing D does nothing.
  for (const auto& dictionary : *before) gone.insert(dictionary.id());
  for (const auto& dictionary : *published_.loadedSources.get()) gone.erase(dictionary.id());
  leaveOutEntriesOf(gone);
  syncSearchModeWithFullTextAvailability();
  lookUpAgain(running);
}

void LookupViewModel::indexBuildsEnded() {
  if (!sessionOpen()) return;
  std::optional<Request> running;
  if (const auto* r = std::get_if<LookupRequestMachine::Running>(&lookupRequestState_)) running = r->request;
  if (running) invalidateLookup();  // its answer would lack what the builds made
  // Done ahead of lookUpAgain, which reads the search mode to choose the kind of search.
  syncSearchModeWithFullTextAvailability();
  lookUpAgain(running);
}

// Starts at most one search, by precedence: a waiting external look-up, then the request that was
// interrupted, then the search on display. The first two need an active source; without one they
// fall through to the last.
void LookupViewModel::lookUpAgain(const std::optional<Request>& running) {
  if (pendingExternalLookup_ && hasActiveSource()) {
    const PendingExternal pending = *pendingExternalLookup_;
    // Cleared before the call, so that a new pending look-up set by externalLookup itself would
    // not be wiped.
    pendingExternalLookup_.reset();
    externalLookup(pending.word, pending.mode);
    return;
  }
  if (running && hasActiveSource()) {
    LookupRequestMachine::Kind kind = running->kind;
    // A repeated request follows the mode now in force, which may have changed with full-text
    // availability: a refresh takes it over, and a full-text request becomes a headword one when
    // the mode is no longer full text.
    const bool fullTextMode = published_.searchMode.get() == SearchMode::fullText;
    if (auto* refresh = std::get_if<LookupRequestMachine::Refresh>(&kind)) {
      refresh->fullText = fullTextMode;
    } else if (std::holds_alternative<LookupRequestMachine::FullText>(kind) && !fullTextMode) {
      kind = LookupRequestMachine::Headword{};
    }
    startLookup(running->query, std::move(kind));
    return;
  }
  if (currentQuery()) refreshDisplayedSearch();
}

}  // namespace tarnwick::lookup
