// ReaderSession: the object graph of one activation of the reader — the dictionary manager, its
// index coordinator, the indexing service, the indexing policy, the look-up view model and the
// indexing status — wired together by the library change hook and the snapshot relay.
//
// The reader coordinator builds a session whenever the reader needs one and none is current,
// hands it to the lifecycle machine (sessions are compared by identity) and calls teardown() on
// deactivation; a torn-down session is never used again, the next activation builds a new one.
//
// Wiring:
//  - The library change hook (the manager's onChange) holds the view model, the policy and the
//    service weakly and, on every change, calls in this order whichever still exists: the view
//    model's dictionariesChanged(), the policy's reconcile(), the service's refresh().
//  - The snapshot relay reads the service's updates on the UI executor without a thread of its
//    own: the channel's arrival callback posts one drain job, which hands each snapshot in order
//    to the indexing status and then to the policy (each held weakly). It ends with the stream or
//    at teardown.
//  - The worker count is read once, at construction, through reader::indexingWorkers (rounded
//    half away from zero, kept within 1…3); automatic building is read again at every policy
//    call; "added in this session" asks the manager, held weakly (false once it is gone).
//
// Threading: made, used, torn down and destroyed on the UI executor. make() returns a session
// whose last reference may go on any thread (the lifecycle machine's stop effect holds one on
// the pool): the destruction is then carried out on the UI executor.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "indexing/indexing_managing.h"
#include "indexing/indexing_service.h"
#include "manager/dictionary_manager.h"
#include "reader/host_context.h"
#include "reader/indexing_policy.h"
#include "reader/indexing_status.h"
#include "reader/session_lookup_model.h"
#include "session/session_services.h"

namespace tarnwick::session {

class ReaderSession final : public std::enable_shared_from_this<ReaderSession> {
 public:
  // How far the shutdown wait has come (for the log of a deactivation that gave up waiting).
  enum class ShutdownStage { running, waitingForIndexing, waitingForIndexCoordinator, stopped };

  // Builds the graph (see the file comment). Cannot fail. Call on the UI executor.
  static std::shared_ptr<ReaderSession> make(const reader::HostContext& host, const SessionServices& services);
  ~ReaderSession();
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;

  // The members, set once at construction and never replaced.
  const std::shared_ptr<manager::DictionaryManager>& manager() const { return manager_; }
  const std::shared_ptr<indexing::IndexingManaging>& index() const { return index_; }
  const std::shared_ptr<indexing::IndexingService>& indexing() const { return indexing_; }
  const std::shared_ptr<reader::IndexingPolicy>& indexingPolicy() const { return indexingPolicy_; }
  const std::shared_ptr<reader::SessionLookupModel>& vm() const { return vm_; }
  const std::shared_ptr<reader::IndexingStatus>& indexingStatus() const { return indexingStatus_; }
  const reader::HostContext& host() const { return host_; }
  // The executor and pool the session was built with (they outlive it).
  runtime::UiExecutor& ui() const { return ui_; }
  runtime::TaskPool& pool() const { return pool_; }

  // The worker limit handed to the indexing service.
  int workerCount() const { return workerCount_; }
  // Whether the snapshot relay still runs.
  bool isRelaying() const;

  // Stops the session's work without waiting: the relay ends, the indexing service starts its
  // shutdown, the view model closes its work and the manager (and with it the index side).
  // Later calls do nothing.
  void teardown();
  bool isTornDown() const { return tornDown_; }

  // Waits until the indexing service has stopped and then until the index side has closed;
  // `done` is called on the UI executor. Starts the service's shutdown when teardown() has not.
  void awaitShutdown(std::function<void()> done);
  ShutdownStage shutdownStage() const { return shutdownStage_; }
  static std::string_view describe(ShutdownStage stage);

 private:
  struct Relay;
  ReaderSession(const reader::HostContext& host, const SessionServices& services);
  void build(const SessionServices& services);
  void startRelay();

  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  reader::HostContext host_;
  std::shared_ptr<manager::DictionaryManager> manager_;
  std::shared_ptr<indexing::IndexingManaging> index_;
  std::shared_ptr<indexing::IndexingService> indexing_;
  std::shared_ptr<reader::IndexingPolicy> indexingPolicy_;
  std::shared_ptr<reader::SessionLookupModel> vm_;
  std::shared_ptr<reader::IndexingStatus> indexingStatus_;
  std::function<void(std::function<void()>)> awaitIndexClosed_;
  std::shared_ptr<Relay> indexingObserver_;
  int workerCount_ = 1;
  bool tornDown_ = false;
  ShutdownStage shutdownStage_ = ShutdownStage::running;
};

}  // namespace tarnwick::session
