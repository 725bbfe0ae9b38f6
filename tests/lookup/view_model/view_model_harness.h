// A reader session's look-up view model for tests: a manual executor driven by the test thread,
// a real task pool, a temporary storage folder as the host's container (its settings suite
// beside it), a dictionary manager whose loader maps file names to small in-memory sources, and
// the activities the model reported.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <set>
#include <vector>

#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"
#include "text/fold.h"
#include "wait_limit.h"

namespace tarnwick::lookup::testing {

// A source whose words answer with a given number of raw-text entries ("word #1", …); prefix
// completion in folded order. Optionally blocks a word's look-up until released, and notes
// whether any look-up ran on the UI executor.
class TableSource final : public dict::DictionarySource {
 public:
  TableSource(std::string title, std::map<std::string, int> words,
              std::optional<dict::LanguagePair> pair = std::nullopt)
      : title_(std::move(title)), pair_(std::move(pair)) {
    for (auto& [word, count] : words) words_.emplace(text::fold(word), std::make_pair(word, count));
  }
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }
  std::string title() const override { return title_; }
  std::optional<dict::LanguagePair> languagePair() const override { return pair_; }
  std::size_t headwordCount() const override { return words_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    note();
    const std::string folded = text::fold(word);
    {
      std::unique_lock lock(mutex_);
      if (blocked_.contains(folded)) {
        started_.insert(folded);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !blocked_.contains(folded); });
      }
    }
    const auto found = words_.find(folded);
    if (found == words_.end()) return {};
    std::vector<dict::DictionaryEntry> out;
    for (int i = 1; i <= found->second.second; ++i) {
      out.emplace_back(std::vector<std::string>{found->second.first},
                       dict::EntryMarkup::rawText(found->second.first + " #" + std::to_string(i) + " in " + title_),
                       dict::DictionaryFormat::dsl, title_);
    }
    return out;
  }
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    note();
    std::vector<std::string> out;
    const std::string folded = text::fold(prefix);
    for (auto it = words_.lower_bound(folded);
         it != words_.end() && it->first.rfind(folded, 0) == 0 && static_cast<int>(out.size()) < limit; ++it) {
      out.push_back(it->second.first);
    }
    return out;
  }

  void block(const std::string& word) {
    std::lock_guard lock(mutex_);
    blocked_.insert(text::fold(word));
  }
  void release(const std::string& word) {
    std::lock_guard lock(mutex_);
    blocked_.erase(text::fold(word));
    changed_.notify_all();
  }
  bool started(const std::string& word) const {
    std::lock_guard lock(mutex_);
    return started_.contains(text::fold(word));
  }

  runtime::UiExecutor* ui = nullptr;  // when set, look-ups made on it are counted
  mutable std::atomic<int> calls{0};
  mutable std::atomic<int> callsOnUi{0};

 private:
  void note() const {
    ++calls;
    if (ui != nullptr && ui->isCurrent()) ++callsOnUi;
  }
  std::string title_;
  std::optional<dict::LanguagePair> pair_;
  std::map<std::string, std::pair<std::string, int>> words_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::set<std::string> blocked_;
  mutable std::set<std::string> started_;
};

// Near words and full text from fixed tables; counts the calls.
class TableFuzzy final : public FuzzySearching {
 public:
  std::map<std::string, std::vector<std::string>> near;
  std::map<std::string, std::vector<dict::DictionaryEntry>> hits;
  std::set<dict::Uuid> withFullText;
  std::vector<std::string> fuzzyNear(std::string_view text, const std::vector<dict::Uuid>&, int limit,
                                     std::stop_token) override {
    auto found = near.find(std::string(text));
    std::vector<std::string> out = found == near.end() ? std::vector<std::string>{} : found->second;
    if (static_cast<int>(out.size()) > limit) out.resize(static_cast<std::size_t>(limit));
    return out;
  }
  Entries fullTextSearch(std::string_view query, const std::vector<dict::Uuid>& ids, int,
                         std::stop_token) override {
    std::vector<dict::DictionaryEntry> out;
    auto found = hits.find(std::string(query));
    if (found == hits.end()) return out;
    for (const auto& e : found->second) {
      if (e.sourceID && std::find(ids.begin(), ids.end(), *e.sourceID) != ids.end()) out.push_back(e);
    }
    return out;
  }
  bool hasFullTextIndex(const dict::Uuid& id) override {
    ++fullTextQuestions;
    return withFullText.contains(id);
  }
  std::atomic<int> fullTextQuestions{0};
};

