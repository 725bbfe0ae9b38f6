// What the session tests share: a stand-in look-up view model whose start-up the test scripts,
// the factory that records every model it made, an index side over the stand-in coordinator of
// tests/indexing whose close the test controls, and a harness with a manual UI executor, a
// small task pool and an isolated host context in a temporary folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_coordinator.h"
#include "manager/dictionary_manager.h"
#include "manager/null_library_indexing.h"
#include "reader/host_context.h"
#include "reader/session_lookup_model.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"
#include "session/session_services.h"
#include "temp_dir.h"
#include "wait_limit.h"

namespace tarnwick::testing {

// How one start-up attempt ends.
enum class Startup { ready, registryFails, hold };

inline constexpr const char* kRegistryFailure = "Failed to open dictionary registry";

class FakeLookupModel final : public reader::SessionLookupModel {
 public:
  FakeLookupModel(runtime::UiExecutor& ui, std::shared_ptr<manager::DictionaryManager> manager,
                  std::deque<Startup> attempts)
      : ui_(ui), manager_(std::move(manager)), attempts_(std::move(attempts)) {}

  // Starts an attempt unless one runs, one succeeded or the model is closed. The outcome is
  // reported later, from the UI executor, like a job that ran elsewhere.
  void launch() override {
    ++launches;
    using Kind = reader::LookupStartupState::Kind;
    if (state_.kind == Kind::loading || state_.kind == Kind::ready || state_.kind == Kind::closed) return;
    const Startup outcome = attempts_.empty() ? Startup::ready : attempts_.front();
    if (!attempts_.empty()) attempts_.pop_front();
    report({Kind::loading, {}});
    if (outcome == Startup::hold) return;
    ui_.post([this, outcome, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.lock() || state_.kind != reader::LookupStartupState::Kind::loading) return;
      finishStartup(outcome == Startup::ready);
    });
  }
  // Ends a held attempt.
  void finishStartup(bool ready) {
    using Kind = reader::LookupStartupState::Kind;
    if (ready) {
      if (onActivity_) onActivity_(reader::activity::StartupReady{});
      report({Kind::ready, {}});
    } else {
      if (onActivity_) onActivity_(reader::activity::StartupFailed{reader::StartupFailure::dictionaryRegistry});
      report({Kind::failed, kRegistryFailure});
    }
  }

  void cancelInFlightWork() override {
    if (state_.kind == reader::LookupStartupState::Kind::closed) return;
    closed = true;
    report({reader::LookupStartupState::Kind::closed, {}});
    manager_->close();
  }
  void dictionariesChanged() override { ++libraryChanges; }
  void indexBuildsEnded() override { ++buildEnds; }
  void externalLookup(const std::string& text, reader::SearchMode mode) override {
    lookups.emplace_back(text, mode);
  }
  std::optional<int> currentSelectedEntryIndex() const override { return selectedEntry; }
  void flushHistory(std::optional<int> selectedEntryIndex) override { flushes.push_back(selectedEntryIndex); }
  bool isLookupClosed() const override { return closed; }
  reader::LookupStartupState startupState() const override { return state_; }
  void setOnStartupChange(std::function<void(const reader::LookupStartupState&)> hook) override {
    onStartup_ = std::move(hook);
  }
  void setOnActivity(std::function<void(const reader::ReaderActivity&)> hook) override { onActivity_ = std::move(hook); }
  void setOnDiagnostic(std::function<void(const reader::ReaderDiagnosticEvent&)> hook) override {
    onDiagnostic_ = std::move(hook);
  }

  // What the view model would report from its own work.
  void reportActivity(const reader::ReaderActivity& activity) const {
    if (onActivity_) onActivity_(activity);
  }
  void reportDiagnostic(const reader::ReaderDiagnosticEvent& event) const {
    if (onDiagnostic_) onDiagnostic_(event);
  }

  const std::shared_ptr<manager::DictionaryManager>& manager() const { return manager_; }

  int launches = 0;
  int libraryChanges = 0;
  int buildEnds = 0;
  bool closed = false;
  std::optional<int> selectedEntry;
  std::vector<std::optional<int>> flushes;
  std::vector<std::pair<std::string, reader::SearchMode>> lookups;

 private:
  void report(reader::LookupStartupState state) {
    state_ = std::move(state);
    if (onStartup_) onStartup_(state_);
  }

