// LookupViewModel: the reader's look-up engine as one object on the UI executor. It turns what
// the user types, submits, clicks or picks (search text, links, link choices, history items,
// back and forward) into look-up requests over the active dictionaries, applies their results
// to the published state (result list, selection, notes, link menu and banner), keeps the
// look-up history and the navigation history, and does the reader's library work (start-up,
// adding, loading and removing dictionaries). The Qt layer only adapts its published state.
//
// Published state: every property the window binds to is a runtime::Observable in published();
// observers hear every change on the UI executor. Properties with a rule (search text, search
// mode, selection) are written through their setters, which run the rule; the others are
// written by the model only.
//
// Threading. Every member runs on the UI executor and every callback is called there. Nothing
// here looks a dictionary up on the UI executor: a look-up request runs as a pool task of the
// request machine over a snapshot of the scope taken when the request was started (the scope
// aggregator, the origin dictionary, the settings), re-checking its stop token and the session
// after each step; the search session's look-ups, the registry opening and the history opening
// are pool tasks that post back. The library work runs on the reader's work machine, whose
// runtime has a one-thread pool of its own: its performer waits there while the step runs on
// the UI executor, so it never takes a thread of the shared pool.
//
// Ownership. Made by make() and held in a shared_ptr; every posted job, observer and pool task
// holds the model weakly, and pool tasks never hold it at all (they get a snapshot), so the model
// is always destroyed on the UI executor. cancelInFlightWork() ends the session's work; releasing
// the model without it tears the runtimes down as well.
//
// REQUIRES: the executor and the pool outlive the model and every task it started.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dict/dictionary_aggregator.h"
#include "dict/dictionary_entry.h"
#include "dict/uuid.h"
#include "library/library_model.h"
#include "library/library_store.h"
#include "lookup/entries.h"
#include "manager/unavailable_reason.h"
#include "lookup/fuzzy_searching.h"
#include "lookup/link_choices.h"
#include "lookup/lookup_fallbacks.h"
#include "lookup/lookup_history_service.h"
#include "lookup/lookup_request_machine.h"
#include "lookup/lookup_state.h"
#include "lookup/navigation_history.h"
#include "lookup/removed_dictionaries.h"
#include "lookup/result_groups.h"
#include "lookup/search_session.h"
#include "lookup/suggestion_service.h"
#include "reader/reader_work_machine.h"
#include "reader/session_lookup_model.h"
#include "runtime/observable.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "settings/user_settings.h"

namespace tarnwick::manager {
class DictionaryManager;
}

