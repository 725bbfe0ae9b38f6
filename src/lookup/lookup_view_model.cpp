// LookupViewModel: construction, the published state and its setter rules, the reducer entry
// and the effect handler, the request runtime and its observer, teardown, and the session's
// interface.
#include "lookup/lookup_view_model.h"

#include <utility>

#include "l10n/reader_l10n.h"
#include "lookup/coordinator_fuzzy_searching.h"
#include "manager/dictionary_manager.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

namespace {

// Text that trims to nothing counts as empty, so a search field holding only spaces is treated
// like a cleared one.
bool isBlank(std::string_view text) { return text::trim(text).empty(); }

}  // namespace

std::shared_ptr<LookupViewModel> LookupViewModel::make(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                       reader::HostContext host,
                                                       std::shared_ptr<manager::DictionaryManager> manager,
                                                       std::vector<std::filesystem::path> prepickedPaths,
                                                       Options options) {
  // The constructor is private, which std::make_shared could not reach, so the object is created
  // with new and handed to its shared_ptr at once.
  std::shared_ptr<LookupViewModel> model(new LookupViewModel(ui, pool, std::move(host), std::move(manager),
                                                             std::move(prepickedPaths), std::move(options)));
  // Wiring is a second step because weak_from_this() gives an empty pointer until a shared_ptr
  // owns the object; run from the constructor, every callback would find no model.
  model->wire();
  return model;
}

LookupViewModel::LookupViewModel(runtime::UiExecutor& ui, runtime::TaskPool& pool, reader::HostContext host,
                                 std::shared_ptr<manager::DictionaryManager> manager,
                                 std::vector<std::filesystem::path> prepicked, Options options)
    : ui_(ui),
      pool_(pool),
      host_(std::move(host)),
      manager_(std::move(manager)),
      prepickedPaths_(std::move(prepicked)),
      options_(std::move(options)) {
  // A given fuzzy searcher wins over the default. The default is built from manager_, as the
  // manager parameter has already been moved from here.
  fuzzy_ = options_.fuzzy ? options_.fuzzy : std::make_shared<CoordinatorFuzzySearching>(ui_, manager_);
  history_ = std::make_unique<LookupHistoryService>(ui_, pool_, host_.containerURL);
  if (options_.historyOpener) history_->setStoreOpener(options_.historyOpener);
  // The localizer captures nothing, so it depends on no model. An empty language is passed on as
  // no language, the same convention as language().
  history_->setLocalizer([](std::string_view key, std::span<const l10n::Argument> arguments,
                            std::string_view language) {
    return l10n::ReaderL10n::render(key, arguments,
                                    language.empty() ? std::nullopt : std::optional<std::string>(language));
  });
  search_ = std::make_unique<SearchSession>(ui_, pool_);
  suggestionService_ = std::make_unique<SuggestionService>(ui_);

  // The selected group, as stored; a stored group that no longer exists counts as all later.
  GroupSelection selection = GroupSelection::all();
  // Without a settings store, a stored text or a text that parses as an identifier, the selection
  // stays at all.
  if (host_.defaults) {
    if (const auto stored = host_.defaults->text(kActiveGroupKey)) {
      if (const auto id = dict::Uuid::parse(*stored)) selection = GroupSelection::of(*id);
    }
  }
  published_.groupSelection.set(selection);
}

