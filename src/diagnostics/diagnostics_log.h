// HostDiagnostics: the in-memory log behind the diagnostic report — at most the newest 100
// one-line English texts, one when the log starts ("Diagnostic session started") and one for each
// event of the reader's diagnostic stream. The events carry no search text, title, path or
// article content (reader_events.h), so neither do the lines; no line has a time or a number.
// Nothing is written to disk; a new process starts empty.
//
// start(events): once; a later call adds nothing and never reads its stream. The stream is read
// on the UI executor as values arrive. reset() (at quit) cancels the stream, then the log is idle
// and empty. line(event) is the line of one event (the table in diagnostics_log.cpp).
//
// Threading: the log lives on the UI executor; every member runs there. The stream's arrival
// callback only posts to the executor, and a posted drain finds the log gone after destruction.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/reader_events.h"
#include "runtime/channel.h"
#include "runtime/ui_executor.h"

namespace tarnwick::diagnostics {

inline constexpr std::size_t kDiagnosticLogLimit = 100;
inline constexpr std::string_view kSessionStartedLine = "Diagnostic session started";

class HostDiagnostics {
 public:
  explicit HostDiagnostics(runtime::UiExecutor& ui);
  ~HostDiagnostics();
  HostDiagnostics(const HostDiagnostics&) = delete;
  HostDiagnostics& operator=(const HostDiagnostics&) = delete;

  void start(runtime::Channel<reader::ReaderDiagnosticEvent> events);
  void record(const reader::ReaderDiagnosticEvent& event);
  void record(const reader::ReaderActivity& activity);
  void reset();

  std::vector<std::string> entries() const { return {entries_.begin(), entries_.end()}; }
  bool isObserving() const { return events_.has_value(); }

  static std::string line(const reader::ReaderDiagnosticEvent& event);
  static std::string line(const reader::ReaderActivity& activity);

 private:
  void append(std::string line);
  void drain();

  runtime::UiExecutor& ui_;
  std::deque<std::string> entries_;
  std::optional<runtime::Channel<reader::ReaderDiagnosticEvent>> events_;
  std::shared_ptr<HostDiagnostics*> self_;
};

}  // namespace tarnwick::diagnostics
