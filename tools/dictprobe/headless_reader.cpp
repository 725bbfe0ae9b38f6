#include "headless_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/memory_budget.h"
#include "base/resolved_folder.h"
#include "dict/readable_text.h"
#include "dict/dictionary_format.h"
#include "indexing/index_coordinator.h"
#include "library/library_model.h"
#include "library/product_folder.h"
#include "library/stored_time.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "markup_name.h"
#include "readers.h"
#include "reader/host_context.h"
#include "reader/reader_settings.h"
#include "runtime/event_loop_executor.h"
#include "runtime/log.h"
#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "session/reader_composition.h"
#include "session/reader_facade.h"
#include "settings/user_settings.h"
#include "shell/storage_context.h"
#include "text/decode.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::tools {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
using library::IndexType;
using namespace std::chrono_literals;

constexpr std::string_view kLibraryUsage =
    "usage: dictprobe library --data DIR add FILE... | remove ID | list | index [--workers N] | lookup [--text] WORD | "
    "suggest TEXT | search QUERY | link [--menu] DICTIONARY-ID WORD | history | groups | "
    "group create NAME ID... | group select ID|all";

// How long a step may take before the command gives up (a safety net, not a figure to meet).
constexpr Clock::duration kStartLimit = 10min;
constexpr Clock::duration kStepLimit = 5min;
constexpr Clock::duration kIndexLimit = 24h;

struct LibraryUsageError : std::runtime_error {
  LibraryUsageError() : std::runtime_error(std::string(kLibraryUsage)) {}
};

