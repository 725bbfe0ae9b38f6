// The one place a reader is put together from its real parts: the look-up view model of
// src/lookup as each session's view model and the library's index coordinator as each session's
// index side. dictprobe's headless reader, the end-to-end tests and the application build their
// DictionaryReader from these services, so all of them run the same graph.
#pragma once

#include <memory>

#include "lookup/lookup_view_model.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "session/reader_session.h"
#include "session/session_services.h"

namespace tarnwick::session {

// Services whose sessions get a lookup::LookupViewModel (made with `options`; by default near
// words and full text come from the session's index coordinator) and an
// indexing::IndexCoordinator over `ui` and `pool`. Both must outlive every reader built with
// them.
SessionServices makeReaderServices(runtime::UiExecutor& ui, runtime::TaskPool& pool,
                                   lookup::LookupViewModel::Options options = {});

// The session's view model as the look-up view model; null for a session built with another
// factory (a stand-in) or for no session.
std::shared_ptr<lookup::LookupViewModel> lookupViewModelOf(const std::shared_ptr<ReaderSession>& session);

}  // namespace tarnwick::session