class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::temp_directory_path() / ("tarnwick-vm-" + dict::Uuid::random().toString())) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs the executor until `done` (also when it turns true on a pool thread without a post).
inline bool drive(runtime::ManualExecutor& ui, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + tarnwick::testing::kWaitLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ui.runUntil(done, std::chrono::milliseconds(5))) return true;
  }
  return false;
}

// One session. Files named in `sources` (created empty in the folder on first use) load as
// those sources; any other file fails with "unsupported test file". With `indexing`, the
// manager's index side is what it makes (the library's coordinator, for one); without, none.
struct Session {
  runtime::ManualExecutor& ui;
  runtime::TaskPool& pool;
  std::shared_ptr<manager::DictionaryManager> manager;
  std::shared_ptr<LookupViewModel> vm;
  std::vector<reader::ReaderActivity> activities;
  std::vector<LookupViewModel::StartupState> startupStates;

  Session(runtime::ManualExecutor& ui_, runtime::TaskPool& pool_, const std::filesystem::path& folder,
          std::map<std::string, std::shared_ptr<const dict::DictionarySource>> sources,
          LookupViewModel::Options options = {}, std::vector<std::filesystem::path> prepicked = {},
          indexing::LibraryIndexingFactory indexing = {})
      : ui(ui_), pool(pool_) {
    manager = manager::DictionaryManager::create(ui, pool, nullptr, std::move(indexing));
    manager->setIndexStorage(folder / "data");
    manager->setLoader([sources](const library::LoadSpec& request, const library::IndexStorage&,
                                 const dict::OpenContext&) -> library::LoadResult {
      const auto found = sources.find(request.url.filename().string());
      if (found == sources.end()) throw std::runtime_error("unsupported test file");
      return library::LoadResult{found->second, {}};
    });
    const reader::HostContext host =
        reader::HostContext::isolated("Tarnwick tests", "session", folder / "data", folder / "settings");
    defaults = host.defaults;
    vm = LookupViewModel::make(ui, pool, host, manager, std::move(prepicked), std::move(options));
    vm->setOnActivity([this](const reader::ReaderActivity& a) { activities.push_back(a); });
    vm->setOnStartupChange([this](const LookupViewModel::StartupState& s) { startupStates.push_back(s); });
    manager->setOnChange([weak = std::weak_ptr<LookupViewModel>(vm)] {
      if (auto model = weak.lock()) model->dictionariesChanged();
    });
  }
  ~Session() { close(); }
  void close() {
    if (!vm) return;
    vm->cancelInFlightWork();
    ui.runUntilIdle();
    vm.reset();
    manager.reset();
    ui.runUntilIdle();
  }

  bool launchAndWait() {
    vm->launch();
    return drive(ui, [&] {
      const auto kind = vm->startupState().kind;
      return kind == LookupViewModel::StartupState::Kind::ready || kind == LookupViewModel::StartupState::Kind::failed;
    });
  }
  // Submits `query` and waits until its results are shown.
  bool search(const std::string& query) {
    vm->setSearchQuery(query);
    vm->submitSearch();
    return settle();
  }
  // Waits until no look-up request is in flight.
  bool settle() {
    return drive(ui, [&] { return !std::holds_alternative<LookupRequestMachine::Running>(vm->lookupRequestState()); });
  }
  SearchShown shown() const {
    const SearchState state = vm->published().searchState.get();
    const auto* s = std::get_if<SearchShown>(&state);
    return s ? *s : SearchShown{};
  }
  std::vector<std::string> shownBodies() const {
    std::vector<std::string> out;
    for (const auto& e : shown().results) out.push_back(e.markup.plainText());
    return out;
  }
  std::vector<std::string> historyQueries() const {
    std::vector<std::string> out;
    for (const auto& r : *vm->published().historyLog.get()) out.push_back(r.query);
    return out;
  }
  const library::ManagedDictionary* dictionaryTitled(const std::string& title) const {
    for (const auto& d : manager->dictionaries()) {
      if (d.title() == title) return &d;
    }
    return nullptr;
  }

  std::shared_ptr<settings::SettingsStore> defaults;
};

inline void touch(const std::filesystem::path& file) { std::ofstream(file) << "test"; }

}  // namespace tarnwick::lookup::testing