// Text that is not valid UTF-8 is printed with replacement characters, never refused.
void printLine(const json& line) {
  std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string idText(const dict::Uuid& id) { return library::upperCaseText(id); }

dict::Uuid parseID(const std::string& text) {
  const auto id = dict::Uuid::parse(lowerCase(text));
  if (!id) throw std::runtime_error("not a dictionary identifier: " + text);
  return *id;
}

std::string indexName(IndexType type) {
  switch (type) {
    case IndexType::body: return "body";
    case IndexType::fuzzy: return "fuzzy";
    case IndexType::fullText: return "fulltext";
  }
  return "body";
}

// One reader on the storage folder, driven by the main thread.
class HeadlessReader {
 public:
  // `workers`, when given, is stored as the indexing worker count before the session reads it.
  explicit HeadlessReader(const fs::path& data, std::optional<int> workers = std::nullopt) {
    std::error_code error;
    const fs::path container = data / std::string(shell::kDataLibraryFolder);
    fs::create_directories(container, error);
    if (error) throw std::runtime_error("cannot make the storage folder " + container.string() + ": " + error.message());
    fs::create_directories(data / std::string(shell::kDataSettingsFolder), error);
    // Taken before anything opens a store: a folder another process holds is refused at once.
    lock_ = library::ProductFolderLock::acquire(container);
    // The layout the program's --data DIR uses too, so both open the same library.
    host_ = shell::dataFolderContext("dictprobe", data);
    if (!host_.defaults || !host_.containerURL) throw std::runtime_error("cannot open the settings under " + data.string());
    // Builds are the index command's work: adding a file never starts one that the end of the
    // process would only cancel. The user's own "Auto-build" setting, which the window reads
    // from the same folder, is left as it is.
    host_.autoBuildsOnAdd = false;
    if (workers) settings::UserSettings::indexingWorkers.write(host_.defaults, *workers);
    const unsigned cores = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    pool_ = std::make_unique<runtime::TaskPool>(cores);
    reader_.emplace(host_, session::makeReaderServices(ui_, *pool_));
  }

  ~HeadlessReader() { close(); }
  HeadlessReader(const HeadlessReader&) = delete;
  HeadlessReader& operator=(const HeadlessReader&) = delete;

  // Activates the reader and waits for its start-up (restore, history, the registry). A word,
  // when given, is handed over as the window hands the word it was started with: the reader looks
  // it up as soon as its dictionaries are back, in place of the last query the history restores.
  void start(const std::optional<std::string>& word = std::nullopt) {
    reader_->activate();
    if (word) reader_->lookUp(*word, session::ReaderSearchMode::headword);
    const bool settled = run([&] {
      const auto kind = reader_->lifecycle().phase().kind;
      return kind == session::ReaderPhase::Kind::active || kind == session::ReaderPhase::Kind::failed;
    }, kStartLimit);
    const auto phase = reader_->lifecycle().phase();
    if (!settled) throw std::runtime_error("the reader did not start in time");
    if (phase.kind == session::ReaderPhase::Kind::failed) throw std::runtime_error(phase.message);
    session_ = reader_->lifecycle().currentSession();
    vm_ = session::lookupViewModelOf(session_);
    if (!session_ || !vm_) throw std::runtime_error("the reader has no session");
  }

  // Deactivates (bounded by the coordinator's limit), then lets everything go on this thread.
  void close() {
    if (!reader_) return;
    vm_.reset();
    session_.reset();
    std::optional<bool> stopped;
    reader_->deactivateAndWait([&](bool finished) { stopped = finished; });
    run([&] { return stopped.has_value(); }, 30s);
    if (stopped == false) std::cerr << "dictprobe: the reader did not stop in time\n";
    reader_.reset();
    ui_.runReady();
    pool_.reset();  // joins its threads; what they posted runs next
    ui_.runReady();
    ui_.stop();
  }

  bool run(const std::function<bool()>& done, Clock::duration limit) { return ui_.runUntil(done, limit); }

  lookup::LookupViewModel& vm() { return *vm_; }
  session::ReaderSession& session() { return *session_; }
  manager::DictionaryManager& manager() { return *session_->manager(); }
  indexing::IndexingManaging& index() { return *session_->index(); }
  indexing::IndexingService& indexing() { return *session_->indexing(); }
  std::shared_ptr<indexing::IndexCoordinator> coordinator() {
    return std::dynamic_pointer_cast<indexing::IndexCoordinator>(session_->index());
  }
  runtime::TaskPool& pool() { return *pool_; }

  // Runs `work` on the pool and waits for it on the loop.
  template <class T>
  T onPool(std::function<T()> work) {
    std::optional<T> answer;
    std::exception_ptr failure;
    pool_->submit(runtime::TaskPriority::utility, [&, work = std::move(work)](std::stop_token) {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value = work();
      } catch (...) {
        error = std::current_exception();
      }
      ui_.post([&, value = std::move(value), error]() mutable {
        answer = std::move(value);
        failure = error;
        if (!answer && !failure) failure = std::make_exception_ptr(std::runtime_error("no answer"));
      });
    });
    run([&] { return answer.has_value() || failure != nullptr; }, kStepLimit);
    if (failure) std::rethrow_exception(failure);
    if (!answer) throw std::runtime_error("a step did not finish in time");
    return std::move(*answer);
  }

 private:
  // Declared first: destroyed last, after everything that posts to it.
  runtime::EventLoopExecutor ui_;
  std::unique_ptr<runtime::TaskPool> pool_;
  std::shared_ptr<library::ProductFolderLock> lock_;
  reader::HostContext host_;
  std::optional<session::DictionaryReader> reader_;
  std::shared_ptr<session::ReaderSession> session_;
  std::shared_ptr<lookup::LookupViewModel> vm_;
};

// ---- what the commands print --------------------------------------------------------------

json indexStates(HeadlessReader& r, const library::ManagedDictionary& d) {
  const auto failed = r.indexing().failed();
  const auto failures = failed.find(d.id());
  json out = json::object();
  for (IndexType type : library::kAllIndexTypes) {
    const bool enabled = type == IndexType::body       ? d.indexingEnabled
                         : type == IndexType::fuzzy    ? d.fuzzyEnabled
                                                       : d.fullTextEnabled;
    json state = {{"enabled", enabled}, {"usable", r.index().isIndexUsable(type, d.id())}};
    if (failures != failed.end() && failures->second.contains(type)) {
      state["failed"] = true;
      if (auto reason = r.indexing().failureReason(d.id(), type)) state["reason"] = *reason;
    }
    out[indexName(type)] = std::move(state);
  }
  out["index_backed"] = d.isIndexBacked();
  return out;
}

json dictionaryLine(HeadlessReader& r, const library::ManagedDictionary& d) {
  return {{"id", idText(d.id())},
          {"title", d.title()},
          {"format", dict::rawValue(d.format())},
          {"path", d.sourceURL() ? d.sourceURL()->string() : std::string()},
          {"enabled", d.enabled},
          {"available", true},
          {"headwords", d.entryCount()},
          {"indexes", indexStates(r, d)}};
}

