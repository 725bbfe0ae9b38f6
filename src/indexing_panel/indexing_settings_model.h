// IndexingSettingsModel: the Indexing pane's model over one reader session's index coordinator,
// indexing service, indexing policy and settings store.
//
// Cards. Three cards per loaded dictionary, in library order: Body (only when the format has a
// managed body index; otherwise a card that does not apply), Fuzzy, Full text. A card's state is,
// first rule first: building (building or queued), enabled / disabled (a usable file, by the
// dictionary's switch), failed (the last build failed), no file. Cards are published as one list
// of values, identified by "<DICTIONARY UUID>|<Body|Fuzzy|Full text>"; a state change is logged
// with "[card]".
//
// Refresh. The inventory of index files (sizes per dictionary) and the usability of every index
// are taken off the UI thread: the inventory scan and the usability checks run on the pool and
// their results come back to the UI executor. Every refresh carries a generation; a result older
// than one already applied is dropped, so a slow refresh never overwrites a newer one. The
// self-heal switches an index type off only when its switch is on, it is neither building nor
// queued, no file of it exists at all (the index is missing), and the check was not interrupted;
// a file that exists but cannot be checked or is stale keeps the switch (the card shows it has no
// usable file, and the user decides).
//
// Progress. A card's percent is the running job's fraction × 100 rounded half away from zero;
// a fraction that is not finite counts as 0 and one outside 0…1 is clamped, before it becomes an
// integer. The status section's rows show the fraction × 100 truncated, or no figure while the
// fraction is unknown.
//
// Sizes and paths. A card shows the sizes of its files from the last inventory, and the path of
// its index file only while that file has bytes on disk (a removed index shows neither); a
// dictionary's total is the sum of its files, whatever their type.
//
// Removal. Confirming a removal is one call of the policy, which cancels the unit's build
// (waiting or running) and deletes its files once no build writes them; the inventory is read
// again when the removal is over, so the card never keeps the sizes of files that are gone.
//
// Threading: UI executor only; the model is made by make() and held in a shared_ptr (its posted
// work holds it weakly).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dict/uuid.h"
#include "indexing/index_inventory.h"
#include "indexing/indexing_managing.h"
#include "indexing/indexing_service.h"
#include "l10n/placeholders.h"
#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "settings/settings_store.h"

namespace tarnwick::reader {
class IndexingPolicy;
class IndexingStatus;
}

namespace tarnwick::indexing_panel {

enum class IndexCardState { notApplicable, noFile, building, enabled, disabled, failed };
std::string_view rawValue(IndexCardState state) noexcept;

struct SubSize {
  std::optional<std::string> label;  // "trigram", "phonetic", or none
  std::int64_t bytes = 0;
  friend bool operator==(const SubSize&, const SubSize&) = default;
};

struct IndexCard {
  std::string id;  // "<UUID>|<raw type>"
  dict::Uuid dictID;
  std::string dictTitle;
  std::optional<library::IndexType> type;  // none: the format brings its own index
  std::string title;
  std::string symbol;
  std::string help;
  std::optional<std::string> path;
  IndexCardState state = IndexCardState::notApplicable;
  std::vector<SubSize> subSizes;
  int percent = 0;
  friend bool operator==(const IndexCard&, const IndexCard&) = default;
};

struct PendingRemoval {
  dict::Uuid id;
  dict::Uuid dictID;
  std::string dictTitle;
  library::IndexType type = library::IndexType::body;
  std::vector<std::string> sharerTitles;
  friend bool operator==(const PendingRemoval&, const PendingRemoval&) = default;
};

// fraction × 100 rounded half away from zero; not finite → 0; clamped to 0…100.
int percentOf(std::optional<double> fraction) noexcept;
// fraction × 100 truncated toward zero, clamped to 0…100; none for no or a non-finite fraction.
std::optional<int> truncatedPercentOf(std::optional<double> fraction) noexcept;

// One row of the status section: a dictionary being indexed, or waiting in the queue.
struct BuildRow {
  dict::Uuid id;
  std::string title;
  bool queued = false;
  std::optional<std::string> job;  // running: the type it builds, in the interface language
  std::optional<int> percent;      // running with a known fraction (truncatedPercentOf)
  friend bool operator==(const BuildRow&, const BuildRow&) = default;
};

// What the status section shows: the status line (none: idle, and no Pause or Resume is offered),
// whether the queue is paused (Resume) or not (Pause), and one row per running dictionary, then
// one per queued dictionary, each in library order.
struct IndexingStatusView {
  std::optional<std::string> summary;
  bool paused = false;
  std::vector<BuildRow> rows;
  friend bool operator==(const IndexingStatusView&, const IndexingStatusView&) = default;
};

class IndexingSettingsModel final : public std::enable_shared_from_this<IndexingSettingsModel> {
 public:
  struct Collaborators {
    std::shared_ptr<indexing::IndexingManaging> manager;
    std::shared_ptr<indexing::IndexingService> indexing;
    std::shared_ptr<reader::IndexingPolicy> policy;
    std::shared_ptr<reader::IndexingStatus> status;  // the session's snapshots (may be null)
    std::shared_ptr<settings::SettingsStore> defaults;
  };

