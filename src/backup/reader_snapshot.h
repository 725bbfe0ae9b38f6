// Capturing the live reader into a SettingsSnapshot and merging one back, and the reader's
// backup contributor ("dictionaryReader").
//
// Both run over ReaderSnapshotPort, the few operations of the reader they need (the settings
// store, the library manager, the history service); SessionSnapshotPort (session_port.h) is the
// port over a live ReaderSession, tests use a stand-in.
//
// Merge (import): settings written through UserSettings::importSettings (untrusted values
// refused there); dictionaries missing from the library loaded, then the file's enabled
// switches and order applied to the dictionaries it names; groups created or refilled by name;
// history appended or replaced. Nothing is ever removed. Dictionaries are matched by their
// standardized path ("." and ".." resolved lexically, links not resolved).
//
// The UI executor only takes snapshots of the library and hands work on: checking the files,
// matching paths and names run on the pool (port.inBackground); the switches, the order and the
// groups reach the registry as one batch written off the UI executor (port.applyLibrary), the
// history in one transaction too (port.applyHistory). A store whose write fails is left as it
// was, and the summary ends "Import failed: …" (the later stages are not applied).
//
// Departures from a plain merge, each a fault mended:
//   - A path is loaded only when it is absolute and names a regular file or a dictionary bundle
//     folder (stat, so a FIFO, device or socket is never opened); any other record counts as a
//     skipped missing file. Paths, group names and queries over their caps are skipped.
//   - Repeated paths in the order or a group keep their first place.
//   - Capture leaves "history" out when the history cannot be read (an empty list would wipe the
//     history on a later replace), and a replace with no usable entry is refused.
//   - An imported worker count reaches the running indexing service.
//   - A section holding more groups, members in one group or history entries than
//     import_limits.h allows is refused whole when it is decoded (OverLimit), before any merge.
//
// Threading: every call on the UI executor; continuations are called there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backup/reader_section.h"
#include "backup/snapshot_aggregator.h"
#include "dict/uuid.h"
#include "l10n/placeholders.h"
#include "library/library_changes.h"
#include "settings/settings_store.h"

namespace tarnwick::backup {

struct LiveDictionary {
  dict::Uuid id;
  std::optional<std::filesystem::path> path;
  std::string format;
  bool enabled = true;
  bool indexingEnabled = false;
};
struct LiveGroup {
  dict::Uuid id;
  std::string name;
  std::vector<dict::Uuid> memberIDs;
};

// What a store made of one stage of the merge: its summary part when applied, the reason when
// its write failed (the store left as it was), neither when the stage was not applied.
struct StageOutcome {
  std::optional<std::string> part;
  std::optional<std::string> failure;
};

class ReaderSnapshotPort {
 public:
  virtual ~ReaderSnapshotPort() = default;
  // The session is gone: a merge stops with "Import cancelled.".
  virtual bool isClosed() const = 0;
  virtual settings::SettingsStore* settingsStore() const = 0;
  virtual std::vector<LiveDictionary> dictionaries() const = 0;
  virtual std::vector<LiveGroup> groups() const = 0;
  virtual void ensureStore(std::function<void()> done) = 0;
  // Runs `work` (which touches nothing of the reader) on the pool, then `then` on the UI
  // executor; once the reader is gone, `then` alone.
  virtual void inBackground(std::function<void()> work, std::function<void()> then) = 0;
  // One failure line per file that could not be added.
  virtual void loadFiles(std::vector<std::filesystem::path> paths, std::function<void(std::vector<std::string>)> done) = 0;
  // Makes the changes with one registry write off the UI executor, then in the library; `done`
  // gets nothing when made, else the reason (nothing changed).
  virtual void applyLibrary(library::LibraryChanges changes, std::function<void(std::optional<std::string>)> done) = 0;
  // Every stored record oldest first; nothing when the history cannot be read.
  virtual void exportHistory(std::function<void(std::optional<std::vector<SettingsSnapshot::HistoryEntry>>)> done) = 0;
  virtual void applyHistory(std::vector<SettingsSnapshot::HistoryEntry> entries, bool replace, std::string locale,
                            std::function<void(StageOutcome)> done) = 0;
  // The settings were imported: the running parts follow them (the indexing worker count).
  virtual void settingsImported() = 0;
};

// The standardized form of a path: "." and ".." resolved lexically, no trailing separator.
std::string standardizedPath(std::string_view path);
// Absolute, and a regular file or a bundle folder (checked with stat, never opened).
bool isLoadablePath(std::string_view path);

// The four categories of the live reader chosen.
void captureSnapshot(ReaderSnapshotPort& port, const std::set<SnapshotCategory>& categories,
                     std::function<void(SettingsSnapshot)> done);
// Merges and gives the summary line in `locale`.
void mergeSnapshot(std::shared_ptr<ReaderSnapshotPort> port, std::shared_ptr<const SettingsSnapshot> snapshot,
                   const std::set<SnapshotCategory>& categories, bool replaceHistory, std::string locale,
                   std::function<void(std::string)> done);

// Renders a text of the backup in a locale (the settings module's tables).
std::string renderText(std::string_view key, std::vector<l10n::Argument> arguments, const std::string& locale);
// "Nothing imported." in a locale; the aggregator's localiser.
std::string nothingImported(const std::string& locale);

class ReaderSnapshotContributor final : public SnapshotContributor {
 public:
  static constexpr std::string_view kKey = "dictionaryReader";
  explicit ReaderSnapshotContributor(std::shared_ptr<ReaderSnapshotPort> port) : port_(std::move(port)) {}

  std::string snapshotKey() const override { return std::string(kKey); }
  std::string displayName(const std::string& locale) const override;
  std::vector<CategoryDescriptor> categories(const std::string& locale) const override;
  void exportSection(const std::set<std::string>& categories, std::function<void(std::string)> done) override;
  SectionRead decodeSection(const nlohmann::json& section) const override;
  // Decodes the section as the file is parsed: the groups' member paths never become a document.
  std::unique_ptr<SectionDecoder> sectionDecoder() const override;
  void importSection(std::shared_ptr<const DecodedSection> section, const std::set<std::string>& categories,
                     const ImportOptions& options, std::function<void(std::string)> done) override;

 private:
  std::shared_ptr<ReaderSnapshotPort> port_;
};

// The snapshot of a section the reader's contributor decoded; null for another contributor's.
const SettingsSnapshot* readerSnapshotOf(const DecodedSection& section);

// The aggregator of the Backup pane: the reader's contributor alone.
SnapshotAggregator makeReaderAggregator(std::string generator, std::shared_ptr<ReaderSnapshotPort> port);

}  // namespace tarnwick::backup