json noteOf(const lookup::SearchNote& note) {
  return std::visit(
      [](const auto& n) -> json {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, lookup::note::Sources>) {
          return {{"kind", "sources"}, {"count", n.count}};
        } else if constexpr (std::is_same_v<N, lookup::note::Suffix>) {
          return {{"kind", "suffix"}, {"text", n.text}};
        } else if constexpr (std::is_same_v<N, lookup::note::LinkNotFound>) {
          return {{"kind", "link not found"}, {"word", n.word}};
        } else if constexpr (std::is_same_v<N, lookup::note::Searching>) {
          return {{"kind", "searching"}};
        } else {
          return {{"kind", "plain"}};
        }
      },
      note);
}

json entryLine(const dict::DictionaryEntry& e) {
  return {{"dictionary", e.sourceTitle},
          {"dictionary_id", e.sourceID ? json(idText(*e.sourceID)) : json(nullptr)},
          {"headwords", e.headwords},
          {"markup", markupName(e.markup.kind())},
          {"text", e.markup.plainText()}};
}

std::string stateName(const lookup::LookupState& state) {
  if (std::holds_alternative<lookup::Searching>(state)) return "searching";
  if (std::holds_alternative<lookup::Failed>(state)) return "failed";
  if (std::holds_alternative<lookup::Bootstrapping>(state)) return "bootstrapping";
  return "ready";
}

// The shown results: the query, how they were found, the note and every entry.
json shownLine(HeadlessReader& r, std::string_view request) {
  const auto state = r.vm().published().searchState.get();
  json out = {{"request", request}, {"state", stateName(r.vm().published().state.get())}};
  const auto* shown = std::get_if<lookup::SearchShown>(&state);
  if (!shown) {
    out["query"] = nullptr;
    out["entries"] = json::array();
    return out;
  }
  out["query"] = shown->query;
  // Whether an entry carries the query itself, or the road's fallbacks (base forms, near words)
  // answered.
  const std::string folded = text::fold(shown->query);
  bool exact = false;
  json entries = json::array();
  for (const auto& e : shown->results) {
    for (const auto& h : e.headwords) exact = exact || text::fold(h) == folded;
    entries.push_back(entryLine(e));
  }
  out["match"] = shown->results.empty() ? json(nullptr) : json(exact ? "exact" : "fallback");
  out["note"] = noteOf(shown->note);
  // A list of the best hits only (full text): how many of how many.
  if (const auto& cut = shown->results.cut()) out["cut"] = {{"shown", cut->shown}, {"total", cut->total}};
  out["entries"] = std::move(entries);
  if (const auto error = r.vm().published().loadError.get()) out["error"] = *error;
  return out;
}

// The answer to a query of nothing but spaces: no entries.
json nothingAsked(std::string_view request) {
  return {{"request", request}, {"state", "ready"}, {"query", ""}, {"match", nullptr}, {"entries", json::array()}};
}

// Waits until the look-up request the last call started (if any) has ended.
bool settleLookup(HeadlessReader& r) {
  return r.run([&] { return !std::holds_alternative<lookup::LookupRequestMachine::Running>(r.vm().lookupRequestState()); },
               kStepLimit);
}

// ---- the commands -------------------------------------------------------------------------

// What the loaded dictionaries keep against the library's memory budget, in bytes.
json memoryBudgetLine() {
  const base::MemoryBudgetLimits limits = base::memoryBudgetLimits();
  return {{"held", base::memoryBudgetHeld()}, {"total", limits.total}, {"share", limits.share}};
}

