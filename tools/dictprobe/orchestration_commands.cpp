/*
 * Runs the index orchestration from the command line: arguments are parsed into one struct, a
 * Library adds the files and waits for their index keys, and the chosen command prints one line of
 * JSON on stdout. The manager, coordinator and service are set up on a UI executor thread, to
 * which the calling thread posts jobs, blocking on futures for the answers. Building follows the
 * service's snapshots until nothing is active or queued; searching asks the coordinator once per
 * run. The Library has to outlive that work, since its destructor stops and releases the parts in
 * order.
 */
#include "orchestration_commands.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/resolved_folder.h"
#include "indexing/index_coordinator.h"
#include "indexing/indexing_service.h"
#include "indexes/index_storage.h"
#include "manager/dictionary_manager.h"
#include "runtime/task_pool.h"
#include "runtime/thread_executor.h"

namespace tarnwick::tools {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using library::IndexType;

// The order counts twice: each dictionary's builds are enqueued in it, and the "indexes" array of
// the output follows it.
constexpr IndexType kTypes[] = {IndexType::body, IndexType::fuzzy, IndexType::fullText};

struct OrchestrationArguments {
  std::filesystem::path dir;
  int workers = 2;
  long limit = 20;
  long repeat = 1;    // across: how many times the search runs (for percentiles)
  std::string mode;   // across: "near" or "search"
  std::string query;  // across: the word or the query
  std::vector<std::filesystem::path> files;
};

// std::stol stops at the first character it cannot use, so the count it read is compared with the
// length: "20x" reads 2 of 3 characters and is refused. Text without digits makes stol itself
// throw, and a value too large for long throws std::out_of_range.
long number(const std::string& text) {
  std::size_t used = 0;
  const long value = std::stol(text, &used);
  if (used != text.size()) throw std::invalid_argument("not a number: " + text);
  return value;
}

// Reads from left to right. An argument that no branch claims is taken as a file, so files may
// stand before, between or after the options.
OrchestrationArguments parse(const std::vector<std::string>& args, bool across) {
  OrchestrationArguments a;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i on to the option's value, so the loop does not meet it again as an argument. arg was
    // bound before that and still names the option in the error.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument("missing value for " + arg);
      return args[++i];
    };
    if (arg == "--dir") {
      a.dir = base::resolvedFolder(value());  // a folder reached through a link works
    } else if (arg == "--workers" && !across) {
      a.workers = static_cast<int>(number(value()));
    } else if (arg == "--limit" && across) {
      a.limit = number(value());
    } else if (arg == "--repeat" && across) {
      // The lower bound guarantees at least one run, without which across would have no time to
      // report and no percentiles to pick.
      a.repeat = std::clamp<long>(number(value()), 1, 100000);
    } else if (across && a.mode.empty() && (arg == "near" || arg == "search")) {
      // Only the first near or search sets the mode, and it takes the next argument whatever it
      // says: "near search a.dsl" looks for the word "search" in the file a.dsl.
      a.mode = arg;
      a.query = value();
    } else {
      a.files.emplace_back(arg);
    }
  }
  if (a.dir.empty() || a.files.empty()) throw std::invalid_argument("--dir DIR and FILE... are required");
  if (across && a.mode.empty()) throw std::invalid_argument("near WORD or search QUERY is required");
  return a;
}

// A manager over the index root, its coordinator and the indexing service, living on a UI
// executor thread of their own; the main thread hands them work and waits.
class Library {
 public:
  // hardware_concurrency() may return 0 when the count is unknown, hence the floor of 2 threads.
  // The rest is built in one UI job, and the constructor returns only when that job is done.
  explicit Library(const OrchestrationArguments& a) : pool_(std::max(2u, std::thread::hardware_concurrency())) {
    onUi([&] {
      manager_ = manager::DictionaryManager::create(
          ui_, pool_, nullptr,
          indexing::makeIndexCoordinatorFactory(
              ui_, pool_, {},
              [this](const std::shared_ptr<indexing::IndexCoordinator>& made) { coordinator_ = made; }));
      manager_->setIndexStorage(a.dir);
      manager_->indexing();
      // The service is made from coordinator_, which the callback given to the factory fills in,
      // so this has to come after the manager has had its coordinator made.
      service_ = indexing::IndexingService::make(ui_, coordinator_);
      service_->setMaxWorkers(a.workers);
    });
  }