  runtime::UiExecutor& ui_;
  std::shared_ptr<manager::DictionaryManager> manager_;
  std::deque<Startup> attempts_;
  reader::LookupStartupState state_;
  std::function<void(const reader::LookupStartupState&)> onStartup_;
  std::function<void(const reader::ReaderActivity&)> onActivity_;
  std::function<void(const reader::ReaderDiagnosticEvent&)> onDiagnostic_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The factory the sessions get: models start as scripted (one list of attempts per model, in the
// order the models are made; ready when nothing is scripted) and are remembered weakly.
struct LookupModels {
  runtime::UiExecutor& ui;
  std::deque<std::deque<Startup>> scripts;
  std::vector<std::weak_ptr<FakeLookupModel>> made;

  reader::SessionLookupModelFactory factory() {
    return [this](const reader::HostContext&, std::shared_ptr<manager::DictionaryManager> manager,
                  std::vector<std::filesystem::path> prepicked) -> std::shared_ptr<reader::SessionLookupModel> {
      EXPECT_TRUE(prepicked.empty()) << "a reader session picks no files in advance";
      std::deque<Startup> attempts;
      if (!scripts.empty()) {
        attempts = std::move(scripts.front());
        scripts.pop_front();
      }
      auto model = std::make_shared<FakeLookupModel>(ui, std::move(manager), std::move(attempts));
      made.push_back(model);
      return model;
    };
  }
  std::shared_ptr<FakeLookupModel> model(std::size_t index) const { return made.at(index).lock(); }
};

// An index side over the stand-in coordinator; its close ends at once, never, or when the test
// says so.
struct FakeIndexSides {
  enum class Close { immediately, never, held };
  Close close = Close::immediately;
  std::vector<std::shared_ptr<FakeCoordinator>> coordinators;
  std::vector<std::function<void()>> heldCloses;
  int closeRequests = 0;

  session::SessionIndexSideFactory factory() {
    return [this](std::weak_ptr<indexing::DictionaryRegistry> registry) {
      auto coordinator = std::make_shared<FakeCoordinator>();
      coordinators.push_back(coordinator);
      session::SessionIndexSide side;
      side.library = std::make_shared<manager::NullLibraryIndexing>(std::move(registry));
      side.managing = coordinator;
      side.awaitClosed = [this](std::function<void()> done) {
        ++closeRequests;
        if (close == Close::immediately) done();
        if (close == Close::held) heldCloses.push_back(std::move(done));
      };
      return side;
    };
  }
};

struct SessionHarness {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{3};
  TempDir base;
  TempDir settingsFolder;
  reader::HostContext host = reader::HostContext::isolated("Tarnwick", "session-tests", base.path(), settingsFolder.path());
  LookupModels models{ui, {}, {}};
  FakeIndexSides sides;

  // Sessions over the stand-in view model; `realIndexSide`: the library's index coordinator.
  session::SessionServices services(bool realIndexSide = false) {
    session::SessionServices services;
    services.ui = &ui;
    services.pool = &pool;
    services.lookupModels = models.factory();
    if (!realIndexSide) services.indexSide = sides.factory();
    return services;
  }

  // What the test left behind goes before the pool and the executor. A session can still be held
  // by a shutdown wait on the pool when its coordinator is gone: its last owner lets go there, its
  // indexing service's deletion is then posted to this executor, and that service's own thread
  // posts here until the deletion has run and joined it. So the executor runs until every session
  // the test made is gone (each held its view model), the pool is joined (whatever its jobs
  // posted is queued), and the executor runs once more — conditions, not a number of rounds.
  ~SessionHarness() {
    const auto sessionsGone = [this] {
      return std::all_of(models.made.begin(), models.made.end(),
                         [](const std::weak_ptr<FakeLookupModel>& model) { return model.expired(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    ui.runUntilIdle();
    while (!sessionsGone() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ui.runUntilIdle();
    }
    pool.stop();
    ui.runUntilIdle();
  }

  // Runs the UI executor, also moving its clock in 2 ms steps (the shutdown task polls the
  // runtime on that clock), until `done` or `limit` of real time.
  bool pump(const std::function<bool()>& done, std::chrono::seconds limit = kWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ui.runUntil(done, std::chrono::milliseconds(2))) return true;
      ui.advance(std::chrono::milliseconds(2));
      if (done()) return true;
    }
    return false;
  }
};

}  // namespace tarnwick::testing
