// LookupViewModel: the look-up road (entry points, scope, request snapshots, the entries of each
// request kind) and the showing of results (applyLookup, the display step, row identifiers, the
// selection accessors).
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <utility>

#include "dict/shown_entries.h"
#include "lookup/lookup_fallbacks.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "morphology/english_morphology.h"
#include "text/unicode.h"

namespace tarnwick::lookup {

namespace {

std::string trimmedCopy(std::string_view text) { return std::string(text::trim(text)); }

// One library dictionary as a source whose entries carry the library identifier.
class IdentifiedLookupSource final : public dict::DictionarySource {
 public:
  IdentifiedLookupSource(dict::Uuid id, dict::DictionarySourcePtr base) : id_(id), base_(std::move(base)) {}
  dict::DictionaryFormat format() const override { return base_->format(); }
  std::string title() const override { return base_->title(); }
  std::optional<dict::LanguagePair> languagePair() const override { return base_->languagePair(); }
  std::size_t headwordCount() const override { return base_->headwordCount(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    std::vector<dict::DictionaryEntry> entries = base_->lookupExact(word);
    // Replaces whatever identifier the wrapped source set, so entries can be compared with library
    // identifiers, as the Refresh and OtherDictionaries requests do.
    for (auto& entry : entries) entry.sourceID = id_;
    return entries;
  }
  std::vector<dict::DictionaryEntry> lookupShown(std::string_view word, std::stop_token stop) const override {
    std::vector<dict::DictionaryEntry> entries = base_->lookupShown(word, stop);
    for (auto& entry : entries) entry.sourceID = id_;
    return entries;
  }
  // Passed through unchanged, because plain strings carry no source identifier.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    return base_->prefixMatching(prefix, limit);
  }

