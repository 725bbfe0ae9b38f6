#include "session/reader_session.h"

#include <atomic>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "indexing/index_coordinator.h"
#include "lookup/lookup_view_model.h"
#include "reader/reader_settings.h"
#include "reader/settings_store_reading.h"
#include "runtime/job_errors.h"

namespace tarnwick::session {

SessionIndexSideFactory indexCoordinatorSide(runtime::UiExecutor& ui, runtime::TaskPool& pool) {
  return [&ui, &pool](std::weak_ptr<indexing::DictionaryRegistry> registry) {
    auto coordinator = indexing::IndexCoordinator::make(std::move(registry), ui, pool);
    SessionIndexSide side;
    side.library = coordinator;
    side.managing = coordinator;
    side.awaitClosed = [weak = std::weak_ptr<indexing::IndexCoordinator>(coordinator)](std::function<void()> done) {
      if (auto strong = weak.lock()) {
        strong->awaitClosed(std::move(done));
      } else if (done) {
        done();  // gone, hence closed
      }
    };
    return side;
  };
}

// The snapshot relay: drains the service's updates on the UI executor, one job per burst of
// arrivals. `active` is read on any thread (the arrival callback runs on the sending thread).
struct ReaderSession::Relay {
  runtime::UiExecutor& ui;
  runtime::Channel<indexing::IndexingService::Snapshot> updates;
  std::weak_ptr<reader::IndexingStatus> status;
  std::weak_ptr<reader::IndexingPolicy> policy;
  std::weak_ptr<reader::SessionLookupModel> model;
  bool building = false;  // the last snapshot had builds running or waiting (UI thread only)
  std::atomic<bool> active{true};
  std::atomic<bool> scheduled{false};

  Relay(runtime::UiExecutor& executor, runtime::Channel<indexing::IndexingService::Snapshot> channel)
      : ui(executor), updates(std::move(channel)) {}

  static void start(const std::shared_ptr<Relay>& relay) {
    relay->updates.onArrival([weak = std::weak_ptr<Relay>(relay)] {
      auto self = weak.lock();
      if (!self || !self->active.load() || self->scheduled.exchange(true)) return;
      self->ui.post([weak] {
        if (auto relay = weak.lock()) relay->drain();
      });
    });
  }

  void drain() {
    scheduled.store(false);
    while (active.load()) {
      std::optional<indexing::IndexingService::Snapshot> snapshot;
      try {
        snapshot = updates.tryReceive();
      } catch (...) {
        runtime::reportUncaughtJobError(std::current_exception(), "reader session snapshot relay");
        active.store(false);
        return;
      }
      if (!snapshot) {
        if (updates.isEnded()) active.store(false);  // the stream finished: the relay ends
        return;
      }
      if (auto model = status.lock()) model->setSnapshot(*snapshot);
      if (auto rules = policy.lock()) rules->indexingDidUpdate(*snapshot);
      const bool wasBuilding = std::exchange(building, !snapshot->active.empty() || !snapshot->queued.empty());
      if (wasBuilding && !building) {
        if (auto lookups = model.lock()) lookups->indexBuildsEnded();
      }
    }
  }

