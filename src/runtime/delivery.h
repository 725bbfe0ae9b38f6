// Hand-over of a job to an executor with a wait for it, used by the runtimes' Send handles.
#pragma once

#include <stop_token>

#include "runtime/ui_executor.h"

namespace tarnwick::runtime {

// Posts `job` to `executor` and blocks until it has run, or the executor destroyed it unrun, or
// `stop` was requested, whichever comes first. On the executor's own thread the job runs inline.
void runAndWait(UiExecutor& executor, UiExecutor::Job job, std::stop_token stop);

}  // namespace tarnwick::runtime