namespace tarnwick::lookup {

using reader::SearchMode;

// What the left pane shows: the history list (empty search text), typed text not searched yet,
// a search in flight, or results.
enum class SidebarState { history, editing, searching, results };

// Setting keys read by the model (from the host's settings store).
inline constexpr std::string_view kActiveGroupKey = "activeDictionaryGroupID";

// The snapshot a look-up request runs over, taken on the UI executor when the request starts.
struct LookupScopeSnapshot {
  std::vector<std::pair<dict::Uuid, dict::DictionarySourcePtr>> scope;  // the active scope, in order
  dict::DictionaryAggregator aggregator;  // over the scope, sources identified by library id
  // The link's own dictionary for a cross-reference without the menu key, from the whole library.
  std::optional<std::pair<dict::Uuid, dict::DictionarySourcePtr>> origin;
  FallbackSettings settings;
  std::shared_ptr<FuzzySearching> fuzzy;  // may be null
};

class LookupViewModel final : public reader::SessionLookupModel,
                              public std::enable_shared_from_this<LookupViewModel> {
 public:
  using StartupState = reader::LookupStartupState;
  using Request = LookupRequestMachine::Request;
  using RequestState = LookupRequestMachine::State;
  using Sources = std::shared_ptr<const std::vector<library::ManagedDictionary>>;
  // Blocking, on the pool: the registry store at the path (none: its default place), or null, or
  // it throws (a base::Error naming a file names it in the start's failure).
  using RegistryOpener =
      std::function<std::shared_ptr<library::LibraryStoring>(const std::optional<std::filesystem::path>&)>;

  // The full-text hits a search shows at most (all its dictionaries together).
  static constexpr int kFullTextLimit = 200;

  struct Options {
    // Near words and full text. Default: the manager's index coordinator.
    std::shared_ptr<FuzzySearching> fuzzy;
    // Default: openLibraryStore.
    RegistryOpener registryOpener;
    // Default: the history service's own (library::HistoryStore).
    LookupHistoryService::StoreOpener historyOpener;
  };

  // The published properties (observers are called on the UI executor). Write the ones with a
  // setter below only through it.
  struct Published {
    runtime::Observable<std::string> uiLocale;  // language of interface texts; empty: the process's
    runtime::Observable<LookupState> state{LookupState{Bootstrapping{}}};
    runtime::Observable<Sources> loadedSources{std::make_shared<const std::vector<library::ManagedDictionary>>()};
    runtime::Observable<LookupHistoryService::Log> historyLog{
        std::make_shared<const std::vector<library::LookupHistoryRecord>>()};
    runtime::Observable<NavigationHistory> navigationHistory;
    runtime::Observable<SearchState> searchState{SearchState{SearchIdle{}}};
    runtime::Observable<std::vector<std::string>> suggestions;
    runtime::Observable<SidebarState> sidebarState{SidebarState::history};
    runtime::Observable<std::string> searchQuery;
    runtime::Observable<SearchMode> searchMode{SearchMode::headword};
    runtime::Observable<int> fullTextHighlightNonce{0};
    runtime::Observable<std::optional<LinkDisambiguation>> linkDisambiguation;
    runtime::Observable<std::optional<ArticleLinkFallback>> linkFallback;
    runtime::Observable<std::optional<std::string>> loadError;
    runtime::Observable<std::unordered_set<dict::Uuid>> sessionMutedIDs;
    runtime::Observable<std::vector<library::DictionaryGroup>> groups;
    runtime::Observable<GroupSelection> groupSelection;
    runtime::Observable<std::optional<std::string>> scanResult;
    runtime::Observable<std::optional<dict::Uuid>> selectedEntryID;
    runtime::Observable<std::optional<dict::Uuid>> pendingRestoredSelection;
    // Derived values, kept by the model from the ones above so that views bind to one value:
    // the selected entry's value (changes when a refresh puts another entry under the same row
    // id), whether any dictionary is active and whether any active one has a full-text index
    // (scope, library, mutes, groups), and the article zoom (finite, 0.5…3.0).
    // Shared with the shown result list (no copy of the article).
    runtime::Observable<SharedEntry> selectedEntryValue;
    // What the article shows for the selection: the selected entry, then the entries its result
    // row stands for with duplicate collapsing on (selectedArticleEntries), shared with the
    // result list; empty while nothing is shown.
    runtime::Observable<std::vector<std::shared_ptr<const dict::DictionaryEntry>>> selectedArticle;
    runtime::Observable<bool> activeSourceAvailable{false};
    runtime::Observable<bool> fullTextAvailable{false};
    runtime::Observable<double> articleZoom{1.0};
    // True until the start-up job has ended (the library restored, or the start failed or
    // closed): the window shows that the library is loading, not that it is empty.
    runtime::Observable<bool> libraryRestoring{true};
  };

  struct GroupSelectorItem {
    GroupSelection id;
    std::string name;
    int count = 0;
    friend bool operator==(const GroupSelectorItem&, const GroupSelectorItem&) = default;
  };

  static std::shared_ptr<LookupViewModel> make(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                               reader::HostContext host,
                                               std::shared_ptr<manager::DictionaryManager> manager,
                                               std::vector<std::filesystem::path> prepickedPaths,
                                               Options options = {});
  ~LookupViewModel() override;
  LookupViewModel(const LookupViewModel&) = delete;
  LookupViewModel& operator=(const LookupViewModel&) = delete;

  // ---- reader::SessionLookupModel ----
  void launch() override;
  void cancelInFlightWork() override;
  void dictionariesChanged() override;
  void indexBuildsEnded() override;
  void externalLookup(const std::string& word, SearchMode mode) override;
  std::optional<int> currentSelectedEntryIndex() const override;
  void flushHistory(std::optional<int> selectedEntryIndex) override;
  bool isLookupClosed() const override;
  StartupState startupState() const override { return startupState_; }
  void setOnStartupChange(std::function<void(const StartupState&)> hook) override;
  void setOnActivity(std::function<void(const reader::ReaderActivity&)> hook) override;
  void setOnDiagnostic(std::function<void(const reader::ReaderDiagnosticEvent&)> hook) override;

  // ---- state and wiring ----
  Published& published() { return published_; }
  // The reader's settings store (the host's defaults), which the window's own settings use.
  const std::shared_ptr<settings::SettingsStore>& defaults() const { return host_.defaults; }
  const Published& published() const { return published_; }
  // The executor and the shared pool the model runs on (the article views' find search uses them).
  runtime::UiExecutor& uiExecutor() const { return ui_; }
  runtime::TaskPool& taskPool() const { return pool_; }
  // A start that failed says so again in the new language (its load error and startup state).
  void setUiLocale(std::string locale);
  void setSearchQuery(std::string text);
  void setSearchMode(SearchMode mode);
  // The user's selection of a result row (the setter rule: cancel, record the visit, persist).
  void setSelectedEntryID(std::optional<dict::Uuid> id);
  // The result list's write of the restored row (50 ms after it appeared): clears the pending
  // restored selection and selects the row without the setter rule.
  void selectRestoredRow(const dict::Uuid& id);
  void send(const LookupEvent& event);
  RequestState lookupRequestState() const { return lookupRequestState_; }
  // The query of the last full-text search shown with results (the find bar's term).
  const std::string& fullTextHighlightTerm() const { return fullTextHighlightTerm_; }
  const std::optional<std::pair<std::string, SearchMode>> pendingExternalLookup() const {
    if (!pendingExternalLookup_) return std::nullopt;
    return std::make_pair(pendingExternalLookup_->word, pendingExternalLookup_->mode);
  }
  LookupHistoryService& history() { return *history_; }
  SearchSession& searchSession() { return *search_; }
  SuggestionService& suggestionService() { return *suggestionService_; }

  // ---- the look-up road ----
  void userTypedQuery(const std::string& text);
  void submitSearch();
  void refreshDisplayedSearch();
  // After the scope or its indexes changed: a word asked for from outside while nothing could
  // look it up, else the lookup `running` started again, else the shown search refreshed.
  void lookUpAgain(const std::optional<Request>& running);
  std::optional<std::string> currentQuery() const;
  void startLookup(const std::string& query, LookupRequestMachine::Kind kind);
  void invalidateLookup();
  // The enabled, unmuted dictionaries of the effective group (else the library), in order.
  std::vector<library::ManagedDictionary> activeScope() const;
  dict::DictionaryAggregator activeAggregator() const;
  bool hasActiveFullTextSource() const;
  // Why the full-text build of every one of `ids` failed (the first one's reason); nothing when
  // one of them did not fail (or `ids` is empty). Asked of the check the session sets (the
  // indexing service's failure reasons), on the UI executor.
  std::optional<std::string> fullTextBuildFailure(const std::vector<dict::Uuid>& ids) const;
  bool fullTextBuildsFailed(const std::vector<dict::Uuid>& ids) const { return fullTextBuildFailure(ids).has_value(); }
  void setFullTextBuildFailure(std::function<std::optional<std::string>(const dict::Uuid&)> failure) {
    fullTextBuildFailure_ = std::move(failure);
  }
  void syncSearchModeWithFullTextAvailability();
  // The entries of one request over its snapshot. Blocking; called from the pool; checks `stop`
  // and `closed` after every step and then answers nothing.
  static Entries resultsFor(const Request& request, const LookupScopeSnapshot& snapshot, std::stop_token stop,
                            const std::atomic<bool>& closed);

  // ---- results and selection ----
  // The row identifier of a shown result: keyed per process, the same within a run.
  static dict::Uuid deterministicID(std::string_view query, int index);
  // The selected row's entry (the first row's while none is selected; empty while nothing is
  // shown), shared with the shown result list: reading it copies no article.
  SharedEntry selectedEntry() const;
  // The entries of the selected entry's article: itself first, then, while
  // "collapseDuplicateEntries" is on, the other entries of its dictionary with the same headword
  // list, in result order (collapsedEntryIndices) — the entries its one result row stands for.
  // Shared with the result list; empty while nothing is shown.
  std::vector<std::shared_ptr<const dict::DictionaryEntry>> selectedArticleEntries() const;

  // ---- what the article views are given ----
  // The companions (style sheet, resource provider, DSL resource archive, .mdd) of the loaded
  // dictionary with this identifier; none for an unknown identifier or a dictionary without.
  std::optional<library::DictionaryCompanions> companions(const dict::Uuid& dictionaryID) const;
  // The dark-mode colour overrides saved for the entry's dictionary (by its identifier, through
  // its confirmed index key) as style text; empty when there are none or the entry carries no
  // dictionary identifier.
  std::string darkColorOverrideCSS(const dict::DictionaryEntry& entry) const;
  // A sound of an article could not be played: tells the reader's diagnostics (audioFailed).
  void reportAudioFailure(reader::AudioFailure failure) const;

  // The loaded dictionary an entry comes from: by its sourceID; by its title only when the entry
  // carries no id and exactly one loaded dictionary has that title.
  std::optional<library::ManagedDictionary> sourceForEntry(const dict::DictionaryEntry& entry) const;

  // ---- article zoom ----
  // The one accessor of the stored "articleZoom": finite and clamped to 0.5…3.0 (1.0 for a
  // stored value that is not a finite number). The setter clamps, stores and publishes; a zoom
  // the store cannot write is not published (the articles keep the stored zoom).
  double articleZoom() const;
  void setArticleZoom(double factor);
  // The shown results as the result list's sections (the "collapseDuplicateEntries" setting
  // applied); empty while nothing is shown.
  std::vector<ResultGroup> shownResultGroups() const;
  static double clampZoom(double factor);

  // ---- library work ----
  void addFiles(std::vector<std::filesystem::path> urls);
  // Queues the loading of one file (the work machine's load request): on failure the load
  // error shows "<file name>: <description>".
  void openFile(std::filesystem::path url);
  // Removes each in turn; a removal the registry refuses is thrown (see DictionaryManager), those
  // before it stand. The shown results, the selection and back and forward lose only the entries
  // of the dictionaries removed (removed_dictionaries.h); the article on screen changes only when
  // it was one of theirs.
  void removeDictionaries(const std::vector<dict::Uuid>& ids);
  // Why each registered dictionary that could not be loaded is unavailable, in registry order
  // (a registration whose file is gone: missing, naming the file); empty when none is.
  std::vector<manager::UnavailableReason> unavailableReasons() const;
  // Why a loaded dictionary whose files changed answers nothing from them (changing, or settled
  // and still not opening); none when it answers from its files.
  std::optional<manager::UnavailableReason> filesChanging(const dict::Uuid& id) const;
  // Opens the registry on the pool; `done` gets the store (nullptr: it could not be opened) on
  // the UI executor, with what the opening threw (null when it threw nothing).
  void openRegistry(std::function<void(std::shared_ptr<library::LibraryStoring>, std::exception_ptr)> done);
  void ensureStore(std::function<void()> done);
  // Throws what making the folder or opening the database met (base::Error naming the file).
  static std::shared_ptr<library::LibraryStoring> openLibraryStore(const std::optional<std::filesystem::path>& path);

  // ---- cross-references and link choices ----
  void tapCrossReference(const std::string& word, bool forceMenu);
  void searchOtherDictionariesForLink();
  void dismissLinkFallback() { published_.linkFallback.set(std::nullopt); }
  // The window's hover popover hands its list over before choosing from it.
  void setLinkDisambiguation(std::optional<LinkDisambiguation> menu) { published_.linkDisambiguation.set(std::move(menu)); }
  std::vector<dict::Uuid> hoverScopeIDs() const;
  // `done` on the UI executor: the choices, or nothing when nothing was found.
  void hoverChoices(const std::string& word, std::function<void(std::optional<LinkDisambiguation>)> done);
  void chooseLinkOption(const dict::Uuid& optionID);

  // ---- groups, ribbon and session scope ----
  std::optional<dict::Uuid> effectiveActiveGroupID() const;
  bool hasActiveSource() const;
  std::vector<library::ManagedDictionary> ribbonSources() const;
  std::optional<dict::Uuid> currentArticleSourceID() const;
  std::optional<library::ManagedDictionary> loadedSource(std::string_view forEntryTitle) const;
  void toggleSessionMute(const dict::Uuid& id);
  void reorderRibbon(const dict::Uuid& id, const dict::Uuid& relativeTo, bool after);
  // Stores and publishes the selection; one the store cannot write is not made.
  void setActiveGroup(const GroupSelection& selection);
  std::vector<GroupSelectorItem> groupSelectorItems() const;
  std::string activeGroupName() const;
  void deleteGroup(const dict::Uuid& id);
  bool isInGroup(const dict::Uuid& dictionaryID, const dict::Uuid& groupID) const;
  int suggestLanguageGroups();

  // ---- back and forward ----
  void goBack();
  void goForward();
  void searchHistoryItem(const library::LookupHistoryRecord& record);

 private:
  std::function<std::optional<std::string>(const dict::Uuid&)> fullTextBuildFailure_;  // see setFullTextBuildFailure
  struct PendingExternal {
    std::string word;
    SearchMode mode;
  };
  // Snapshots by request identifier, handed from the UI executor to the request's pool task.
  struct SnapshotBoard {
    std::mutex mutex;
    std::unordered_map<dict::Uuid, std::shared_ptr<const LookupScopeSnapshot>> byRequest;
  };

  LookupViewModel(runtime::UiExecutor& ui, runtime::TaskPool& pool, reader::HostContext host,
                  std::shared_ptr<manager::DictionaryManager> manager, std::vector<std::filesystem::path> prepicked,
                  Options options);
  void wire();
  void wireDerived();
  void updateDerivedScope();

  // state and wiring
  bool sessionOpen() const;
  // A boolean setting of the catalogue, read from the host's store.
  bool setting(const settings::AppSetting<bool>& setting) const;
  std::optional<std::string> language() const;
  std::string render(std::string_view key, std::vector<l10n::Argument> arguments = {}) const;
  void handle(const LookupEffect& effect);
  void syncSearchState();
  void setSidebarByText(bool resultsWhenText);
  void writeSelectionSuspended(std::optional<dict::Uuid> id);
  runtime::Runtime<LookupRequestMachine>& lookupRuntime();
  void observeRequest(const RequestState& state);
  void setStartupState(StartupState state);
  void activity(const reader::ReaderActivity& event) const;
  std::shared_ptr<const LookupScopeSnapshot> snapshotFor(const LookupRequestMachine::Kind& kind) const;

  // results
  void applyLookup(const Request& request, const Entries& results);
  void setDisplay(const std::string& query, const Entries& results, std::optional<int> selectionIndex,
                  SearchNote note, bool updateDraft);
  static std::optional<Entries> shownResults(const SearchState& state);

  // library work
  runtime::Runtime<reader::ReaderWorkMachine>& workRuntime();
  void enqueueWork(reader::ReaderWorkMachine::Request::Kind kind);
  void performWork(const reader::ReaderWorkMachine::Request::Kind& kind, std::function<void()> done);
  void performStartup(std::function<void()> done);
  void failStartup(std::string_view key, reader::StartupFailure failure, std::vector<l10n::Argument> arguments = {});
  // Publishes the failed start's text in the interface language.
  void showStartupFailure();
  void performLoadAllPrepicked(std::function<void()> done);
  // The manager's restore of the registry (its store attached or not) and the prepicked files.
  void restorePrepicked(std::function<void()> done);
  void performRestoreHistory(std::function<void()> done);
  void performAdd(std::vector<std::filesystem::path> urls, std::function<void()> done);
  void addNext(std::shared_ptr<std::vector<std::filesystem::path>> urls, std::size_t position, int added, int failed,
               std::function<void()> done);
  void performLoadFile(std::filesystem::path url, std::function<void()> done);
  // The shown results, the selection and the navigation history without the entries of `gone`.
  void leaveOutEntriesOf(const GoneDictionaries& gone);

  // links
  void applyCrossReference(const std::string& word, const Entries& results, bool forceMenu,
                           std::optional<std::string> originTitle, std::optional<dict::Uuid> originID,
                           bool alwaysShowMenu);
  void showFollowed(const std::string& word, const Entries& results, std::optional<int> index);

  // navigation
  void recordVisit(const std::string& query, const Entries& results, std::optional<int> index);
  void recordCurrentSelectionVisit();
  void applyCurrentNavigationVisit(const std::string& label);
  void showVisit(const NavigationVisit& visit, const std::string& label);

  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  reader::HostContext host_;
  std::shared_ptr<manager::DictionaryManager> manager_;
  std::vector<std::filesystem::path> prepickedPaths_;
  Options options_;
  std::shared_ptr<FuzzySearching> fuzzy_;

  Published published_;
  std::unique_ptr<LookupHistoryService> history_;
  std::unique_ptr<SearchSession> search_;
  std::unique_ptr<SuggestionService> suggestionService_;
  runtime::Subscription historyObserver_;
  runtime::Subscription suggestionObserver_;
  std::vector<runtime::Subscription> derivedObservers_;

  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SnapshotBoard> board_ = std::make_shared<SnapshotBoard>();
  RequestState lookupRequestState_ = LookupRequestMachine::initialState();
  std::unique_ptr<runtime::Runtime<LookupRequestMachine>> lookupRuntime_;

  // The work runtime's own pool (declared before the runtime, so the runtime goes first).
  std::unique_ptr<runtime::TaskPool> workPool_;
  reader::ReaderWorkMachine::State workState_ = reader::ReaderWorkMachine::Idle{};
  std::unique_ptr<runtime::Runtime<reader::ReaderWorkMachine>> workRuntime_;

  StartupState startupState_;
  // The failed start's English key and arguments, rendered again when the language changes.
  struct StartupFailureText {
    std::string key;
    std::vector<l10n::Argument> arguments;
  };
  std::optional<StartupFailureText> startupFailure_;
  std::function<void(const StartupState&)> onStartupChange_;
  std::function<void(const reader::ReaderActivity&)> onActivity_;
  std::function<void(const reader::ReaderDiagnosticEvent&)> onDiagnostic_;
  bool suspendSelectionDidSet_ = false;
  std::optional<PendingExternal> pendingExternalLookup_;
  // What the user typed while the library was restoring: the field's text stands (the last query
  // is not restored over it), and it is looked up — searched, when Return was pressed — once the
  // start is ready.
  bool typedDuringStart_ = false;
  bool submitWhenReady_ = false;
  bool starting() const;
  void resumeTypedQuery();
  std::string fullTextHighlightTerm_;
};

// The factory the reader session builds its view models with.
reader::SessionLookupModelFactory makeLookupViewModelFactory(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                             LookupViewModel::Options options = {});

}  // namespace tarnwick::lookup