  static std::shared_ptr<IndexingSettingsModel> make(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                                     Collaborators collaborators);
  ~IndexingSettingsModel();
  IndexingSettingsModel(const IndexingSettingsModel&) = delete;
  IndexingSettingsModel& operator=(const IndexingSettingsModel&) = delete;

  // Published (UI executor).
  runtime::Observable<std::vector<IndexCard>> cards;
  runtime::Observable<std::shared_ptr<const indexing::IndexInventory>> inventory;  // null before the first refresh
  runtime::Observable<std::optional<PendingRemoval>> pendingRemoval;
  runtime::Observable<bool> reclaiming{false};
  runtime::Observable<std::shared_ptr<const indexing::IndexingService::Snapshot>> snapshot{
      std::make_shared<const indexing::IndexingService::Snapshot>()};
  // Tells of every applied refresh (its generation), for views and tests.
  runtime::Observable<std::uint64_t> appliedGeneration{0};

  void setUiLocale(std::string locale);
  const std::string& uiLocale() const { return locale_; }
  // The snapshot rule: a snapshot in which a job ended refreshes, any other re-projects.
  void setSnapshot(indexing::IndexingService::Snapshot next);
  void projectCards();
  // Starts a refresh (a new generation); `done` on the UI executor once this refresh was applied
  // or dropped as stale.
  void refreshInventory(std::function<void()> done = {});
  std::uint64_t requestedGeneration() const { return requested_; }

  // Actions.
  void build(const dict::Uuid& id, library::IndexType type);
  void setEnabled(const dict::Uuid& id, library::IndexType type, bool on);
  void requestRemoval(const dict::Uuid& id, const std::string& title, library::IndexType type);
  void confirmRemoval(bool deleteShared);
  std::string removalMessage(const PendingRemoval& removal) const;
  std::string removalImplications(library::IndexType type) const;
  // The two settings: false when the store could not write the choice, which then changes
  // nothing (the pane shows the stored value again).
  bool setWorkers(int n);
  int workers() const;
  void pause();
  void resume();
  bool isPaused() const;
  bool setAutoBuild(bool on);
  bool autoBuild() const;
  void reclaimOrphans(std::function<void(indexing::ReclaimResult)> done = {});

  // The status section for the current snapshot, in the interface language.
  IndexingStatusView status() const;
  // The bytes of all of the dictionary's index files at the last refresh.
  std::int64_t totalBytes(const dict::Uuid& id) const;

  bool usable(const dict::Uuid& id, library::IndexType type) const;
  bool enabled(const dict::Uuid& id, library::IndexType type) const;

 private:
  IndexingSettingsModel(runtime::UiExecutor& ui, runtime::TaskPool& pool, Collaborators collaborators);
  std::string render(std::string_view key, std::vector<l10n::Argument> arguments = {}) const;
  std::string cardId(const dict::Uuid& id, library::IndexType type) const;
  int percent(const dict::Uuid& id, library::IndexType type) const;
  std::vector<SubSize> subSizes(const dict::Uuid& id, std::optional<library::IndexType> type) const;
  std::optional<std::string> indexPath(const dict::Uuid& id, library::IndexType type) const;
  bool busy(const dict::Uuid& id, library::IndexType type) const;
  std::string titleOf(const dict::Uuid& id) const;

  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  Collaborators c_;
  std::unique_ptr<indexing::IndexInventoryService> inventoryService_;
  std::string locale_;
  std::map<dict::Uuid, std::map<library::IndexFamily, std::int64_t>> sizesByDict_;
  std::map<dict::Uuid, std::set<library::IndexType>> usableByDict_;
  // Indexes not usable whose file is marked damaged (found so while loaded, or at the start).
  std::map<dict::Uuid, std::set<library::IndexType>> damagedByDict_;
  std::map<std::string, IndexCardState> lastStates_;
  std::uint64_t requested_ = 0;
  std::uint64_t applied_ = 0;
  int statusToken_ = -1;
};

}  // namespace tarnwick::indexing_panel