void LookupViewModel::wire() {
  // The services are owned by the model and keep these callbacks. A strong pointer in them would
  // form a cycle and the destructor would never run, so each callback locks the weak one when it
  // is called.
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();

  historyObserver_ = history_->updates().listen([weak](const LookupHistoryService::Log& log) {
    if (const auto model = weak.lock()) model->published_.historyLog.set(log);
  });
  history_->setOnDamagedStoreSetAside([weak] {
    const auto model = weak.lock();
    // The hook is looked up at the time of the report, so setOnDiagnostic may be called after the
    // wiring; with no hook the report is dropped.
    if (model && model->onDiagnostic_) {
      model->onDiagnostic_(reader::diagnostic::DamagedStoreSetAside{reader::RecoverableStore::historyStore});
    }
  });

  // The aggregator is built when it is asked for, so a search sees the scope as it is then and not
  // as it was at wiring.
  search_->setAggregatorProvider([weak] {
    const auto model = weak.lock();
    return model ? model->activeAggregator() : dict::DictionaryAggregator();
  });

  suggestionService_->setPrefixProvider([weak](const std::string& text, int limit, SuggestionService::Done done) {
    const auto model = weak.lock();
    // The callback is answered with an empty list even when the model is gone, so that whoever
    // asked is not left without an answer.
    if (!model) return done({});
    model->search_->prefix(text, limit, std::move(done));
  });
  suggestionService_->setFuzzyEnabled(setting(settings::UserSettings::fuzzyFallback));  // read once, here
  suggestionService_->setFuzzyProvider([weak](const std::string& text, int limit, SuggestionService::Done done) {
    const auto model = weak.lock();
    if (!model || !model->fuzzy_) return done({});
    std::vector<dict::Uuid> ids;
    // The scope is model state, so its identifiers are collected here on the UI executor and the
    // pool task gets only copies.
    for (const auto& dictionary : model->activeScope()) ids.push_back(dictionary.id());
    if (ids.empty()) return done({});
    // The task holds the fuzzy searcher, the texts and the executor, but not the model; otherwise
    // the last reference could be dropped on a pool thread and the model destroyed there. The
    // executor is held by reference and must outlive the task.
    model->pool_.submit(runtime::TaskPriority::userInitiated,
                        [&ui = model->ui_, fuzzy = model->fuzzy_, text, ids = std::move(ids), limit,
                         done = std::move(done)](std::stop_token stop) mutable {
                          std::vector<std::string> words = fuzzy->fuzzyNear(text, ids, limit, stop);
                          // The callback belongs to the UI executor, so the words are posted back.
                          // This happens after a stop request as well, with whatever fuzzyNear
                          // returned.
                          ui.post([done = std::move(done), words = std::move(words)]() mutable {
                            done(std::move(words));
                          });
                        });
  });
  suggestionService_->setCurrentText([weak] {
    const auto model = weak.lock();
    return model ? model->published_.searchQuery.get() : std::string();
  });

  suggestionObserver_ = suggestionService_->updates().listen([weak](const std::vector<std::string>& list) {
    if (const auto model = weak.lock()) model->published_.suggestions.set(list);  // set() skips an equal list
  });
  wireDerived();
}

LookupViewModel::~LookupViewModel() {
  // Runtimes first (their tasks may still report), then the services.
  if (lookupRuntime_) lookupRuntime_->teardown();
  // Both runtimes are made on first use and may be null; the destructor does not create them just
  // to tear them down.
  if (workRuntime_) workRuntime_->teardown();
  // The flag is shared with the request tasks and outlives the model, so a look-up still running
  // on the pool can read it after the model is gone.
  closed_->store(true);
}

// ---- small helpers ----------------------------------------------------------------------------

bool LookupViewModel::sessionOpen() const {
  // This reads the model's own copy of the request state, which cancelInFlightWork sets to Closed
  // directly.
  return !std::holds_alternative<LookupRequestMachine::Closed>(lookupRequestState_);
}

bool LookupViewModel::isLookupClosed() const { return !sessionOpen(); }

bool LookupViewModel::setting(const settings::AppSetting<bool>& setting) const {
  return setting.value(host_.defaults);
}

std::optional<std::string> LookupViewModel::language() const {
  std::string locale = published_.uiLocale.get();
  if (locale.empty()) return std::nullopt;
  return locale;
}

std::string LookupViewModel::render(std::string_view key, std::vector<l10n::Argument> arguments) const {
  return l10n::ReaderL10n::render(key, arguments, language());
}