int add(HeadlessReader& r, const std::vector<std::string>& files) {
  if (files.empty()) throw LibraryUsageError();
  std::vector<fs::path> paths;
  for (const auto& f : files) paths.push_back(manager::standardized(f));
  const std::size_t before = r.manager().dictionaries().size();
  r.vm().addFiles(paths);
  const bool done = r.run([&] {
    const auto text = r.vm().published().scanResult.get();
    return text && !text->ends_with("\u2026");  // "Adding 1/3…" while it runs
  }, kStartLimit);
  if (!done) throw std::runtime_error("adding did not finish in time");
  json added = json::array();
  const auto& all = r.manager().dictionaries();
  for (std::size_t i = before; i < all.size(); ++i) added.push_back(dictionaryLine(r, all[i]));
  printLine({{"summary", *r.vm().published().scanResult.get()}, {"added", std::move(added)}, {"memory_budget", memoryBudgetLine()}});

  // Each file that did not make it: loaded once more on its own, for the reader's own message.
  std::set<std::string> loaded;
  for (const auto& d : r.manager().dictionaries()) {
    if (d.sourceURL()) loaded.insert(manager::standardized(*d.sourceURL()).string());
  }
  int status = 0;
  for (const auto& path : paths) {
    if (loaded.contains(path.string())) continue;
    std::error_code error;
    std::string message;
    if (!fs::exists(path, error)) {
      message = path.filename().string() + ": no such file";
    } else {
      r.vm().openFile(path);
      r.run([&] { return r.vm().published().loadError.get().has_value(); }, kStepLimit);
      message = r.vm().published().loadError.get().value_or(path.filename().string() + ": could not be loaded");
    }
    printLine({{"file", path.string()}, {"error", message}});
    status = 1;
  }
  return status;
}

int remove(HeadlessReader& r, const std::vector<std::string>& args) {
  if (args.size() != 1) throw LibraryUsageError();
  const dict::Uuid id = parseID(args[0]);
  const auto* d = r.manager().find(id);
  const auto unavailable = r.manager().unavailableRegistrations();
  const bool registered = d != nullptr || std::any_of(unavailable.begin(), unavailable.end(), [&](const auto& record) {
                            return dict::Uuid::parse(lowerCase(record.id)) == id;
                          });
  if (!registered) throw std::runtime_error("no dictionary " + idText(id) + " in the library");
  std::optional<fs::path> folder;
  bool shared = false;
  if (d != nullptr) {
    folder = r.index().indexStorage().directoryURLForKey(r.index().indexKey(id));
    shared = !r.index().indexSharers(id).empty();
  }
  const std::string title = d ? d->title() : std::string();
  r.vm().removeDictionaries({id});
  // The deletion is a mutation of the index coordinator: wait for it before closing.
  const auto coordinator = r.coordinator();
  bool deleted = true;
  if (folder && !shared) {
    deleted = r.run([&] {
      std::error_code error;
      return !fs::exists(*folder, error) && (!coordinator || coordinator->activeMutationCount() == 0);
    }, kStepLimit);
  }
  printLine({{"removed", idText(id)},
             {"title", title},
             {"index_folder", folder ? json(folder->string()) : json(nullptr)},
             {"indexes_deleted", deleted && !shared},
             {"dictionaries", r.manager().dictionaries().size()}});
  return deleted ? 0 : 1;
}

int list(HeadlessReader& r) {
  // The registry's order; a registered file that did not load is listed as unavailable.
  auto store = r.manager().store();
  if (!store) throw std::runtime_error("no dictionary registry");
  const auto records = r.onPool<std::vector<library::RegisteredDictionaryRecord>>([store] { return store->registered(); });
  for (const auto& record : records) {
    const auto id = dict::Uuid::parse(lowerCase(record.id));
    const auto* d = id ? r.manager().find(*id) : nullptr;
    if (d) {
      printLine(dictionaryLine(r, *d));
      continue;
    }
    const auto failure = r.manager().loadFailureReason(record.id);
    printLine({{"id", record.id},
               {"title", record.title ? json(*record.title) : json(nullptr)},
               {"format", record.format},
               {"path", record.mainPath},
               {"enabled", record.enabled},
               {"available", false},
               {"reason", failure ? failure->line : ""},
               {"reason_kind", failure ? std::string(manager::unavailableKindName(failure->kind)) : ""},
               {"reason_budget", !failure || !failure->budget                             ? json(nullptr)
                                 : *failure->budget == base::BudgetMeasure::entries ? json("entries")
                                                                                    : json("memory")}});
  }
  return 0;
}

// The terminal's progress bar, redrawn in place.
void drawBar(double fraction, const std::string& line) {
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kWidth);
  std::cerr << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
            << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] "
            << static_cast<int>(fraction * 100) << "% " << line << "\x1b[K" << std::flush;
}

