// DictionaryReader: the one type through which an embedding application uses the reader. It
// keeps the host context and the reader coordinator; every operation is a thin composition over
// the coordinator, its lifecycle runtime and the current session. (The views, the menu commands
// and the backup participants come with the interface.)
//
// Which operations ensure a session, and which activate it:
//  - ensure and activate: activate(), lookUp(); on a failed reader this loads the failed session
//    again;
//  - neither: every other operation; availableDictionaryTitles() only reads the current state.
//
// Threading: every member on the UI executor. Copies share the coordinator.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/host_context.h"
#include "reader/reader_events.h"
#include "reader/reader_interop.h"
#include "runtime/channel.h"
#include "session/reader_coordinator.h"
#include "session/session_services.h"
#include "settings/settings_store.h"

namespace tarnwick::session {

enum class ReaderSearchMode { headword, fullText };
enum class ReaderColorScheme { system, light, dark };

// "headword", "fullText"; "system", "light", "dark". Any other text gives nothing.
std::string_view rawValue(ReaderSearchMode mode) noexcept;
std::string_view rawValue(ReaderColorScheme scheme) noexcept;
std::optional<ReaderSearchMode> searchModeFromRawValue(std::string_view text) noexcept;
std::optional<ReaderColorScheme> colorSchemeFromRawValue(std::string_view text) noexcept;

class DictionaryReader {
 public:
  // Keeps the context, makes the coordinator, migrates the legacy article background
  // (settings::UserSettings::migrateLegacyArticleBackground).
  DictionaryReader(reader::HostContext host, SessionServices services, ReaderCoordinator::Options options = {});

  const reader::HostContext& host() const { return host_; }
  // The coordinator: its published lifecycle state and phase may be watched.
  ReaderCoordinator& lifecycle() const { return *coordinator_; }
  const std::shared_ptr<ReaderCoordinator>& coordinator() const { return coordinator_; }

  void setIconStyle(ReaderIconStyle style);
  // Writes the scheme's raw value under UserSettings::hostColorScheme (never removes the key);
  // no scheme writes the empty text, so the reader imposes none. A failed write is reported.
  void setColorScheme(std::optional<ReaderColorScheme> scheme);

  // Writes of the reader's settings (settings::UserSettings) made for this reader report a
  // failure here: a diagnostic event (diagnosticEvents()) and a log line, never an exception.
  //   UserSettings::articleZoom.write(reader.host().defaults, zoom, reader.settingWriteReporter());
  settings::WriteFailureReporter settingWriteReporter() const { return coordinator_->settingWriteReporter(); }
  void setSelectionActions(reader::ReaderInterop::Actions actions);
  // The titles of every dictionary of the current session's manager, enabled or not, in library
  // order; empty when the lifecycle state carries no session. Never builds a session.
  std::vector<std::string> availableDictionaryTitles() const;

  void activate();
  void deactivate();
  // See ReaderCoordinator::deactivateAndWait: at most the coordinator's limit (10 s).
  void deactivateAndWait(std::function<void(bool stopped)> done);
  // Activates the reader, then hands the word to the session's view model (trimmed there; an
  // empty word changes nothing).
  void lookUp(const std::string& word, ReaderSearchMode mode);

  // A new subscription of the coordinator's hubs on every call.
  runtime::Channel<reader::ReaderDiagnosticEvent> diagnosticEvents() const;
  runtime::Channel<reader::ReaderActivity> activityEvents() const;

 private:
  reader::HostContext host_;
  std::shared_ptr<ReaderCoordinator> coordinator_;
};

}  // namespace tarnwick::session