void LookupViewModel::activity(const reader::ReaderActivity& event) const {
  if (onActivity_) onActivity_(event);
}

void LookupViewModel::setOnStartupChange(std::function<void(const StartupState&)> hook) {
  onStartupChange_ = std::move(hook);
}
void LookupViewModel::setOnActivity(std::function<void(const reader::ReaderActivity&)> hook) {
  onActivity_ = std::move(hook);
}
void LookupViewModel::setOnDiagnostic(std::function<void(const reader::ReaderDiagnosticEvent&)> hook) {
  onDiagnostic_ = std::move(hook);
}

void LookupViewModel::setStartupState(StartupState state) {
  // An equal state is dropped here, so the hook hears only real changes.
  if (state == startupState_) return;
  startupState_ = state;
  // Idle and loading both count as restoring; every other kind ends it. This value and the derived
  // scope are updated before the hook is called, so a listener that reads the published state
  // finds it matching the new start-up state.
  published_.libraryRestoring.set(state.kind == StartupState::Kind::idle || state.kind == StartupState::Kind::loading);
  updateDerivedScope();
  if (onStartupChange_) onStartupChange_(state);
}

void LookupViewModel::flushHistory(std::optional<int> selectedEntryIndex) {
  history_->flush(selectedEntryIndex ? std::optional<std::int64_t>(*selectedEntryIndex) : std::nullopt);
}

// ---- setter rules -----------------------------------------------------------------------------

void LookupViewModel::setSidebarByText(bool resultsWhenText) {
  // The text is read from the published state, so callers must write it first. Blank text gives
  // history whatever the flag says; for "dog" the flag decides between results (true) and editing
  // (false).
  const bool empty = isBlank(published_.searchQuery.get());
  published_.sidebarState.set(empty ? SidebarState::history
                                    : (resultsWhenText ? SidebarState::results : SidebarState::editing));
}

void LookupViewModel::setSearchQuery(std::string text) {
  const std::string old = published_.searchQuery.get();
  published_.searchQuery.set(text);
  // The sidebar rule runs only for a changed text. Setting "dog" again while its results are shown
  // leaves the pane on results instead of turning it back to editing.
  if (old != text) setSidebarByText(false);
}

void LookupViewModel::setSearchMode(SearchMode mode) {
  const SearchMode old = published_.searchMode.get();
  published_.searchMode.set(mode);
  if (old == mode) return;
  // A look-up started under the old mode must not deliver its results into the new one.
  invalidateLookup();
  setSidebarByText(false);
}

void LookupViewModel::setSelectedEntryID(std::optional<dict::Uuid> id) {
  const std::optional<dict::Uuid> old = published_.selectedEntryID.get();
  published_.selectedEntryID.set(id);
  // The value is published in either case; only the rule is skipped, for a suspended write or for
  // the row already selected.
  if (suspendSelectionDidSet_ || old == id) return;
  // The new selection is already published at this point, which the persist effect relies on:
  // handle() takes the row index from the current selection, not from the event.
  invalidateLookup();
  recordCurrentSelectionVisit();
  send(event::ResultSelected{id});
}

void LookupViewModel::writeSelectionSuspended(std::optional<dict::Uuid> id) {
  // The write below goes past the setter, so the flag matters only for a setSelectedEntryID call
  // arriving while the write is under way, such as one from an observer. Such a call then records
  // no visit.
  suspendSelectionDidSet_ = true;
  published_.selectedEntryID.set(id);
  suspendSelectionDidSet_ = false;
}

void LookupViewModel::selectRestoredRow(const dict::Uuid& id) {
  // Cleared first, so that an observer of the selection no longer finds a restoration pending.
  published_.pendingRestoredSelection.set(std::nullopt);
  writeSelectionSuspended(id);
}

// ---- reducer and effects ----------------------------------------------------------------------