int index(HeadlessReader& r) {
  auto& service = r.indexing();
  auto& managing = r.index();
  std::set<dict::Uuid> adopt;
  json queued = json::array();
  for (const auto& d : managing.dictionaries()) {
    const dict::Uuid id = d.id();
    std::vector<std::string> types;
    if (d.bodyEnabled && d.canBuildIndex() && (!d.indexingEnabled || !managing.isIndexUsable(IndexType::body, id))) {
      service.enqueue(id, IndexType::body);
      adopt.insert(id);
      types.push_back("body");
    }
    managing.enableIndex(IndexType::fuzzy, id);
    managing.enableIndex(IndexType::fullText, id);
    if (managing.needsFuzzyIndex(id)) {
      service.enqueue(id, IndexType::fuzzy);
      types.push_back("fuzzy");
    }
    if (managing.needsFullTextIndex(id)) {
      service.enqueue(id, IndexType::fullText);
      types.push_back("fulltext");
    }
    if (!types.empty()) queued.push_back({{"id", idText(id)}, {"title", d.title()}, {"types", types}});
  }
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  std::optional<std::string> lastLine;
  // A body index is switched on as soon as its build has ended, as the reader's indexing policy
  // does: the coordinator reloads the dictionary from it, so its parse is let go while the other
  // builds run.
  // The check opens the index file, so it runs at most twice a second.
  std::set<dict::Uuid> pendingAdopt = adopt;
  std::optional<Clock::time_point> lastAdoptCheck;
  auto adoptFinished = [&] {
    const auto now = Clock::now();
    if (lastAdoptCheck && now - *lastAdoptCheck < 500ms) return;
    lastAdoptCheck = now;
    for (auto it = pendingAdopt.begin(); it != pendingAdopt.end();) {
      const bool ready = !service.isQueued(*it, IndexType::body) && !service.isBuilding(*it, IndexType::body) &&
                         managing.isIndexUsable(IndexType::body, *it);
      if (!ready) {
        ++it;
        continue;
      }
      managing.enableIndex(IndexType::body, *it);
      it = pendingAdopt.erase(it);
    }
  };
  const bool idle = r.run([&] {
    adoptFinished();
    const auto line = service.summary();
    if (terminal) {
      const auto jobs = service.jobs();
      double sum = 0;
      for (const auto& [id, job] : jobs) sum += job.fraction.value_or(0);
      if (line) drawBar(jobs.empty() ? 0 : sum / static_cast<double>(jobs.size()), *line);
    } else if (line && line != lastLine) {
      std::cerr << *line << '\n';
    }
    lastLine = line;
    return service.active().empty() && service.queued().empty();
  }, kIndexLimit);
  if (terminal && lastLine) std::cerr << '\n';
  if (!idle) throw std::runtime_error("indexing did not finish in time");

  // Body indexes that were built are switched on; the coordinator reloads the dictionary from it.
  const auto coordinator = r.coordinator();
  lastAdoptCheck.reset();
  adoptFinished();
  r.run([&] {
    for (const auto& id : adopt) {
      const auto* d = r.manager().find(id);
      if (d && d->indexingEnabled && managing.isIndexUsable(IndexType::body, id) && !d->isIndexBacked()) return false;
    }
    return !coordinator || coordinator->activeMutationCount() == 0;
  }, kStepLimit);

  int status = 0;
  const auto failed = service.failed();
  for (const auto& d : r.manager().dictionaries()) {
    json line = {{"id", idText(d.id())}, {"title", d.title()}, {"indexes", indexStates(r, d)}};
    if (failed.contains(d.id())) status = 1;
    printLine(line);
  }
  printLine({{"queued", std::move(queued)}, {"failed_dictionaries", failed.size()}, {"workers", service.maxWorkers()}});
  return status;
}

// The arguments of `lookup [--text] WORD`; nothing when they do not have that shape.
struct LookupArguments {
  bool asText = false;
  std::string word;
};
std::optional<LookupArguments> lookupArguments(const std::vector<std::string>& args) {
  const bool asText = !args.empty() && args[0] == "--text";
  if (args.size() != (asText ? 2u : 1u)) return std::nullopt;
  return LookupArguments{asText, args.back()};
}

