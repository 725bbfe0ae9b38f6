/*
 * Puts together the services for reader sessions, with one executor and one pool serving both the
 * look-up models and the index side, and gets the concrete look-up model back from a session.
 */
#include "session/reader_composition.h"

#include <utility>

namespace tarnwick::session {

SessionServices makeReaderServices(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                   lookup::LookupViewModel::Options options) {
  SessionServices services;
  services.ui = &ui;
  services.pool = &pool;
  services.lookupModels = lookup::makeLookupViewModelFactory(ui, pool, std::move(options));
  services.indexSide = indexCoordinatorSide(ui, pool);
  return services;
}

std::shared_ptr<lookup::LookupViewModel> lookupViewModelOf(const std::shared_ptr<ReaderSession>& session) {
  if (!session) return nullptr;
  return std::dynamic_pointer_cast<lookup::LookupViewModel>(session->vm());
}

}  // namespace tarnwick::session