  // The service is stopped before the coordinator it was made from is closed, and the manager goes
  // last. The waits block this thread and not the executor, which stays free meanwhile; the
  // promises are locals that live until their wait ends. An exception leaving a destructor would
  // end the program, so it is swallowed, and the executor is stopped either way.
  ~Library() {
    try {
      std::promise<void> stopped;
      ui_.post([&] { service_->awaitStopped([&] { stopped.set_value(); }); });
      stopped.get_future().wait();
      std::promise<void> closed;
      ui_.post([&] { coordinator_->awaitClosed([&] { closed.set_value(); }); });
      closed.get_future().wait();
      onUi([&] {
        manager_->close();
        service_.reset();
        coordinator_.reset();
        manager_.reset();
      });
    } catch (...) {
    }
    ui_.stop();
  }

  // Runs `job` on the UI executor and waits for it.
  template <class Job>
  auto onUi(Job job) -> decltype(job()) {
    // The packaged task carries the job's result, or the exception it threw, back to the caller,
    // where get() returns or rethrows it. As the caller blocks there, a job may capture the
    // caller's locals by reference.
    std::packaged_task<decltype(job())()> task(std::move(job));
    auto result = task.get_future();
    ui_.post([&task] { task(); });
    return result.get();
  }

  // Adds the files; the loaded dictionaries in file order, each with its confirmed index key.
  std::vector<library::ManagedDictionary> add(const std::vector<std::filesystem::path>& files) {
    std::promise<std::vector<std::string>> loaded;
    std::vector<std::filesystem::path> urls;
    for (const auto& f : files) urls.push_back(std::filesystem::absolute(f));
    ui_.post([&] {
      manager_->loadFiles(urls, [&](std::vector<std::string> failures) { loaded.set_value(failures); });
    });
    // One failed file is enough to give up the whole call; the failures are joined into one
    // message, so "a" and "b" become "a; b".
    const std::vector<std::string> failures = loaded.get_future().get();
    if (!failures.empty()) {
      std::string message;
      for (const auto& line : failures) message += (message.empty() ? "" : "; ") + line;
      throw std::runtime_error(message);
    }
    // The outer loop runs over the files, which gives the result their order and not the
    // manager's. Both paths are standardized before comparing, so different spellings of one path
    // can still match.
    std::vector<library::ManagedDictionary> result = onUi([&] {
      std::vector<library::ManagedDictionary> list;
      for (const auto& url : urls) {
        for (const auto& d : manager_->dictionaries()) {
          if (d.sourceURL() && manager::standardized(*d.sourceURL()) == manager::standardized(url))
            list.push_back(d);
        }
      }
      for (const auto& d : list) {
        coordinator_->indexKey(d.id());
        coordinator_->enableIndex(IndexType::fuzzy, d.id());
        coordinator_->enableIndex(IndexType::fullText, d.id());
      }
      return list;
    });
    // Polls on the executor but sleeps on this thread, leaving the executor free between checks.
    // The wait ends only when every key is confirmed; with no dictionaries it ends at once.
    while (!onUi([&] {
      for (const auto& d : result) {
        if (!coordinator_->isKeyConfirmed(d.id())) return false;
      }
      return true;
    })) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The entries in result were copied before the keys were confirmed, so they are fetched again
    // by id. One the manager no longer knows is left out.
    return onUi([&] {
      std::vector<library::ManagedDictionary> fresh;
      for (const auto& d : result) {
        if (const auto* now = manager_->find(d.id())) fresh.push_back(*now);
      }
      return fresh;
    });
  }

  std::shared_ptr<indexing::IndexCoordinator> coordinator() const { return coordinator_; }
  std::shared_ptr<indexing::IndexingService> service() const { return service_; }
  library::IndexStorage storage() {
    return onUi([&] { return manager_->indexStorage(); });
  }

 private:
  // Declared ahead of the pointers below, so the executor and the pool are constructed first and
  // destroyed last.
  runtime::ThreadExecutor ui_;
  runtime::TaskPool pool_;
  std::shared_ptr<manager::DictionaryManager> manager_;
  std::shared_ptr<indexing::IndexCoordinator> coordinator_;
  std::shared_ptr<indexing::IndexingService> service_;
};