// The word a `lookup` command hands to the reader as it starts, as the window started with a
// word does; nothing for any other command, or for a word the command will refuse or find empty.
std::optional<std::string> startWord(const std::string& command, const std::vector<std::string>& rest) {
  if (command != "lookup") return std::nullopt;
  const auto parsed = lookupArguments(rest);
  if (!parsed || text::checkUtf8(parsed->word) == text::Utf8Check::invalid) return std::nullopt;
  std::string trimmed(text::trim(parsed->word));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

int lookupCommand(HeadlessReader& r, const std::vector<std::string>& args) {
  const auto parsed = lookupArguments(args);
  if (!parsed) throw LibraryUsageError();
  const bool asText = parsed->asText;
  const std::string& word = requireUtf8Word(parsed->word);
  if (text::trim(word).empty()) {
    // The window ignores an empty field and keeps what it shows; asked on the command line,
    // nothing is the answer (never the restored results of the last look-up).
    if (asText) {
      std::cout << ": no entry\n";
    } else {
      printLine(nothingAsked("headword"));
    }
    return 0;
  }
  // Handed over at the start (startWord) unless no dictionary was there to take it.
  if (r.vm().pendingExternalLookup() || r.vm().published().searchQuery.get() != text::trim(word)) {
    r.vm().setSearchMode(reader::SearchMode::headword);
    r.vm().setSearchQuery(word);
    r.vm().submitSearch();
  }
  if (!settleLookup(r)) throw std::runtime_error("the look-up did not finish in time");
  if (!asText) {
    printLine(shownLine(r, "headword"));
    return 0;
  }
  const auto state = r.vm().published().searchState.get();
  const auto* shown = std::get_if<lookup::SearchShown>(&state);
  if (!shown || shown->results.empty()) {
    std::cout << word << ": no entry\n";
    return 0;
  }
  for (const auto& e : shown->results) {
    std::string heads;
    for (const std::string& h : e.headwords) heads += (heads.empty() ? "" : ", ") + h;
    std::cout << heads << "  (" << e.sourceTitle << ")\n" << dict::readableText(e.markup) << '\n';
  }
  return 0;
}

int suggest(HeadlessReader& r, const std::vector<std::string>& args) {
  if (args.size() != 1) throw LibraryUsageError();
  requireUtf8Word(args[0]);
  std::optional<std::vector<std::string>> heard;
  auto subscription = r.vm().suggestionService().updates().listen(
      [&](const std::vector<std::string>& list) { heard = list; });
  r.vm().userTypedQuery(args[0]);
  if (!r.run([&] { return heard.has_value(); }, kStepLimit)) throw std::runtime_error("no suggestions in time");
  printLine({{"text", args[0]}, {"suggestions", *heard}});
  return 0;
}

int search(HeadlessReader& r, const std::vector<std::string>& args) {
  if (args.size() != 1) throw LibraryUsageError();
  requireUtf8Word(args[0]);
  if (text::trim(args[0]).empty()) {
    printLine(nothingAsked("fullText"));
    return 0;
  }
  if (!r.vm().hasActiveFullTextSource()) {
    throw std::runtime_error("no dictionary in the scope has a full-text index (run the index command)");
  }
  r.vm().setSearchMode(reader::SearchMode::fullText);
  r.vm().setSearchQuery(args[0]);
  r.vm().submitSearch();
  if (!settleLookup(r)) throw std::runtime_error("the search did not finish in time");
  json line = shownLine(r, "fullText");
  // The dictionaries whose full-text index could not be searched (not built to its end, or
  // damaged: the next index command builds it), as the window names them under its results, so
  // that a missing hit is never silent.
  // `searchedNothing`: no index could be searched, so the empty answer says nothing of the articles.
  json unsearched = json::array();
  bool searchedNothing = false;
  const auto state = r.vm().published().searchState.get();
  if (const auto* shown = std::get_if<lookup::SearchShown>(&state)) {
    for (const dict::Uuid& id : shown->results.unsearched()) {
      const auto* d = r.manager().find(id);
      unsearched.push_back({{"id", idText(id)}, {"title", d ? d->title() : std::string()}});
    }
    searchedNothing = shown->results.searchedNothing();
  }
  line["unsearched"] = std::move(unsearched);
  line["searchedNothing"] = searchedNothing;
  printLine(line);
  return 0;
}

json linkOptions(const lookup::LinkDisambiguation& menu) {
  json options = json::array();
  for (const auto& o : menu.options) {
    json option = {{"headword", o.headword},
                   {"dictionary", o.sourceTitle},
                   {"dictionary_id", o.sourceID ? json(idText(*o.sourceID)) : json(nullptr)}};
    if (o.preview) option["preview"] = o.preview->definition;
    options.push_back(std::move(option));
  }
  const bool meanings = std::holds_alternative<lookup::LinkDisambiguation::Meanings>(menu.kind);
  return {{"word", menu.word},
          {"kind", meanings ? "meanings" : "dictionaries"},
          {"origin", menu.originTitle ? json(*menu.originTitle) : json(nullptr)},
          {"options", std::move(options)}};
}

int link(HeadlessReader& r, std::vector<std::string> args) {
  bool menu = false;
  if (!args.empty() && args[0] == "--menu") {
    menu = true;
    args.erase(args.begin());
  }
  if (args.size() != 2) throw LibraryUsageError();
  const dict::Uuid origin = parseID(args[0]);
  if (!r.manager().find(origin)) throw std::runtime_error("no loaded dictionary " + idText(origin));
  // The link is clicked in an article of that dictionary: the restored results of the last
  // look-up must show one; its row is selected as the window would.
  const auto state = r.vm().published().searchState.get();
  const auto* shown = std::get_if<lookup::SearchShown>(&state);
  std::optional<int> row;
  if (shown) {
    for (std::size_t i = 0; i < shown->results.size() && !row; ++i) {
      if (shown->results[i].sourceID == origin) row = static_cast<int>(i);
    }
  }
  if (!row) {
    throw std::runtime_error("no article of " + idText(origin) +
                             " is shown: look up a word of that dictionary first (the last look-up is restored)");
  }
  r.vm().selectRestoredRow(lookup::LookupViewModel::deterministicID(shown->query, *row));
  r.vm().tapCrossReference(args[1], menu);
  if (!settleLookup(r)) throw std::runtime_error("the link did not finish in time");
  json out = shownLine(r, "crossReference");
  out["from"] = {{"dictionary_id", idText(origin)}, {"query", shown->query}};
  if (const auto choices = r.vm().published().linkDisambiguation.get()) out["menu"] = linkOptions(*choices);
  if (const auto banner = r.vm().published().linkFallback.get()) {
    out["banner"] = {{"stage", banner->stage == lookup::ArticleLinkFallback::Stage::localMissing ? "localMissing"
                                                                                                  : "othersMissing"},
                     {"word", banner->word},
                     {"origin", banner->originTitle ? json(*banner->originTitle) : json(nullptr)}};
  }
  printLine(out);
  return 0;
}

int history(HeadlessReader& r) {
  json records = json::array();
  for (const auto& record : *r.vm().published().historyLog.get()) {
    records.push_back({{"query", record.query}, {"time", library::formatStoredTime(record.createdAt)}});
  }
  printLine({{"history", std::move(records)}});
  return 0;
}

json groupsLine(HeadlessReader& r) {
  json groups = json::array();
  for (const auto& g : r.manager().groups()) {
    json members = json::array();
    for (const auto& id : g.memberIDs) members.push_back(idText(id));
    groups.push_back({{"id", idText(g.id)}, {"name", g.name}, {"members", std::move(members)}});
  }
  json items = json::array();
  for (const auto& item : r.vm().groupSelectorItems()) {
    items.push_back({{"id", item.id.group ? json(idText(*item.id.group)) : json("all")},
                     {"name", item.name},
                     {"count", item.count}});
  }
  const auto active = r.vm().published().groupSelection.get();
  json scope = json::array();
  for (const auto& d : r.vm().activeScope()) scope.push_back(d.title());
  return {{"groups", std::move(groups)},
          {"selector", std::move(items)},
          {"active", active.group ? json(idText(*active.group)) : json("all")},
          {"active_name", r.vm().activeGroupName()},
          {"scope", std::move(scope)}};
}

int group(HeadlessReader& r, const std::vector<std::string>& args) {
  if (args.empty()) throw LibraryUsageError();
  if (args[0] == "create" && args.size() >= 2) {
    std::vector<dict::Uuid> members;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const dict::Uuid id = parseID(args[i]);
      if (!r.manager().find(id)) throw std::runtime_error("no loaded dictionary " + idText(id));
      members.push_back(id);
    }
    const dict::Uuid id = r.manager().createGroup(args[1]);
    try {
      r.manager().setGroupMembers(id, members);
    } catch (...) {
      // A group without the members asked for is not what was created: taken back when it can be.
      try {
        r.manager().deleteGroup(id);
      } catch (...) {
      }
      throw;
    }
    r.run([] { return false; }, 0s);
    json out = groupsLine(r);
    out["created"] = idText(id);
    printLine(out);
    return 0;
  }
  if (args[0] == "select" && args.size() == 2) {
    if (args[1] == "all") {
      r.vm().setActiveGroup(lookup::GroupSelection::all());
    } else {
      const dict::Uuid id = parseID(args[1]);
      const auto& groups = r.manager().groups();
      if (std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.id == id; })) {
        throw std::runtime_error("no group " + idText(id));
      }
      r.vm().setActiveGroup(lookup::GroupSelection::of(id));
    }
    printLine(groupsLine(r));
    return 0;
  }
  throw LibraryUsageError();
}

