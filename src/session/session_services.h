// What every reader session is built with besides the host context: the UI executor and task
// pool everything runs on, the factory of the session's look-up view model, and the factory of
// the session's index side (by default the library's index coordinator).
#pragma once

#include <functional>
#include <memory>

#include "indexing/indexing_managing.h"
#include "indexing/registry_interfaces.h"
#include "reader/session_lookup_model.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"

namespace tarnwick::session {

// The index side of one session's library: what the manager owns, what the indexing service and
// the indexing policy ask, and how the session waits until it has closed. Usually all three are
// one index coordinator.
struct SessionIndexSide {
  std::shared_ptr<indexing::LibraryIndexing> library;
  std::shared_ptr<indexing::IndexingManaging> managing;
  // Closes the index side and calls `done` on the UI executor once nothing of it runs any more.
  // Null: closing is immediate.
  std::function<void(std::function<void()> done)> awaitClosed;
};

// Called once per session, on the UI executor, when the session's manager first asks for its
// index side; the registry is the manager, held weakly.
using SessionIndexSideFactory = std::function<SessionIndexSide(std::weak_ptr<indexing::DictionaryRegistry>)>;

struct SessionServices {
  // Both outlive every session, coordinator and facade built with them.
  runtime::UiExecutor* ui = nullptr;
  runtime::TaskPool* pool = nullptr;
  // Builds each session's look-up view model. Required.
  reader::SessionLookupModelFactory lookupModels;
  // Null: the library's index coordinator over `ui` and `pool` (indexing::IndexCoordinator).
  SessionIndexSideFactory indexSide;
};

// The index coordinator as a session's index side.
SessionIndexSideFactory indexCoordinatorSide(runtime::UiExecutor& ui, runtime::TaskPool& pool);

}  // namespace tarnwick::session