 private:
  dict::Uuid id_;
  dict::DictionarySourcePtr base_;
};

// Does the stamping of IdentifiedLookupSource for look-ups that ask one dictionary directly, since
// the snapshot's scope and origin hold unwrapped sources.
EntryList tagged(const dict::Uuid& id, const dict::DictionarySource& source, std::string_view query,
                 std::stop_token stop) {
  EntryList entries = source.lookupShown(query, stop);
  for (auto& entry : entries) entry.sourceID = id;
  return entries;
}

// Built on first use and then shared by the aggregators; initialisation of a local static is
// thread-safe in C++.
const std::shared_ptr<const morphology::EnglishMorphology>& englishMorphology() {
  static const auto morphology = std::make_shared<const morphology::EnglishMorphology>();
  return morphology;
}

// The per-process key of row identifiers.
std::uint64_t processSeed() {
  // Drawn once, so row identifiers stay the same for the life of the process and differ in the
  // next run. They must not be stored; applyLookup persists the row's index instead.
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

// FNV-1a over 64 bits, started from the process key.
struct KeyedHasher {
  std::uint64_t state = 14695981039346656037ull ^ processSeed();
  void feed(std::string_view bytes) {
    // Unsigned bytes matter here: a signed char of 0x80 or more would spread its sign over the
    // upper bits of the state.
    for (unsigned char c : bytes) {
      state ^= c;
      // The product wraps modulo 2 to the 64th, as unsigned arithmetic defines and FNV-1a expects.
      state *= 1099511628211ull;
    }
  }
  // Feeds eight bytes in the machine's own byte order, which is enough for a hash that is not used
  // outside the process.
  void feed(std::int64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    feed(std::string_view(bytes, sizeof bytes));
  }
};

}  // namespace

// ---- scope ------------------------------------------------------------------------------------

std::optional<dict::Uuid> LookupViewModel::effectiveActiveGroupID() const {
  // A selected group that is no longer in the published list counts as no group, and activeScope
  // then takes the whole library.
  const GroupSelection selection = published_.groupSelection.get();
  if (!selection.group) return std::nullopt;
  for (const auto& group : published_.groups.get()) {
    if (group.id == *selection.group) return group.id;
  }
  return std::nullopt;
}

// The dictionaries a search may ask, in the order the manager gives them. A group whose members
// are all disabled or muted yields an empty scope, not the whole library.
std::vector<library::ManagedDictionary> LookupViewModel::activeScope() const {
  const auto group = effectiveActiveGroupID();
  std::vector<library::ManagedDictionary> candidates = group ? manager_->members(*group) : manager_->dictionaries();
  const auto muted = published_.sessionMutedIDs.get();
  std::vector<library::ManagedDictionary> kept;
  for (auto& dictionary : candidates) {
    if (dictionary.enabled && !muted.contains(dictionary.id())) kept.push_back(std::move(dictionary));
  }
  return kept;
}

bool LookupViewModel::hasActiveSource() const { return !activeScope().empty(); }

// Wraps each dictionary of the scope so that its entries come back with the library identifier.
// The morphology is attached only when the setting is on, so a change of setting takes effect with
// the next aggregator built.
dict::DictionaryAggregator LookupViewModel::activeAggregator() const {
  std::vector<dict::DictionaryAggregator::Pinned> pinned;
  for (const auto& dictionary : activeScope()) {
    pinned.push_back({dictionary.id(), std::make_shared<IdentifiedLookupSource>(dictionary.id(), dictionary.source()),
                      true});
  }
  dict::DictionaryAggregator aggregator(std::move(pinned));
  // Exact look-ups ask the dictionaries at once on the reader's pool (it outlives the model).
  aggregator.setLookupPool(&pool_);
  if (setting(settings::UserSettings::morphologyLookup)) aggregator.setMorphology(englishMorphology());
  return aggregator;
}

// One indexed dictionary in the scope is enough; without the fuzzy service there is none.
bool LookupViewModel::hasActiveFullTextSource() const {
  if (!fuzzy_) return false;
  for (const auto& dictionary : activeScope()) {
    if (fuzzy_->hasFullTextIndex(dictionary.id())) return true;
  }
  return false;
}

// Gives a reason only if every dictionary asked about has failed. Reasons A, none, B give nullopt,
// while A, B, C give A. An empty list is not a failure.
std::optional<std::string> LookupViewModel::fullTextBuildFailure(const std::vector<dict::Uuid>& ids) const {
  if (ids.empty() || !fullTextBuildFailure_) return std::nullopt;
  std::optional<std::string> first;
  for (const dict::Uuid& id : ids) {
    auto reason = fullTextBuildFailure_(id);
    if (!reason) return std::nullopt;
    if (!first) first = std::move(reason);
  }
  return first;
}

// Works one way: full text falls back to headword, but an index that appears later does not switch
// the mode back.
void LookupViewModel::syncSearchModeWithFullTextAvailability() {
  if (published_.searchMode.get() == SearchMode::fullText && !hasActiveFullTextSource()) {
    setSearchMode(SearchMode::headword);
  }
}

std::shared_ptr<const LookupScopeSnapshot> LookupViewModel::snapshotFor(const LookupRequestMachine::Kind& kind) const {
  // Gathers what resultsFor needs, so the work on the pool reads this snapshot and not the model's
  // published state. Changes to mutes, group or settings after this point do not affect the
  // request.
  auto snapshot = std::make_shared<LookupScopeSnapshot>();
  for (const auto& dictionary : activeScope()) snapshot->scope.emplace_back(dictionary.id(), dictionary.source());
  snapshot->aggregator = activeAggregator();
  snapshot->settings = FallbackSettings{setting(settings::UserSettings::morphologyLookup),
                                         setting(settings::UserSettings::fuzzyFallback)};
  snapshot->fuzzy = fuzzy_;
  if (const auto* link = std::get_if<LookupRequestMachine::CrossReference>(&kind); link && !link->forceMenu &&
                                                                                   link->originID) {
    // Searches the loaded sources, not the active scope, so the article's own dictionary is found
    // even when it is disabled, muted or outside the group. A forced menu skips this because it
    // asks the whole scope.
    for (const auto& dictionary : *published_.loadedSources.get()) {
      if (dictionary.id() == *link->originID) {
        snapshot->origin.emplace(dictionary.id(), dictionary.source());
        break;
      }
    }
  }
  return snapshot;
}

// ---- entry points -----------------------------------------------------------------------------

bool LookupViewModel::starting() const {
  // Idle counts as starting too, so text typed before loading begins is also kept for
  // resumeTypedQuery.
  return startupState_.kind == StartupState::Kind::idle || startupState_.kind == StartupState::Kind::loading;
}

void LookupViewModel::userTypedQuery(const std::string& text) {
  if (starting()) {
    typedDuringStart_ = true;
    submitWhenReady_ = false;  // a Return pressed before counts for the text it was pressed on
  }
  // Setting the text that is already there leaves a running look-up and its banner alone.
  if (text != published_.searchQuery.get()) invalidateLookup();
  setSearchQuery(text);
  if (text::trim(text).empty()) {
    suggestionService_->clear();
    published_.linkDisambiguation.set(std::nullopt);
    return;
  }
  // Full text offers no suggestions while typing; it waits for submitSearch.
  if (published_.searchMode.get() == SearchMode::fullText) {
    suggestionService_->clear();
    return;
  }
  send(event::QueryEdited{text});
}

// With no dictionary to ask, a submit is remembered only during start-up and dropped afterwards.
// Otherwise the trimmed query is written back to the search field before the search begins.
void LookupViewModel::submitSearch() {
  const std::string query = trimmedCopy(published_.searchQuery.get());
  if (query.empty()) return;
  if (!hasActiveSource()) {
    if (starting()) submitWhenReady_ = true;  // searched once the library has restored
    return;
  }
  suggestionService_->clear();
  published_.linkDisambiguation.set(std::nullopt);
  setSearchQuery(query);
  if (published_.searchMode.get() == SearchMode::fullText) {
    startLookup(query, LookupRequestMachine::FullText{});
  } else {
    send(event::SearchSubmitted{query});
  }
}

// Both flags are cleared before anything is sent, so a second call does nothing, and a submit that
// submitSearch has to postpone again can set its flag anew. A submit takes precedence over mere
// typing, and typing alone in full-text mode sends nothing.
void LookupViewModel::resumeTypedQuery() {
  const bool typed = std::exchange(typedDuringStart_, false);
  const bool submit = std::exchange(submitWhenReady_, false);
  if (!typed && !submit) return;
  const std::string query = published_.searchQuery.get();
  if (text::trim(query).empty()) return;
  if (submit) {
    submitSearch();
  } else if (published_.searchMode.get() == SearchMode::headword) {
    send(event::QueryEdited{query});  // the suggestions the typing would have shown
  }
}

void LookupViewModel::externalLookup(const std::string& word, SearchMode mode) {
  const std::string trimmed = trimmedCopy(word);
  if (trimmed.empty()) return;
  // The order counts: the mode is set, then lowered to headword if no index is available, and the
  // query is published because submitSearch reads both from there.
  setSearchMode(mode);
  syncSearchModeWithFullTextAvailability();
  setSearchQuery(trimmed);
  if (hasActiveSource()) {
    submitSearch();
  } else {
    // Keeps the mode that was asked for, since the published one may just have been lowered to
    // headword for want of loaded indexes.
    pendingExternalLookup_ = PendingExternal{trimmed, mode};
  }
}

// Runs the query on display again, not the text being typed. The selected entry travels with the
// request so that applyLookup can find it among the new results.
void LookupViewModel::refreshDisplayedSearch() {
  invalidateLookup();
  const auto query = currentQuery();
  if (!query) return;
  startLookup(*query, LookupRequestMachine::Refresh{selectedEntry().shared(),
                                                    published_.searchMode.get() == SearchMode::fullText});
}

std::optional<std::string> LookupViewModel::currentQuery() const {
  const SearchState state = published_.searchState.get();
  if (const auto* shown = std::get_if<SearchShown>(&state); shown && !shown->query.empty()) return shown->query;
  return std::nullopt;
}

// The common way in for requests: a closed session starts nothing, and what belonged to the last
// result (restored selection, banner, menu) is cleared before the new request goes out.
void LookupViewModel::startLookup(const std::string& query, LookupRequestMachine::Kind kind) {
  if (!sessionOpen()) return;
  published_.pendingRestoredSelection.set(std::nullopt);
  published_.linkFallback.set(std::nullopt);
  published_.linkDisambiguation.set(std::nullopt);
  const bool searchingKind = std::holds_alternative<LookupRequestMachine::Headword>(kind) ||
                             std::holds_alternative<LookupRequestMachine::FullText>(kind) ||
                             std::holds_alternative<LookupRequestMachine::History>(kind);
  const bool linkKind = std::holds_alternative<LookupRequestMachine::CrossReference>(kind) ||
                        std::holds_alternative<LookupRequestMachine::OtherDictionaries>(kind);
  if (searchingKind) {
    // Only searches turn the sidebar to searching. A link leaves it alone unless an earlier
    // search, now superseded, left it in that state; a refresh does not touch it.
    published_.sidebarState.set(SidebarState::searching);
  } else if (linkKind && published_.sidebarState.get() == SidebarState::searching) {
    setSidebarByText(false);
  }
  Request request = Request::make(query, kind);
  {
    // Older snapshots belong to requests this one supersedes.
    std::lock_guard lock(board_->mutex);
    board_->byRequest.clear();
    // Stored under the request's identifier before Submit is sent, so the scope is in place by the
    // time the request runs. The block ends the lock before the send.
    board_->byRequest.emplace(request.id, snapshotFor(kind));
  }
  lookupRuntime().send(LookupRequestMachine::Submit{std::move(request)});
}

// Banner and menu go even when the session is closed; the machine is told only while it is open.
void LookupViewModel::invalidateLookup() {
  published_.linkFallback.set(std::nullopt);
  published_.linkDisambiguation.set(std::nullopt);
  if (!sessionOpen()) return;
  lookupRuntime().send(LookupRequestMachine::Invalidate{dict::Uuid::random()});
  // The search that set this state will no longer deliver a result to end it, so the sidebar is
  // settled from the text here.
  if (published_.sidebarState.get() == SidebarState::searching) setSidebarByText(false);
}

// ---- the entries of a request (on the pool) ---------------------------------------------------

Entries LookupViewModel::resultsFor(const Request& request, const LookupScopeSnapshot& snapshot,
                                    std::stop_token stop, const std::atomic<bool>& closed) {
  // True when this request was stopped or the closing flag is set. It is checked before the work,
  // between dictionaries and after it.
  const auto over = [&] { return stop.stop_requested() || closed.load(); };
  if (snapshot.scope.empty() || over()) return Entries{};
  const std::string& query = request.query;

  Entries entries = std::visit(
      [&](const auto& kind) -> Entries {
        using K = std::decay_t<decltype(kind)>;
        std::vector<dict::Uuid> ids;
        for (const auto& [id, source] : snapshot.scope) ids.push_back(id);
        if constexpr (std::is_same_v<K, LookupRequestMachine::FullText>) {
          // Without the fuzzy service a full-text request simply finds nothing.
          return snapshot.fuzzy ? snapshot.fuzzy->fullTextSearch(query, ids, kFullTextLimit, stop)
                                : Entries{};
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::Refresh>) {
          if (kind.fullText) {
            return snapshot.fuzzy ? snapshot.fuzzy->fullTextSearch(query, ids, kFullTextLimit, stop)
                                  : Entries{};
          }
          // As the search typed found it: a misspelling shown with its near words keeps them.
          return LookupFallbacks::headwordResults(snapshot.aggregator, snapshot.fuzzy.get(), query, snapshot.settings,
                                                  stop);
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::OtherDictionaries>) {
          EntryList all;
          for (const auto& [id, source] : snapshot.scope) {
            // The origin dictionary has already come up empty for this word, so it is left out;
            // without an origin the whole scope is asked. Results follow the order of the scope.
            if (kind.originID && id == *kind.originID) continue;
            if (over()) return {};
            EntryList found = tagged(id, *source, query, stop);
            all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
          }
          return all;
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::CrossReference>) {
          // A forced menu collects matches from the whole scope. A plain link asks only the
          // dictionary it was clicked in, and having no origin counts as not found, which leads
          // applyLookup to the localMissing banner.
          if (kind.forceMenu) return snapshot.aggregator.lookupExact(query, stop);
          if (!snapshot.origin) return {};
          return tagged(snapshot.origin->first, *snapshot.origin->second, query, stop);
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::Headword>) {
          return LookupFallbacks::headwordResults(snapshot.aggregator, snapshot.fuzzy.get(), query, snapshot.settings,
                                                  stop);
        } else {  // History
          // Asks the aggregator directly, without the LookupFallbacks step that typed searches go
          // through.
          return snapshot.aggregator.lookupExact(query, stop);
        }
      },
      request.kind);
  // A search that was stopped midway may hold only part of its results, so they are discarded. An
  // empty return can therefore mean stopped as well as not found.
  if (over()) return Entries{};
  return entries;
}

// ---- showing results --------------------------------------------------------------------------

dict::Uuid LookupViewModel::deterministicID(std::string_view query, int index) {
  // Derives a row's identifier from query and position alone, so the selection accessors can find
  // a row by computing it again. The entry's content plays no part: after a refresh, row 0 of the
  // same query has the same identifier even if another article stands there.
  KeyedHasher hasher;
  hasher.feed(std::string_view("LookupResult"));
  hasher.feed(query);
  // Has a fixed width and comes last, so query and index cannot run into each other without a
  // separator.
  hasher.feed(static_cast<std::int64_t>(index));
  const auto h = static_cast<std::int64_t>(hasher.state);
  dict::Uuid::Bytes bytes{};
  // Spreads 64 bits over 16 bytes in steps of four, so neighbouring bytes share half their bits.
  // If h ends in 0x4321, the first bytes are 0x21, 0x32 and 0x43. At k = 15 only the top four bits
  // remain: 0x5 gives 0x05, while 0xA gives 0xFA.
  for (int k = 0; k < 16; ++k) {
    // Arithmetic shift of the signed value: the top byte repeats the sign.
    bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((h >> (4 * k)) & 0xff);
  }
  return dict::Uuid(bytes);
}

std::optional<Entries> LookupViewModel::shownResults(const SearchState& state) {
  if (const auto* shown = std::get_if<SearchShown>(&state)) return shown->results;
  return std::nullopt;
}

// Falls back to the first result when no row is selected or the identifier matches none, so the
// return is empty only when there are no results to show.
SharedEntry LookupViewModel::selectedEntry() const {
  const SearchState state = published_.searchState.get();  // copies a pointer to the results
  const auto* shown = std::get_if<SearchShown>(&state);
  if (!shown || shown->results.empty()) return {};
  if (const auto selected = published_.selectedEntryID.get()) {
    for (std::size_t i = 0; i < shown->results.size(); ++i) {
      if (deterministicID(shown->query, static_cast<int>(i)) == *selected) return shown->results.shared(i);
    }
  }
  return shown->results.shared(0);
}

// The strict counterpart of selectedEntry: without a matching row it returns nullopt, so callers
// do not record or persist a row that is not selected.
std::optional<int> LookupViewModel::currentSelectedEntryIndex() const {
  const auto selected = published_.selectedEntryID.get();
  if (!selected) return std::nullopt;
  const SearchState state = published_.searchState.get();
  const auto* shown = std::get_if<SearchShown>(&state);
  if (!shown) return std::nullopt;
  for (std::size_t i = 0; i < shown->results.size(); ++i) {
    if (deterministicID(shown->query, static_cast<int>(i)) == *selected) return static_cast<int>(i);
  }
  return std::nullopt;
}

// The results are set before the row, because the row's identifier means something only against
// the shown query. With updateDraft false, the search text and the sidebar stay as the user left
// them.
void LookupViewModel::setDisplay(const std::string& query, const Entries& results, std::optional<int> selectionIndex,
                                 SearchNote note, bool updateDraft) {
  search_->setState(SearchShown{query, results, std::move(note)});
  syncSearchState();
  if (updateDraft) {
    setSearchQuery(query);
    setSidebarByText(true);
  }
  std::optional<dict::Uuid> row;
  if (selectionIndex && *selectionIndex >= 0 && static_cast<std::size_t>(*selectionIndex) < results.size()) {
    row = deterministicID(query, *selectionIndex);
  }
  writeSelectionSuspended(row);
}

void LookupViewModel::applyLookup(const Request& request, const Entries& results) {
  const std::string& query = request.query;
  // Counts the enabled dictionaries of the whole library, not of the active group. With five
  // enabled and two of those muted it gives 5, or 3 when muted ones are left out.
  const auto enabledCount = [&](bool withoutMuted) {
    const auto muted = published_.sessionMutedIDs.get();
    int n = 0;
    for (const auto& dictionary : *published_.loadedSources.get()) {
      if (dictionary.enabled && !(withoutMuted && muted.contains(dictionary.id()))) ++n;
    }
    return n;
  };
  // Shared ending of typed, full-text and history searches. The display comes first because
  // currentSelectedEntryIndex reads the published state. An empty result records no visit.
  const auto commonTail = [&](SearchNote note) {
    setDisplay(query, results, 0, std::move(note), true);
    recordVisit(query, results, results.empty() ? std::nullopt : std::optional<int>(0));
    const auto index = currentSelectedEntryIndex();
    history_->persistSelectedEntry(index ? std::optional<std::int64_t>(*index) : std::nullopt);
  };

  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, LookupRequestMachine::Headword>) {
          activity(reader::activity::SearchCompleted{SearchMode::headword, !results.empty()});
          // Recorded before commonTail, which then persists the selected row in the look-up
          // history.
          history_->record(query);
          commonTail(note::Sources{enabledCount(false)});
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::FullText>) {
          activity(reader::activity::SearchCompleted{SearchMode::fullText, !results.empty()});
          history_->record(query);
          if (!results.empty()) {
            // The term is in place before the counter changes, and counting up makes a repeated
            // search for the same term a change too. An empty result leaves the previous term and
            // counter alone.
            fullTextHighlightTerm_ = query;
            published_.fullTextHighlightNonce.set(published_.fullTextHighlightNonce.get() + 1);
          }
          commonTail(note::Plain{});
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::History>) {
          // Picking an old query neither records it again nor reports a completed search.
          commonTail(note::Suffix{"history"});
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::Refresh>) {
          // The entry shown before: the very same article where it is there again (a dictionary
          // may hold several under one headword), else the first of its dictionary and headwords.
          int selection = 0;
          if (kind.previous) {
            // An example: the article stood at row 2 and a dictionary before it was muted, so it
            // is now found at row 1 and stays selected. If neither search finds it, row 0 is
            // taken.
            const auto same = std::find(results.begin(), results.end(), *kind.previous);
            const auto alike =
                std::find_if(results.begin(), results.end(), [&](const dict::DictionaryEntry& entry) {
                  return entry.sourceID == kind.previous->sourceID &&
                         entry.sourceTitle == kind.previous->sourceTitle &&
                         entry.headwords == kind.previous->headwords;
                });
            const auto found = same != results.end() ? same : alike;
            if (found != results.end()) selection = static_cast<int>(found - results.begin());
          }
          // Leaves the draft text alone and records no visit, since the user has not gone
          // anywhere. With empty results, index 0 is out of range and the selection is cleared.
          setDisplay(query, results, selection, note::Sources{enabledCount(true)}, false);
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::CrossReference>) {
          // The banner offers the other dictionaries, which makes sense only after a plain link; a
          // forced menu has asked the whole scope already.
          if (results.empty() && !kind.forceMenu) {
            published_.linkFallback.set(ArticleLinkFallback::localMissing(query, kind.originID, kind.originTitle));
          }
          // forceMenu is passed for alwaysShowMenu as well, so the menu opens even for a single
          // match.
          applyCrossReference(query, results, kind.forceMenu, kind.originTitle, kind.originID, kind.forceMenu);
        } else if constexpr (std::is_same_v<K, LookupRequestMachine::OtherDictionaries>) {
          // This stage ends the chain, as searchOtherDictionariesForLink accepts only
          // localMissing.
          if (results.empty()) published_.linkFallback.set(ArticleLinkFallback::othersMissing(query, kind.originID));
          // One match in the other dictionaries opens at once; two or more bring up the menu even
          // if the user prefers to follow the first.
          applyCrossReference(query, results, true, std::nullopt, std::nullopt, false);
        }
      },
      request.kind);
}

}  // namespace tarnwick::lookup