int dispatch(HeadlessReader& r, const std::string& command, const std::vector<std::string>& args) {
  if (command == "add") return add(r, args);
  if (command == "remove") return remove(r, args);
  if (command == "list" && args.empty()) return list(r);
  if (command == "index" && (args.empty() || args[0] == "--workers")) return index(r);
  if (command == "lookup") return lookupCommand(r, args);
  if (command == "suggest") return suggest(r, args);
  if (command == "search") return search(r, args);
  if (command == "link") return link(r, args);
  if (command == "history" && args.empty()) return history(r);
  if (command == "groups" && args.empty()) {
    printLine(groupsLine(r));
    return 0;
  }
  if (command == "group") return group(r, args);
  throw LibraryUsageError();
}

}  // namespace

int libraryCommand(const std::vector<std::string>& args) {
  if (args.size() < 3 || args[0] != "--data") throw LibraryUsageError();
  // The folder the file system means, resolved once (as the window resolves its --data): a
  // folder reached through a link works, and "link/../data" is the folder the window opens.
  const fs::path data = base::resolvedFolder(args[1]);
  const std::string command = args[2];
  const std::vector<std::string> rest(args.begin() + 3, args.end());
  // `index --workers N`: how many builds may run at once (1…3; the reader's setting, kept in DIR).
  std::optional<int> workers;
  if (command == "index" && !rest.empty()) {
    std::size_t used = 0;
    if (rest.size() != 2 || rest[0] != "--workers") throw LibraryUsageError();
    const int n = std::stoi(rest[1], &used);
    if (used != rest[1].size() || n < 1 || n > 3) throw LibraryUsageError();
    workers = n;
  }
  static const std::set<std::string> kCommands{"add",     "remove", "list", "index",   "lookup", "suggest",
                                               "search",  "link",   "history", "groups", "group"};
  if (!kCommands.contains(command)) throw LibraryUsageError();
  // The reader's notices (policy, removal, restore) stay out of the way; errors still show.
  if (std::getenv("DICTPROBE_VERBOSE") == nullptr) runtime::setMinimumLogLevel(runtime::LogLevel::error);
  // DICTPROBE_TIMING=1: how long each step of the process took, on stderr.
  const bool timing = std::getenv("DICTPROBE_TIMING") != nullptr;
  Clock::time_point mark = Clock::now();
  const auto step = [&](const char* name) {
    if (!timing) return;
    const Clock::time_point now = Clock::now();
    std::cerr << "dictprobe: " << name << ' ' << std::chrono::duration<double, std::milli>(now - mark).count()
              << " ms\n";
    mark = now;
  };
  HeadlessReader reader(data, workers);
  step("made");
  reader.start(startWord(command, rest));
  step("started");
  const int status = dispatch(reader, command, rest);
  step(command.c_str());
  reader.close();
  step("closed");
  return status;
}

}  // namespace tarnwick::tools