void LookupViewModel::send(const LookupEvent& event) {
  // Once the session is closed, events are dropped before they can change the status or start
  // work.
  if (!sessionOpen()) return;
  LookupStep step = LookupReducer::reduce(published_.state.get(), event);
  // The status is written before the effect is carried out, so an effect that leads to a further
  // status change has the last word. In the other order step.state would overwrite it.
  published_.state.set(step.state);
  handle(step.effect);
}

void LookupViewModel::handle(const LookupEffect& effect) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // Each branch is compiled only for its own effect type, and a type without a branch does
        // nothing. A new effect therefore compiles without a branch here and is silently ignored
        // until it gets one.
        if constexpr (std::is_same_v<E, effect::LoadFile>) {
          enqueueWork(reader::ReaderWorkMachine::Request::Load{e.file});
        } else if constexpr (std::is_same_v<E, effect::ComputeSuggestions>) {
          suggestionService_->compute(e.text);
        } else if constexpr (std::is_same_v<E, effect::PerformSearch>) {
          startLookup(e.query, LookupRequestMachine::Headword{});
        } else if constexpr (std::is_same_v<E, effect::PerformCrossReferenceSearch>) {
          // The origin's title and identifier are read now and travel with the request, so they
          // describe the article the link was in even if the selection changes before the results
          // arrive.
          const auto selected = selectedEntry();
          startLookup(e.word, LookupRequestMachine::CrossReference{
                                  e.forceMenu,
                                  selected ? std::optional<std::string>(selected->sourceTitle) : std::nullopt,
                                  currentArticleSourceID()});
        } else if constexpr (std::is_same_v<E, effect::ShowError>) {
          published_.loadError.set(e.message);
        } else if constexpr (std::is_same_v<E, effect::OpenHistoryStore>) {
          launch();
        } else if constexpr (std::is_same_v<E, effect::LoadAllPrepicked>) {
          enqueueWork(reader::ReaderWorkMachine::Request::Reload{});
        } else if constexpr (std::is_same_v<E, effect::PersistHistory> ||
                             std::is_same_v<E, effect::PersistSelectedEntry>) {
          const auto index = currentSelectedEntryIndex();
          history_->persistSelectedEntry(index ? std::optional<std::int64_t>(*index) : std::nullopt);
        }
        // None and RestoreHistory: nothing.
      },
      effect);
}

void LookupViewModel::syncSearchState() {
  const SearchState& current = search_->state();
  published_.searchState.set(current);  // set() publishes only a different value
}

// ---- the request runtime ----------------------------------------------------------------------

runtime::Runtime<LookupRequestMachine>& LookupViewModel::lookupRuntime() {
  // Made on first use and kept for the model's life, so later calls get the same runtime, torn
  // down or not.
  if (lookupRuntime_) return *lookupRuntime_;
  // The body runs on the pool and never touches the model: it takes the snapshot left for its
  // request on the board.
  LookupRequestMachine machine([board = board_, closed = closed_](const Request& request, std::stop_token stop) {
    std::shared_ptr<const LookupScopeSnapshot> snapshot;
    {
      // The board is shared between the UI executor and the pool threads, so it is touched only
      // under its mutex.
      std::lock_guard lock(board->mutex);
      const auto found = board->byRequest.find(request.id);
      if (found != board->byRequest.end()) {
        // The snapshot is taken off the board, so entries do not pile up. The shared pointer keeps
        // it alive once the lock is released, and the look-up itself runs without the mutex.
        snapshot = found->second;
        board->byRequest.erase(found);
      }
    }
    // No snapshot is left once cancelInFlightWork has cleared the board; the request then answers
    // with no entries.
    if (!snapshot) return Entries{};
    return resultsFor(request, *snapshot, stop, *closed);
  });
  lookupRuntime_ = std::make_unique<runtime::Runtime<LookupRequestMachine>>(ui_, pool_, lookupRequestState_,
                                                                            std::move(machine));
  const std::weak_ptr<LookupViewModel> weak = weak_from_this();
  lookupRuntime_->observe([weak](const RequestState& state) {
    if (const auto model = weak.lock()) model->observeRequest(state);
  });
  return *lookupRuntime_;
}