  void cancel() {
    active.store(false);
    updates.onArrival(nullptr);
    updates.cancel();
  }
};

std::shared_ptr<ReaderSession> ReaderSession::make(const reader::HostContext& host, const SessionServices& services) {
  runtime::UiExecutor& ui = *services.ui;
  std::shared_ptr<ReaderSession> session(new ReaderSession(host, services), [&ui](ReaderSession* doomed) {
    if (ui.isCurrent()) {
      delete doomed;
    } else {
      ui.post([doomed] { delete doomed; });
    }
  });
  session->build(services);
  return session;
}

ReaderSession::ReaderSession(const reader::HostContext& host, const SessionServices& services)
    : ui_(*services.ui), pool_(*services.pool), host_(host) {}

void ReaderSession::build(const SessionServices& services) {
  // 1–4: the manager (no store: the view model opens the stores), its index root, its index side.
  SessionIndexSideFactory sideFactory =
      services.indexSide ? services.indexSide : indexCoordinatorSide(*services.ui, *services.pool);
  auto side = std::make_shared<SessionIndexSide>();
  manager_ = manager::DictionaryManager::create(
      *services.ui, *services.pool, nullptr,
      [sideFactory, side](std::weak_ptr<indexing::DictionaryRegistry> registry) -> std::shared_ptr<indexing::LibraryIndexing> {
        *side = sideFactory(std::move(registry));
        return side->library;
      });
  manager_->setIndexStorage(host_.containerURL);
  manager_->indexing();  // the manager makes its index side now, on first use
  index_ = side->managing;
  awaitIndexClosed_ = side->awaitClosed;

  // 5–6: the service with the worker count read in the one place it is converted.
  indexing_ = indexing::IndexingService::make(*services.ui, index_);
  indexing_->setCoalescedUpdates(true);  // one snapshot per burst of queue changes
  auto settings = std::make_shared<reader::SettingsStoreReading>(host_.defaults);
  workerCount_ = reader::indexingWorkers(*settings);
  indexing_->setMaxWorkers(workerCount_);

  // 7: the policy; automatic building is read at every call, the manager held weakly.
  indexingPolicy_ = std::make_shared<reader::IndexingPolicy>(
      index_, indexing_,
      host_.autoBuildsOnAdd ? reader::autoBuildOnAddReader(settings) : std::function<bool()>([] { return false; }),
      [weak = std::weak_ptr<manager::DictionaryManager>(manager_)](const dict::Uuid& id) {
        auto strong = weak.lock();
        return strong && strong->sessionAddedIDs().contains(id);
      });
  indexingPolicy_->setResumesInterruptedBuilds(host_.resumesInterruptedBuilds);
  // An index found damaged while the window runs is built again now, not at the next start.
  index_->setOnIndexDamaged([policy = std::weak_ptr<reader::IndexingPolicy>(indexingPolicy_)](
                                const dict::Uuid& id, library::IndexType type) {
    if (auto rules = policy.lock()) rules->build(id, type);
  });

  // 8: the view model, through the composition root's factory.
  vm_ = services.lookupModels(host_, manager_, {});
  // A full-text search that left out dictionaries whose build failed says so and why, not "later".
  if (const auto model = std::dynamic_pointer_cast<lookup::LookupViewModel>(vm_)) {
    model->setFullTextBuildFailure([service = std::weak_ptr<indexing::IndexingService>(indexing_)](
                                       const dict::Uuid& id) -> std::optional<std::string> {
      const auto indexing = service.lock();
      if (!indexing) return std::nullopt;
      return indexing->failureReason(id, library::IndexType::fullText);
    });
  }

  // 10: the indexing status. (The Indexing pane's model belongs to the interface and is not
  // part of this graph.)
  indexingStatus_ = std::make_shared<reader::IndexingStatus>(*indexing_);

  // 12: the library change hook.
  manager_->setOnChange([vm = std::weak_ptr<reader::SessionLookupModel>(vm_),
                         policy = std::weak_ptr<reader::IndexingPolicy>(indexingPolicy_),
                         service = std::weak_ptr<indexing::IndexingService>(indexing_)] {
    if (auto model = vm.lock()) model->dictionariesChanged();
    if (auto rules = policy.lock()) rules->reconcile();
    if (auto queue = service.lock()) queue->refresh();
  });

  // 13: the snapshot relay.
  startRelay();
}

void ReaderSession::startRelay() {
  auto relay = std::make_shared<Relay>(ui_, indexing_->updates());
  relay->status = indexingStatus_;
  relay->policy = indexingPolicy_;
  relay->model = vm_;
  indexingObserver_ = relay;
  Relay::start(relay);
}

ReaderSession::~ReaderSession() {
  if (indexingObserver_) indexingObserver_->cancel();
}

bool ReaderSession::isRelaying() const { return indexingObserver_ && indexingObserver_->active.load(); }

void ReaderSession::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  if (indexingObserver_) {
    indexingObserver_->cancel();
    indexingObserver_.reset();
  }
  indexing_->cancel();
  if (vm_) vm_->cancelInFlightWork();
}

void ReaderSession::awaitShutdown(std::function<void()> done) {
  // The callbacks hold the session weakly: a wait that never ends must not keep the graph alive
  // (whoever waits holds the session for as long as it waits).
  std::weak_ptr<ReaderSession> weak = weak_from_this();
  shutdownStage_ = ShutdownStage::waitingForIndexing;
  indexing_->awaitStopped([weak, done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) {
      if (done) done();
      return;
    }
    self->shutdownStage_ = ShutdownStage::waitingForIndexCoordinator;
    auto finish = [weak, done = std::move(done)] {
      if (auto self = weak.lock()) self->shutdownStage_ = ShutdownStage::stopped;
      if (done) done();
    };
    if (self->awaitIndexClosed_) {
      self->awaitIndexClosed_(std::move(finish));
    } else {
      finish();
    }
  });
}

std::string_view ReaderSession::describe(ShutdownStage stage) {
  switch (stage) {
    case ShutdownStage::running:
      return "running";
    case ShutdownStage::waitingForIndexing:
      return "waiting for the indexing service to stop";
    case ShutdownStage::waitingForIndexCoordinator:
      return "waiting for the index coordinator to close";
    case ShutdownStage::stopped:
      return "stopped";
  }
  return "unknown";
}

}  // namespace tarnwick::session
