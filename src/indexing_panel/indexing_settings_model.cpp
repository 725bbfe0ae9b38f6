/*
 * Turns the indexing service's job snapshots, the index files found on disk and the dictionaries'
 * switches into one card per dictionary and index type, and carries the cards' actions back to the
 * policy, manager and service. Two paths feed the cards: setSnapshot brings job changes, and
 * refreshInventory gathers sizes and usability, collecting its questions on the UI executor,
 * answering them on the pool and applying the answers on the UI executor again. Both lead to
 * projectCards, which rebuilds the whole list from the kept maps and the current snapshot.
 * Callbacks hold the model weakly, so a result that arrives after its destruction is dropped.
 */
#include "indexing_panel/indexing_settings_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "indexes/checkpointed_build.h"
#include "indexing/index_type_label.h"
#include "l10n/indexing_log.h"
#include "l10n/panes_l10n.h"
#include "library/format_table.h"
#include "reader/indexing_policy.h"
#include "reader/indexing_status.h"
#include "settings/user_settings.h"
#include "text/unicode.h"

namespace tarnwick::indexing_panel {
namespace {

// A title as a log line shows it: one line, nothing turned around (a line feed or a U+202E in it
// shows as a symbol, as the window shows it).

using library::IndexFamily;
using library::IndexType;

// Why the last build of this unit failed, as the indexing service keeps it.
std::optional<std::string> failureReasonOf(const indexing::IndexingService::FailureReasons& reasons,
                                           const dict::Uuid& id, IndexType type) {
  const auto dictionary = reasons.find(id);
  if (dictionary == reasons.end()) return std::nullopt;
  const auto reason = dictionary->second.find(type);
  if (reason == dictionary->second.end()) return std::nullopt;
  return reason->second;
}

// The order here is the order of a dictionary's cards in the projected list.
constexpr IndexType kTypes[] = {IndexType::body, IndexType::fuzzy, IndexType::fullText};

// The fuzzy type is one unit to the user but two families on disk, so whoever checks its files or
// sizes must cover both. The first family listed is the one whose path indexPath shows.
std::vector<IndexFamily> familiesOf(IndexType type) {
  switch (type) {
    case IndexType::body: return {IndexFamily::body};
    case IndexType::fuzzy: return {IndexFamily::fuzzy, IndexFamily::phonetic};
    case IndexType::fullText: return {IndexFamily::fullText};
  }
  return {};
}

bool isFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// One usability question asked on the pool.
struct Check {
  dict::Uuid id;
  IndexType type;
  // Made on the UI executor and called on the pool, so that the answer does not hold up the
  // interface.
  std::function<bool()> usable;
  // Stays empty when the dictionary's index key cannot be had; the answer is then neither missing
  // nor damaged.
  std::vector<std::filesystem::path> files;
};
// At most one of the three flags is set: missing is asked only of an index that is not usable, and
// damaged only of one that is not missing either.
struct Answer {
  dict::Uuid id;
  IndexType type;
  bool usable = false;
  bool missing = false;  // no file of the index exists (provably no index)
  bool damaged = false;  // a file of the index is marked damaged
};

// Reads the build state stored in the index file itself, so it is called from the pool task. A
// file with another state, or with none, does not count as damaged.
bool isMarkedDamaged(const std::filesystem::path& file) {
  return library::CheckpointedIndexBuild::storedMeta(file, library::MetaKey::buildState) ==
         std::optional<std::string>(library::kBuildStateDamaged);
}

}  // namespace

std::string_view rawValue(IndexCardState state) noexcept {
  switch (state) {
    case IndexCardState::notApplicable: return "notApplicable";
    case IndexCardState::noFile: return "noFile";
    case IndexCardState::building: return "building";
    case IndexCardState::enabled: return "enabled";
    case IndexCardState::disabled: return "disabled";
    case IndexCardState::failed: return "failed";
  }
  return "";
}

int percentOf(std::optional<double> fraction) noexcept {
  if (!fraction || !std::isfinite(*fraction)) return 0;
  const double clamped = std::clamp(*fraction, 0.0, 1.0);
  return static_cast<int>(std::lround(clamped * 100.0));
}

// Cuts off instead of rounding, so a status row shows 100 only when the fraction has reached 1.0:
// 0.996 gives 99 here but 100 in percentOf. An unknown fraction stays nullopt, which keeps it
// apart from a build that is at 0.
std::optional<int> truncatedPercentOf(std::optional<double> fraction) noexcept {
  if (!fraction || !std::isfinite(*fraction)) return std::nullopt;
  return static_cast<int>(std::clamp(*fraction, 0.0, 1.0) * 100.0);
}

// The subscription is made here and not in the constructor because its callback needs a weak
// pointer, which exists only once a shared_ptr owns the model. The current snapshot is stored
// before observing, so later notifications are compared with a real state. Without a status
// collaborator the model simply has no live updates.
std::shared_ptr<IndexingSettingsModel> IndexingSettingsModel::make(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                                   Collaborators collaborators) {
  auto model = std::shared_ptr<IndexingSettingsModel>(new IndexingSettingsModel(ui, pool, std::move(collaborators)));
  if (model->c_.status) {
    std::weak_ptr<IndexingSettingsModel> weak = model;
    model->snapshot.set(std::make_shared<const indexing::IndexingService::Snapshot>(model->c_.status->snapshot()));
    model->statusToken_ = model->c_.status->observe([weak](const indexing::IndexingService::Snapshot& next) {
      if (auto self = weak.lock()) self->setSnapshot(next);
    });
  }
  return model;
}

IndexingSettingsModel::IndexingSettingsModel(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                             Collaborators collaborators)
    : ui_(ui),
      pool_(pool),
      c_(std::move(collaborators)),
      inventoryService_(std::make_unique<indexing::IndexInventoryService>(*c_.manager, ui, pool)) {}

IndexingSettingsModel::~IndexingSettingsModel() {
  // A negative token means that no subscription was made.
  if (c_.status && statusToken_ >= 0) c_.status->stopObserving(statusToken_);
}

std::string IndexingSettingsModel::render(std::string_view key, std::vector<l10n::Argument> arguments) const {
  return l10n::PanesL10n::render(key, arguments, locale_.empty() ? std::nullopt : std::optional<std::string>(locale_));
}

// The cards hold texts that are already rendered, so a new locale shows only after they are
// projected again. An unchanged locale returns early and spares that work.
void IndexingSettingsModel::setUiLocale(std::string locale) {
  if (locale == locale_) return;
  locale_ = std::move(locale);
  projectCards();
}

void IndexingSettingsModel::setSnapshot(indexing::IndexingService::Snapshot next) {
  const auto previous = snapshot.get();
  bool finished = false;
  // A job that was in the previous snapshot and is gone from the next one has ended, whether it
  // succeeded or not. With jobs {A, B} before and {B} now, A has ended; going from {B} to {A, B}
  // only starts one.
  for (const auto& [id, job] : previous->jobs) finished = finished || !next.jobs.contains(id);
  snapshot.set(std::make_shared<const indexing::IndexingService::Snapshot>(std::move(next)));
  // An ended job may have changed files, so sizes and usability are read again, and the cards are
  // projected when that refresh is applied. Otherwise the kept maps still hold and projecting at
  // once is enough.
  if (finished) {
    refreshInventory();
  } else {
    projectCards();
  }
}

// The same dictionary and type give the same text in each projection, which is how projectCards
// finds the earlier card and the last logged state.
std::string IndexingSettingsModel::cardId(const dict::Uuid& id, IndexType type) const {
  return library::upperCaseText(id) + "|" + std::string(library::rawValue(type));
}

// A queued build counts as busy too, so its card shows building before the work starts and its
// files are left out of the usability questions.
bool IndexingSettingsModel::busy(const dict::Uuid& id, IndexType type) const {
  return c_.indexing->isBuilding(id, type) || c_.indexing->isQueued(id, type);
}

// Answers from the last applied refresh and not from the disk; before the first one nothing is
// usable.
bool IndexingSettingsModel::usable(const dict::Uuid& id, IndexType type) const {
  const auto found = usableByDict_.find(id);
  return found != usableByDict_.end() && found->second.contains(type);
}

// Reads the switch from the manager at the time of the call, unlike usable. A dictionary that is
// no longer loaded counts as switched off.
bool IndexingSettingsModel::enabled(const dict::Uuid& id, IndexType type) const {
  for (const auto& dictionary : c_.manager->dictionaries()) {
    if (dictionary.id() != id) continue;
    switch (type) {
      case IndexType::body: return dictionary.indexingEnabled;
      case IndexType::fuzzy: return dictionary.fuzzyEnabled;
      case IndexType::fullText: return dictionary.fullTextEnabled;
    }
  }
  return false;
}

int IndexingSettingsModel::percent(const dict::Uuid& id, IndexType type) const {
  const auto current = snapshot.get();
  const auto job = current->jobs.find(id);
  // A dictionary has one job entry in the snapshot, whose label names the type being built. The
  // label must match, or the progress of a body build would also appear on the same dictionary's
  // fuzzy card.
  if (job == current->jobs.end() || !job->second.label || *job->second.label != library::rawValue(type)) return 0;
  return percentOf(job->second.fraction);
}

// A family without a recorded size counts as 0 bytes. A card without a type, the body card of a
// format that has no managed index, falls through to the body family at the end.
std::vector<SubSize> IndexingSettingsModel::subSizes(const dict::Uuid& id, std::optional<IndexType> type) const {
  const auto found = sizesByDict_.find(id);
  const auto size = [&](IndexFamily family) -> std::int64_t {
    if (found == sizesByDict_.end()) return 0;
    const auto bytes = found->second.find(family);
    return bytes == found->second.end() ? 0 : bytes->second;
  };
  if (type == IndexType::fuzzy) return {{"trigram", size(IndexFamily::fuzzy)}, {"phonetic", size(IndexFamily::phonetic)}};
  if (type == IndexType::fullText) return {{std::nullopt, size(IndexFamily::fullText)}};
  return {{std::nullopt, size(IndexFamily::body)}};
}

// Active builds come first, then the queued ones, which have no job text or percent. An active
// dictionary without a job entry still gets its row, with both left empty.
IndexingStatusView IndexingSettingsModel::status() const {
  const auto current = snapshot.get();
  IndexingStatusView view;
  view.summary = current->summaryIn(locale_);
  view.paused = current->isPaused;
  for (const auto& dictionary : current->active) {
    BuildRow row{dictionary.id(), dictionary.title(), false, std::nullopt, std::nullopt};
    if (const auto job = current->jobs.find(dictionary.id()); job != current->jobs.end()) {
      if (job->second.label) row.job = render(*job->second.label);
      row.percent = truncatedPercentOf(job->second.fraction);
    }
    view.rows.push_back(std::move(row));
  }
  for (const auto& dictionary : current->queued) {
    view.rows.push_back(BuildRow{dictionary.id(), dictionary.title(), true, std::nullopt, std::nullopt});
  }
  return view;
}

std::int64_t IndexingSettingsModel::totalBytes(const dict::Uuid& id) const {
  std::int64_t total = 0;
  if (const auto found = sizesByDict_.find(id); found != sizesByDict_.end()) {
    // A negative size adds nothing instead of lowering the sum: 100 and -1 give 100.
    for (const auto& [family, bytes] : found->second) total += std::max<std::int64_t>(bytes, 0);
  }
  return total;
}

// For the fuzzy type this is the path of the first family only. Any exception, from the key or
// from the storage, becomes nullopt, so a card without a path is still projected.
std::optional<std::string> IndexingSettingsModel::indexPath(const dict::Uuid& id, IndexType type) const {
  try {
    return c_.manager->indexStorage().url(familiesOf(type).front(), c_.manager->indexKey(id)).string();
  } catch (...) {
    return std::nullopt;
  }
}

// Builds the full list anew from the manager's dictionaries, so cards of removed dictionaries
// disappear and the library's order is kept. It reads usableByDict_, damagedByDict_ and
// sizesByDict_ as the last applied refresh left them and does not touch the index files.
void IndexingSettingsModel::projectCards() {
  const auto failed = snapshot.get()->failed;
  const auto reasons = snapshot.get()->failureReasons;
  std::vector<IndexCard> next;
  // The pointers in byId lead into this list, so it must stay unchanged and in scope until the
  // loop is done.
  const auto previous = cards.get();
  std::map<std::string, const IndexCard*> byId;
  for (const auto& card : previous) byId.emplace(card.id, &card);
  std::map<std::string, IndexCardState> states;
  for (const auto& dictionary : c_.manager->dictionaries()) {
    const bool managed = library::supportsManagedIndexing(dictionary.format());
    for (IndexType type : kTypes) {
      IndexCard card;
      card.id = cardId(dictionary.id(), type);
      const bool applies = type != IndexType::body || managed;
      // A reused card brings along its earlier texts, sizes and state, so everything that can
      // change must be assigned again below. The help text above all has to be reset before a
      // failure reason is appended, or the reasons would pile up with each projection.
      if (const auto found = byId.find(card.id); found != byId.end()) {
        card = *found->second;  // identity and title of the dictionary kept
      } else {
        card.dictID = dictionary.id();
        card.dictTitle = dictionary.title();
        if (applies) card.type = type;
      }
      switch (type) {
        case IndexType::body:
          card.title = render("Body");
          card.symbol = "book.closed";
          card.help = managed ? render("On-disk index for faster relaunch.")
                              : render("This format ships its own on-disk index — no managed body index needed.");
          break;
        case IndexType::fuzzy:
          card.title = render("Fuzzy");
          card.symbol = "wand.and.stars";
          card.help = render("Near-match index — trigram (letter shape) + phonetic (sound-alike), one unit, two indexes.");
          break;
        case IndexType::fullText:
          card.title = render("Full text");
          card.symbol = "doc.text.magnifyingglass";
          card.help = render("Indexes every article's body text for in-article search — heavy.");
          break;
      }
      // The first match decides. A running or queued build hides an earlier failure, so a retry
      // shows as building at once; a usable index outranks a failure mark, so a failed rebuild
      // that left a working index still shows enabled or disabled.
      if (!card.type) {
        card.state = IndexCardState::notApplicable;
      } else if (busy(dictionary.id(), type)) {
        card.state = IndexCardState::building;
      } else if (usable(dictionary.id(), type)) {
        card.state = enabled(dictionary.id(), type) ? IndexCardState::enabled : IndexCardState::disabled;
      } else if (const auto marks = failed.find(dictionary.id()); marks != failed.end() && marks->second.contains(type)) {
        card.state = IndexCardState::failed;
        // Why, under the help text: the card's tooltip ("No space left on device.").
        if (const auto reason = failureReasonOf(reasons, dictionary.id(), type)) {
          card.help += "\n\n" + render("Build failed: %@", {render(*reason)});
        }
      } else if (const auto damaged = damagedByDict_.find(dictionary.id());
                 damaged != damagedByDict_.end() && damaged->second.contains(type)) {
        // Found damaged (while loaded, say) and not built again yet: the card says so and offers
        // the build, as for a build that failed on it.
        card.state = IndexCardState::failed;
        card.help += "\n\n" + render("The index file is damaged.");
      } else {
        card.state = IndexCardState::noFile;
      }
      card.subSizes = subSizes(dictionary.id(), card.type);
      card.percent = card.type ? percent(dictionary.id(), type) : 0;
      // The path is shown only when a family has bytes recorded. For a fuzzy card, 0 trigram and
      // 500 phonetic bytes are enough.
      const bool onDisk = std::any_of(card.subSizes.begin(), card.subSizes.end(), [](const SubSize& s) { return s.bytes > 0; });
      card.path = card.type && onDisk ? indexPath(dictionary.id(), type) : std::nullopt;
      const auto last = lastStates_.find(card.id);
      // A card seen for the first time is taken to come from notApplicable, so its first real
      // state is logged once, while a body card that does not apply logs nothing.
      const IndexCardState before = last == lastStates_.end() ? IndexCardState::notApplicable : last->second;
      if (before != card.state) {
        // Only a recorded build failure has a reason; a card that failed because its file is
        // damaged is logged without one.
        const auto reason = card.state == IndexCardState::failed ? failureReasonOf(reasons, dictionary.id(), type)
                                                                  : std::nullopt;
        l10n::indexingLog().notice("[card] {} · {}: {} → {}{}", l10n::logged(card.dictTitle), card.title, rawValue(before),
                                   rawValue(card.state), reason ? " (" + l10n::logged(*reason) + ")" : std::string());
      }
      states[card.id] = card.state;
      next.push_back(std::move(card));
    }
  }
  // Replacing the map instead of updating it drops the states of dictionaries that are gone.
  lastStates_ = std::move(states);
  cards.set(std::move(next));
}

// Runs in three steps: the inventory, then the usability checks on the pool, then the result on
// the UI executor. Each call takes its own number, so overlapping refreshes can end in any order.
// `done` also runs for a refresh whose result was outdated, but not once the model is gone.
void IndexingSettingsModel::refreshInventory(std::function<void()> done) {
  const std::uint64_t generation = ++requested_;
  std::weak_ptr<IndexingSettingsModel> weak = weak_from_this();
  inventoryService_->indexInventory([weak, generation, done](indexing::IndexInventory found) {
    const auto self = weak.lock();
    if (!self) return;
    // The usability questions are put together here, on the UI executor, and answered on the pool.
    std::vector<Check> checks;
    const auto storage = self->c_.manager->indexStorage();
    for (const auto& dictionary : self->c_.manager->dictionaries()) {
      for (IndexType type : kTypes) {
        if (type == IndexType::body && !library::supportsManagedIndexing(dictionary.format())) continue;
        // The files of a running or queued build are still about to change. Without a question
        // there is no answer, so the unit is neither usable nor damaged after this refresh, and
        // its card shows building from busy.
        if (self->busy(dictionary.id(), type)) continue;
        Check check{dictionary.id(), type, self->c_.manager->usabilityCheck(type, dictionary.id()), {}};
        try {
          const std::string key = self->c_.manager->indexKey(dictionary.id());
          for (IndexFamily family : familiesOf(type)) check.files.push_back(storage.url(family, key));
        } catch (...) {
          // No file can be named: nothing is provably missing, so nothing is healed.
        }
        checks.push_back(std::move(check));
      }
    }
    // Inventory and questions travel together from the pool task to the UI step, which moves the
    // inventory out only after the sizes have been read from it.
    auto shared = std::make_shared<std::pair<indexing::IndexInventory, std::vector<Check>>>(std::move(found), std::move(checks));
    self->pool_.submit(runtime::TaskPriority::userInitiated, [weak, generation, done, shared](std::stop_token) {
      auto answers = std::make_shared<std::vector<Answer>>();
      for (const auto& check : shared->second) {
        Answer answer{check.id, check.type, false, false, false};
        answer.usable = check.usable();
        // All files of the type must be absent. A fuzzy index with its trigram file but no
        // phonetic one is unusable but not missing, so its switch is left alone.
        answer.missing = !answer.usable && !check.files.empty() &&
                         std::none_of(check.files.begin(), check.files.end(), [](const auto& f) { return isFile(f); });
        // One marked file is enough: a sound trigram file does not make up for a damaged phonetic
        // one.
        answer.damaged = !answer.usable && !answer.missing &&
                         std::any_of(check.files.begin(), check.files.end(), [](const auto& f) { return isMarkedDamaged(f); });
        answers->push_back(answer);
      }
      const auto self = weak.lock();
      if (!self) return;
      self->ui_.post([weak, generation, done, shared, answers] {
        const auto self = weak.lock();
        if (!self) return;
        // A result older than the one already applied is dropped. If refresh 5 comes back before
        // refresh 4, applied_ is 5 and the answers of 4 change nothing.
        if (generation > self->applied_) {
          self->applied_ = generation;
          std::map<dict::Uuid, std::map<IndexFamily, std::int64_t>> sizes;
          for (const auto& entry : shared->first.entries) {
            // Dictionaries that share an index each get its full size: two sharers of a 10 MB
            // index both show 10 MB, so adding up over dictionaries counts it twice.
            for (const auto& id : entry.referencingDictIDs) sizes[id] = entry.families;
          }
          self->sizesByDict_ = std::move(sizes);
          std::map<dict::Uuid, std::set<IndexType>> usableByDict;
          std::map<dict::Uuid, std::set<IndexType>> damagedByDict;
          for (const auto& dictionary : self->c_.manager->dictionaries()) usableByDict[dictionary.id()];
          for (const auto& answer : *answers) {
            if (answer.damaged) damagedByDict[answer.id].insert(answer.type);
            if (answer.usable) {
              usableByDict[answer.id].insert(answer.type);
            } else if (answer.missing && self->enabled(answer.id, answer.type) && !self->busy(answer.id, answer.type)) {
              l10n::indexingLog().notice("[refresh] self-heal reset {} for {} (flag on, no index file)",
                                         indexing::label(answer.type), l10n::logged(self->titleOf(answer.id)));
              self->c_.manager->disableIndex(answer.type, answer.id);
            }
          }
          self->usableByDict_ = std::move(usableByDict);
          self->damagedByDict_ = std::move(damagedByDict);
          self->inventory.set(std::make_shared<const indexing::IndexInventory>(std::move(shared->first)));
          // The cards are projected only after all three maps have been replaced, and the
          // generation is published last, so whoever watches it finds cards that already match
          // this refresh.
          self->projectCards();
          self->appliedGeneration.set(generation);
        }
        if (done) done();
      });
    });
  });
}

std::string IndexingSettingsModel::titleOf(const dict::Uuid& id) const {
  for (const auto& dictionary : c_.manager->dictionaries()) {
    if (dictionary.id() == id) return dictionary.title();
  }
  return {};
}

void IndexingSettingsModel::build(const dict::Uuid& id, IndexType type) {
  c_.policy->build(id, type);
  l10n::indexingLog().notice("[card] action Build/Retry {} · {}", l10n::logged(titleOf(id)), indexing::label(type));
  // Projects at once so that a build the service has already queued or started shows without
  // waiting for the files to be checked; the refresh then follows with sizes and usability.
  projectCards();
  refreshInventory();
}

// Changes only the switch through the manager; the card follows when the refresh is applied.
void IndexingSettingsModel::setEnabled(const dict::Uuid& id, IndexType type, bool on) {
  if (on) {
    c_.manager->enableIndex(type, id);
  } else {
    c_.manager->disableIndex(type, id);
  }
  l10n::indexingLog().notice("[card] action {} {} · {}", on ? "Enable" : "Disable", l10n::logged(titleOf(id)), indexing::label(type));
  refreshInventory();
}

// Deletes nothing: it stores a question for the user, which confirmRemoval acts on. Sharers that
// are not loaded have no title to show and are left out.
void IndexingSettingsModel::requestRemoval(const dict::Uuid& id, const std::string& title, IndexType type) {
  l10n::indexingLog().notice("[card] action Remove {} · {}", l10n::logged(title), indexing::label(type));
  std::vector<std::string> titles;
  const auto dictionaries = c_.manager->dictionaries();
  for (const auto& sharer : c_.manager->indexSharers(id)) {
    const auto found = std::find_if(dictionaries.begin(), dictionaries.end(), [&](const auto& d) { return d.id() == sharer; });
    if (found != dictionaries.end()) titles.push_back(found->title());
  }
  std::sort(titles.begin(), titles.end());
  // The random identifier tells two requests for the same card apart.
  pendingRemoval.set(PendingRemoval{dict::Uuid::random(), id, title, type, std::move(titles)});
}

void IndexingSettingsModel::confirmRemoval(bool deleteShared) {
  const auto pending = pendingRemoval.get();
  // The request is cleared below, so a second confirmation finds none and does nothing.
  if (!pending) return;
  std::weak_ptr<IndexingSettingsModel> weak = weak_from_this();
  // The files are read again only when the policy reports the removal done; a refresh started now
  // could still find them.
  c_.policy->remove(pending->dictID, pending->type, deleteShared, [weak] {
    if (const auto self = weak.lock()) self->refreshInventory();
  });
  pendingRemoval.set(std::nullopt);
  projectCards();
}

std::string IndexingSettingsModel::removalImplications(IndexType type) const {
  switch (type) {
    case IndexType::body:
      return render("The on-disk body index is deleted. This dictionary will be fully parsed from its source file on "
                    "every launch, so startup is slower. You can rebuild it anytime.");
    case IndexType::fuzzy:
      return render("The near-match index (trigram + phonetic) is deleted. Typo-tolerant and sound-alike suggestions "
                    "stop working for this dictionary until you rebuild it.");
    case IndexType::fullText:
      return render("The full-text index is deleted. In-article (full-text) search stops working for this dictionary. "
                    "Rebuilding it is the slowest index to recompute.");
  }
  return {};
}

// Without sharers the message is the implication text alone. Otherwise the count picks the wording
// and is also its first argument: titles A and B give the count 2 and the list "A, B", each title
// inside its isolates. The last two pieces form one sentence and must stay in this order.
std::string IndexingSettingsModel::removalMessage(const PendingRemoval& removal) const {
  std::string message = removalImplications(removal.type);
  if (removal.sharerTitles.empty()) return message;
  // The titles sit between first-strong isolates, so that in a right-to-left interface a title in
  // another direction keeps its own order and leaves the sentence around it alone; a line feed or
  // a direction control inside one shows as a symbol (as the window shows every title).
  const auto isolated = [](const std::string& title) { return "\u2068" + text::visibleControls(title) + "\u2069"; };
  std::string joined;
  for (const auto& title : removal.sharerTitles) joined += (joined.empty() ? "" : ", ") + isolated(title);
  const auto others = static_cast<std::int64_t>(removal.sharerTitles.size());
  const std::vector<l10n::Argument> arguments{std::to_string(others), joined};
  message += l10n::PanesL10n::renderCounted("\n\nThis index is shared with %@ other dictionaries (%@) — they use the same files. ",
                                            others, arguments, locale_.empty() ? std::nullopt : std::optional<std::string>(locale_));
  message += render("“Remove for all” deletes the shared files, so those dictionaries lose this index too. ");
  message += render("“Remove for “%@” only” keeps the files for the others and just stops ", {isolated(removal.dictTitle)});
  message += render("“%@” using them.", {isolated(removal.dictTitle)});
  return message;
}

bool IndexingSettingsModel::setWorkers(int n) {
  l10n::indexingLog().notice("[exec] set parallel builds = {}", n);
  // The setting is saved first, and a failed write returns before the service is told, so the
  // running limit does not differ from what a restart would load. Without a defaults store, only
  // the running service changes.
  if (c_.defaults && !settings::UserSettings::indexingWorkers.write(c_.defaults, std::clamp(static_cast<double>(n), 1.0, 3.0))) {
    return false;
  }
  c_.indexing->setMaxWorkers(n);
  return true;
}

// Reads the saved setting and not the service's running limit.
int IndexingSettingsModel::workers() const {
  return static_cast<int>(settings::sanitizeIndexingWorkers(settings::UserSettings::indexingWorkers.value(c_.defaults)));
}

void IndexingSettingsModel::pause() { c_.indexing->pause(); }
void IndexingSettingsModel::resume() { c_.indexing->resume(); }
bool IndexingSettingsModel::isPaused() const { return c_.indexing->isPaused(); }

bool IndexingSettingsModel::setAutoBuild(bool on) { return settings::UserSettings::autoBuildOnAdd.write(c_.defaults, on); }
bool IndexingSettingsModel::autoBuild() const { return settings::UserSettings::autoBuildOnAdd.value(c_.defaults); }

// The flag stays set until the refresh after the deletion has ended, so the sizes are up to date
// when it clears. It also clears when a newer refresh overtook this one, because refreshInventory
// runs its callback in that case too. `done` comes after the flag and gets the result of the
// deletion.
void IndexingSettingsModel::reclaimOrphans(std::function<void(indexing::ReclaimResult)> done) {
  reclaiming.set(true);
  std::weak_ptr<IndexingSettingsModel> weak = weak_from_this();
  inventoryService_->reclaimOrphanIndexes([weak, done](indexing::ReclaimResult result) {
    const auto self = weak.lock();
    if (!self) return;
    l10n::indexingLog().notice("[refresh] reclaim orphans: deleted {} ({} bytes)", result.keys.size(), result.bytes);
    self->refreshInventory([weak, done, result] {
      if (const auto self = weak.lock()) self->reclaiming.set(false);
      if (done) done(result);
    });
  });
}

}  // namespace tarnwick::indexing_panel
