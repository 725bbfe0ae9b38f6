/*
 * Turns reader events into short English lines and keeps the newest of them. An arriving event
 * posts a drain to the UI executor; the drain empties the stream through record, line and append.
 * Whether a stream is held marks the log as started, and both start and drain test it first.
 */
#include "diagnostics/diagnostics_log.h"

#include "base/overloaded.h"

#include "dict/dictionary_format.h"

namespace tarnwick::diagnostics {
namespace {

using base::Overloaded;

// Both parts may be string views, which std::string's operator+ does not accept before C++26.
std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out += b;
  return out;
}

}  // namespace

// self_ owns just a pointer to this object. Callbacks hold it weakly, so they can tell whether the
// log still exists without keeping it alive.
HostDiagnostics::HostDiagnostics(runtime::UiExecutor& ui) : ui_(ui), self_(std::make_shared<HostDiagnostics*>(this)) {}

HostDiagnostics::~HostDiagnostics() {
  // Released before the cancel, so a drain that is already posted, or is posted during the cancel,
  // finds nothing to lock.
  self_.reset();
  if (events_) events_->cancel();
}

void HostDiagnostics::start(runtime::Channel<reader::ReaderDiagnosticEvent> events) {
  if (events_) return;
  append(std::string(kSessionStartedLine));
  // Set before the callback is registered, because a drain that finds no stream returns without
  // reading.
  events_ = events;
  // Captures the executor's address rather than this, so the executor must outlive the callback.
  // The weak pointer is locked inside the posted task, on the executor where the log is also
  // destroyed.
  events.onArrival([weak = std::weak_ptr<HostDiagnostics*>(self_), ui = &ui_] {
    ui->post([weak] {
      if (auto log = weak.lock()) (*log)->drain();
    });
  });
}

// Takes all that is waiting, so one drain can serve several arrivals and the drains posted for the
// others find nothing.
void HostDiagnostics::drain() {
  if (!events_) return;
  try {
    while (auto event = events_->tryReceive()) record(*event);
  } catch (...) {
    // A stream finished with an error has nothing more to give.
  }
}

void HostDiagnostics::reset() {
  if (events_) events_->cancel();
  // A drain posted before the reset can still lock the log; the empty stream makes it return. A
  // later start is accepted again.
  events_.reset();
  entries_.clear();
}

void HostDiagnostics::record(const reader::ReaderDiagnosticEvent& event) { append(line(event)); }
void HostDiagnostics::record(const reader::ReaderActivity& activity) { append(line(activity)); }

void HostDiagnostics::append(std::string text) {
  // The 101st line pushes out the oldest, so the session's opening line is the first to go.
  entries_.push_back(std::move(text));
  while (entries_.size() > kDiagnosticLogLimit) entries_.pop_front();
}

std::string HostDiagnostics::line(const reader::ReaderActivity& activity) {
  using namespace reader::activity;
  // There is no catch-all case, so a new kind of activity does not compile until it is given a
  // line.
  return std::visit(
      Overloaded{
          [](const SearchCompleted& search) {
            return joined(joined("Search completed: ", reader::rawValue(search.mode)),
                          search.hasResults ? ", results" : ", no results");
          },
          [](const ArticleViewed& article) { return joined("Article displayed: ", dict::rawValue(article.format)); },
          [](const StartupFailed& failed) { return joined("Reader startup failed: ", reader::rawValue(failed.failure)); },
          [](const StartupReady&) { return std::string("Reader ready"); },
      },
      activity);
}

std::string HostDiagnostics::line(const reader::ReaderDiagnosticEvent& event) {
  using namespace reader::diagnostic;
  return std::visit(
      Overloaded{
          [](const Activity& activity) { return line(activity.activity); },
          [](const Lifecycle& lifecycle) { return joined("Reader lifecycle: ", reader::rawValue(lifecycle.phase)); },
          [](const Operation& operation) {
            const auto stage = library::rawValue(operation.event.stage());
            // The index type decides the wording: with one the line names the type and the stage,
            // without one it reads as dictionary loading.
            if (const auto type = operation.event.indexType()) {
              return joined(joined(joined("Indexing ", library::rawValue(*type)), ": "), stage);
            }
            return joined("Dictionary loading: ", stage);
          },
          [](const AudioFailed& audio) { return joined("Audio failed: ", reader::rawValue(audio.failure)); },
          // Two events of this reader beyond the four cases of the report's table; the setting's
          // key and the store's name are the program's own words.
          [](const SettingWriteFailed& failed) { return joined("Setting not saved: ", failed.key); },
          [](const DamagedStoreSetAside& store) { return joined("Damaged store set aside: ", reader::rawValue(store.store)); },
      },
      event);
}

}  // namespace tarnwick::diagnostics