// Uses the overload that reports through an error code, so an index file that does not exist
// counts as 0 bytes instead of throwing.
std::int64_t fileBytes(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// The clock starts before the Library is made, so wall_ms covers loading the files and confirming
// their keys as well as the builds.
int all(const OrchestrationArguments& a) {
  const auto began = Clock::now();
  Library library(a);
  const std::vector<library::ManagedDictionary> dictionaries = library.add(a.files);
  auto service = library.service();
  auto coordinator = library.coordinator();
  // Taken before anything is enqueued, so that the channel already exists when the first build
  // starts.
  const runtime::Channel<indexing::IndexingService::Snapshot> updates = service->updates();
  library.onUi([&] {
    for (const auto& d : dictionaries) {
      for (IndexType type : kTypes) service->enqueue(d.id(), type);
    }
  });

  // Each build's time is read off the snapshots: from the first snapshot in which the
  // dictionary's worker builds the type until the first in which it no longer does.
  struct Timing {
    std::optional<Clock::time_point> start;
    std::optional<Clock::time_point> end;
  };
  // Keyed by dictionary and job label. The summary looks times up by rawValue(type), so they are
  // found only where the two strings agree.
  std::map<std::pair<dict::Uuid, std::string>, Timing> timings;
  std::map<dict::Uuid, std::string> running;
  std::optional<std::string> lastLine;
  indexing::IndexingService::FailureMarks failed;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  while (auto snapshot = updates.receive()) {
    const auto now = Clock::now();
    // Ended builds are closed before new ones are opened, because the loop below skips a
    // dictionary still in running. If a snapshot at 5 ms shows one label and the next at 45 ms
    // another, the first build gets 40 ms and the second starts at 45.
    for (auto it = running.begin(); it != running.end();) {
      const auto job = snapshot->jobs.find(it->first);
      if (job == snapshot->jobs.end() || job->second.label != it->second) {
        timings[{it->first, it->second}].end = now;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [id, job] : snapshot->jobs) {
      if (!job.label || running.contains(id)) continue;
      running[id] = *job.label;
      auto& timing = timings[{id, *job.label}];
      // Set once only: if a label vanishes and comes back, the first start stays while the end
      // moves on, so the time spans the gap.
      if (!timing.start) timing.start = now;
    }
    failed = snapshot->failed;
    // Unchanged summaries are not printed again. A terminal gets one line rewritten in place,
    // while redirected output gets a line for each change.
    if (snapshot->summary != lastLine) {
      lastLine = snapshot->summary;
      if (lastLine)
        std::cerr << (terminal ? "\r\033[K" : "") << *lastLine << (terminal ? "" : "\n") << std::flush;
    }
    // An empty snapshot may be older than the enqueueing, so the service is asked directly before
    // the loop is left.
    if (snapshot->active.empty() && snapshot->queued.empty() &&
        library.onUi([&] { return service->active().empty() && service->queued().empty(); })) {
      break;
    }
  }
  if (terminal) std::cerr << "\r\033[K" << std::flush;

  const library::IndexStorage storage = library.storage();
  json list = json::array();
  for (const auto& d : dictionaries) {
    const std::string key = library.onUi([&] { return coordinator->indexKey(d.id()); });
    json indexes = json::array();
    for (IndexType type : kTypes) {
      const std::string label(library::rawValue(type));
      const auto timing = timings.find({d.id(), label});
      const bool failedType = failed.contains(d.id()) && failed.at(d.id()).contains(type);
      const bool usable = library.onUi([&] { return coordinator->isIndexUsable(type, d.id()); });
      std::int64_t bytes = 0;
      for (library::IndexFamily family : library::kAllIndexFamilies) {
        // The fuzzy type has two families, its own and the phonetic one: files of 3000 and 500
        // bytes are reported as 3500.
        const bool owned = (type == IndexType::body && family == library::IndexFamily::body) ||
                           (type == IndexType::fuzzy && (family == library::IndexFamily::fuzzy ||
                                                         family == library::IndexFamily::phonetic)) ||
                           (type == IndexType::fullText && family == library::IndexFamily::fullText);
        if (owned) bytes += fileBytes(storage.url(family, key));
      }
      json entry{{"type", label},
                 {"outcome", failedType ? "failed" : (usable ? "built" : "nothing built")},
                 {"bytes", bytes}};
      // A build that began and ended between two snapshots was never seen running, so its entry
      // has no "ms".
      if (timing != timings.end() && timing->second.start && timing->second.end) {
        entry["ms"] =
            std::chrono::duration<double, std::milli>(*timing->second.end - *timing->second.start).count();
      }
      indexes.push_back(std::move(entry));
    }
    list.push_back({{"file", d.sourceURL() ? d.sourceURL()->string() : std::string()},
                    {"title", d.title()},
                    {"id", d.id().toString()},
                    {"key", key},
                    {"indexes", std::move(indexes)}});
  }
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  std::cout << json{{"dir", a.dir.string()},
                    {"workers", a.workers},
                    {"wall_ms", wall},
                    {"dictionaries", list}}
                   .dump()
            << '\n';
  return 0;
}

int across(const OrchestrationArguments& a) {
  Library library(a);
  const std::vector<library::ManagedDictionary> dictionaries = library.add(a.files);
  auto coordinator = library.coordinator();
  std::vector<dict::Uuid> ids;
  // Points into dictionaries, which is const and outlives the map, so the pointers stay valid.
  std::map<dict::Uuid, const library::ManagedDictionary*> byID;
  for (const auto& d : dictionaries) {
    ids.push_back(d.id());
    byID[d.id()] = &d;
  }
  const int limit = static_cast<int>(std::clamp<long>(a.limit, 0, 100000));
  // Repeated runs (--repeat) give the times' median and 99th percentile; the last answer is shown.
  std::vector<double> times;
  json results = json::array();
  for (long run = 0; run < a.repeat; ++run) {
    results = json::array();
    // Timed from here to the end of the run: the search and the assembly of its results, including
    // the headword lookups in near mode, but not the loading of the files.
    const auto began = Clock::now();
    if (a.mode == "near") {
      std::promise<std::vector<std::string>> answer;
      library.onUi([&] {
        coordinator->fuzzyNear(a.query, ids, limit,
                               [&](std::vector<std::string> words) { answer.set_value(words); });
      });
      for (const std::string& word : answer.get_future().get()) {
        // Which of the dictionaries hold the suggested headword.
        json in = json::array();
        for (const auto& d : dictionaries) {
          if (d.source() && !d.source()->lookupExact(word).empty()) in.push_back(d.title());
        }
        results.push_back({{"word", word}, {"dictionaries", std::move(in)}});
      }
    } else {
      std::promise<std::vector<dict::DictionaryEntry>> answer;
      library.onUi([&] {
        coordinator->fullTextSearch(a.query, ids, limit, [&](indexing::FullTextResults found) {
          answer.set_value(std::move(found.entries));
        });
      });
      for (const auto& entry : answer.get_future().get()) {
        // An entry without a source id, or with one not among the added files, is still listed,
        // with an empty dictionary title.
        const auto* d = entry.sourceID && byID.contains(*entry.sourceID) ? byID.at(*entry.sourceID) : nullptr;
        std::string text = entry.markup.plainText();
        // Lengths are in bytes. Cutting at a space keeps a multi-byte UTF-8 character from being
        // split: with spaces at 190 and 205, the text ends before 190.
        if (text.size() > 200) text = text.substr(0, text.find_last_of(' ', 200)) + " …";
        results.push_back({{"headword", entry.headwords.empty() ? std::string() : entry.headwords.front()},
                           {"dictionary", d ? d->title() : std::string()},
                           {"id", entry.sourceID ? entry.sourceID->toString() : std::string()},
                           {"text", text}});
      }
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
  }
  // Read before sorting, while the last element is still the last run, the one whose results are
  // shown.
  const double ms = times.back();
  std::sort(times.begin(), times.end());
  auto percentile = [&](double p) {
    // Takes the element at p times the count, rounded down: with 4 runs, 0.5 gives index 2, the
    // third fastest, and 0.99 gives index 3, the slowest. The cap keeps the index in range even
    // for p = 1.
    return times[std::min(times.size() - 1, static_cast<std::size_t>(p * static_cast<double>(times.size())))];
  };
  json out{{a.mode == "near" ? "word" : "query", a.query}, {"ms", ms}, {"results", results}};
  if (a.repeat > 1) {
    out["runs"] = a.repeat;
    out["p50_ms"] = percentile(0.5);
    out["p99_ms"] = percentile(0.99);
  }
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default would
  // throw and lose the whole answer.
  std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  return 0;
}

}  // namespace

// The arguments are parsed only once the command is known, so another command's arguments cannot
// raise errors here.
std::optional<int> orchestrationCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command == "all") return all(parse(args, false));
  if (command == "across") return across(parse(args, true));
  return std::nullopt;
}

}  // namespace tarnwick::tools
