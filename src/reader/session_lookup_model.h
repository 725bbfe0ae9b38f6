// What the reader session, its coordinator and the facade need of a session's look-up view
// model. The look-up view model (src/lookup) implements it; the session builds it through a
// factory given by the composition root, so the session layer does not depend on the look-up
// engine's internals and its tests can use a stand-in. Everything runs on the UI executor.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/host_context.h"
#include "reader/reader_events.h"

namespace tarnwick::manager {
class DictionaryManager;
}

namespace tarnwick::reader {

// The start-up state of a view model: idle until launched, loading while its start-up job runs
// (opening the history and registry databases and restoring the library), then ready or
// failed with a message; closed after cancelInFlightWork().
struct LookupStartupState {
  enum class Kind { idle, loading, ready, failed, closed };
  Kind kind = Kind::idle;
  std::string message;  // the failure's message; empty otherwise
  friend bool operator==(const LookupStartupState&, const LookupStartupState&) = default;
};

class SessionLookupModel {
 public:
  virtual ~SessionLookupModel() = default;

  // Starts the start-up job unless it runs, is done, or the model is closed.
  virtual void launch() = 0;
  // Closes the look-up and work machines, reports `closed`, closes the dictionary manager (and
  // its index coordinator), stops history and suggestion work. Idempotent.
  virtual void cancelInFlightWork() = 0;
  // The library changed: re-read dictionaries and groups, then replay or refresh.
  virtual void dictionariesChanged() = 0;
  // The index builds that ran (at the start, after an add) have all ended: a search shown or
  // running meanwhile was answered without them, so it is looked up again.
  virtual void indexBuildsEnded() = 0;
  // A look-up asked for from outside the reader window (trimmed; empty text does nothing).
  virtual void externalLookup(const std::string& text, SearchMode mode) = 0;
  // The position of the selected result among those shown.
  virtual std::optional<int> currentSelectedEntryIndex() const = 0;
  // The final write of the selected position into the current history item.
  virtual void flushHistory(std::optional<int> selectedEntryIndex) = 0;
  // Whether the look-up machine has been closed.
  virtual bool isLookupClosed() const = 0;
  virtual LookupStartupState startupState() const = 0;

  // Hooks, each called on the UI executor; setting one replaces the previous.
  virtual void setOnStartupChange(std::function<void(const LookupStartupState&)> hook) = 0;
  virtual void setOnActivity(std::function<void(const ReaderActivity&)> hook) = 0;
  virtual void setOnDiagnostic(std::function<void(const ReaderDiagnosticEvent&)> hook) = 0;
};

// Builds a session's view model over the host context, the session's dictionary manager and the
// files picked in advance (empty for a reader session). Nothing runs until launch().
using SessionLookupModelFactory = std::function<std::shared_ptr<SessionLookupModel>(
    const HostContext& host, std::shared_ptr<manager::DictionaryManager> manager,
    std::vector<std::filesystem::path> prepickedPaths)>;

}  // namespace tarnwick::reader