void LookupViewModel::observeRequest(const RequestState& state) {
  // The copy is updated before the branches run, so that code called from them sees the new
  // request state through sessionOpen() and lookupRequestState().
  lookupRequestState_ = state;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, LookupRequestMachine::Idle>) {
          // Idle while the status is still Searching means that the request ended without results,
          // so the status and the searching note are taken back. Without the check, Idle would
          // also turn Bootstrapping or Failed into Ready.
          if (std::holds_alternative<Searching>(published_.state.get())) {
            published_.state.set(Ready{});
            search_->overlay(note::Plain{});
            syncSearchState();
          }
        } else if constexpr (std::is_same_v<S, LookupRequestMachine::Running>) {
          published_.state.set(Searching{s.request.query});
          // Only headword and full-text requests mark the result list as searching; a
          // cross-reference changes the status but leaves the shown list without the note.
          if (std::holds_alternative<LookupRequestMachine::Headword>(s.request.kind) ||
              std::holds_alternative<LookupRequestMachine::FullText>(s.request.kind)) {
            search_->overlay(note::Searching{});
            syncSearchState();
          }
        } else if constexpr (std::is_same_v<S, LookupRequestMachine::Completed>) {
          // Results are applied before the status becomes Ready, so an observer reacting to Ready
          // finds them in place.
          applyLookup(s.request, s.entries);
          published_.state.set(Ready{});
        }
      },
      state);
}

// ---- teardown ---------------------------------------------------------------------------------

void LookupViewModel::cancelInFlightWork() {
  if (!sessionOpen()) return;
  // Set first, so that a look-up already running on the pool gives up at its next check while the
  // rest is being closed.
  closed_->store(true);
  // This creates the runtime if no look-up has been made yet. The closed one then stays in place,
  // and a later call cannot build a fresh, working runtime.
  auto& requests = lookupRuntime();
  requests.send(LookupRequestMachine::Close{});
  // Written here without relying on the observer's report, so sessionOpen() is false for
  // everything that follows.
  lookupRequestState_ = LookupRequestMachine::Closed{};
  requests.teardown();
  {
    std::lock_guard lock(board_->mutex);
    // Drops the snapshots that no task has collected, along with the dictionary sources they hold.
    board_->byRequest.clear();
  }

  setStartupState(StartupState{StartupState::Kind::closed, {}});

  auto& work = workRuntime();
  work.send(reader::ReaderWorkMachine::Close{});
  work.teardown();

  // The manager and the services are closed after both runtimes, because look-up requests and
  // library work make use of them.
  manager_->close();
  history_->cancel();
  search_->finish();
  suggestionService_->finish();
  // The subscriptions end last, so a change the services publish while finishing still reaches the
  // published state.
  historyObserver_.cancel();
  suggestionObserver_.cancel();
}

// ---- the factory ------------------------------------------------------------------------------

reader::SessionLookupModelFactory makeLookupViewModelFactory(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                             LookupViewModel::Options options) {
  // The executor and the pool are captured by reference and must outlive the factory as well as
  // its models. The options are copied, but a fuzzy searcher set in them is one object shared by
  // all models the factory makes; without one, each model builds its own over its manager.
  return [&ui, &pool, options](const reader::HostContext& host, std::shared_ptr<manager::DictionaryManager> manager,
                               std::vector<std::filesystem::path> prepickedPaths)
             -> std::shared_ptr<reader::SessionLookupModel> {
    return LookupViewModel::make(ui, pool, host, std::move(manager), std::move(prepickedPaths), options);
  };
}

}  // namespace tarnwick::lookup
