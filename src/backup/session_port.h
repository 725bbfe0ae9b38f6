// The backup's port over a live reader session: the session's settings store (the host's
// defaults), library manager, history service (through its look-up view model) and indexing
// service, with the session's pool for background work. Holds the session weakly: once it is
// gone, or its look-up has closed, the port is closed and a merge stops.
//
// Threading: UI executor only, like the session.
#pragma once

#include <memory>

#include "backup/reader_snapshot.h"
#include "session/reader_session.h"

namespace tarnwick::backup {

class SessionSnapshotPort final : public ReaderSnapshotPort {
 public:
  explicit SessionSnapshotPort(const std::shared_ptr<session::ReaderSession>& session);

  bool isClosed() const override;
  settings::SettingsStore* settingsStore() const override;
  std::vector<LiveDictionary> dictionaries() const override;
  std::vector<LiveGroup> groups() const override;
  void ensureStore(std::function<void()> done) override;
  void inBackground(std::function<void()> work, std::function<void()> then) override;
  void loadFiles(std::vector<std::filesystem::path> paths, std::function<void(std::vector<std::string>)> done) override;
  void applyLibrary(library::LibraryChanges changes, std::function<void(std::optional<std::string>)> done) override;
  void exportHistory(std::function<void(std::optional<std::vector<SettingsSnapshot::HistoryEntry>>)> done) override;
  void applyHistory(std::vector<SettingsSnapshot::HistoryEntry> entries, bool replace, std::string locale,
                    std::function<void(StageOutcome)> done) override;
  void settingsImported() override;

 private:
  std::weak_ptr<session::ReaderSession> session_;
  std::shared_ptr<settings::SettingsStore> defaults_;
};

}  // namespace tarnwick::backup
