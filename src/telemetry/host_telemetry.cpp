/*
 * Holds the usage-statistics configuration and the state of the client that reports them. The
 * controller begins in notStarted; enterDisabled and enterEnabled hand it a client, the latter
 * with a stop source, and stop() ends them. kind_ is the published state, and client_ and task_
 * must match it, because stop() and the destructor look at kind_ to choose what to end.
 */
#include "telemetry/host_telemetry.h"

#include "shell/host_l10n.h"

namespace tarnwick::telemetry {

std::string_view rawValue(HostTelemetryProblem problem) {
  switch (problem) {
    case HostTelemetryProblem::notConfigured:
      return "notConfigured";
    case HostTelemetryProblem::invalidConfiguration:
      return "invalidConfiguration";
    case HostTelemetryProblem::initializationFailed:
      return "initializationFailed";
  }
  return "notConfigured";
}

std::optional<HostTelemetryProblem> telemetryProblemFromRawValue(std::string_view text) {
  // Searching through rawValue keeps the texts in one place; a new enumerator must join this list
  // too, or its text is not recognised.
  for (auto problem : {HostTelemetryProblem::notConfigured, HostTelemetryProblem::invalidConfiguration,
                       HostTelemetryProblem::initializationFailed}) {
    if (rawValue(problem) == text) return problem;
  }
  return std::nullopt;
}

HostTelemetryService HostTelemetryService::unconfigured() {
  HostTelemetryService service;
  service.consentScope = "unconfigured:policy1";
  service.disclosure.introduction =
      shell::HostL10n::renderModule("update",
                                    "Usage statistics are unavailable in this build because a reporting "
                                    "destination has not been configured.");
  service.availability = HostTelemetryProblem::notConfigured;
  return service;
}

// consent_ reads service_, not the moved-from parameter, and so needs service_ to be declared
// before it in the class.
HostTelemetryController::HostTelemetryController(HostTelemetryService service,
                                                 std::shared_ptr<settings::SettingsStore> defaults,
                                                 Events events, Clock now)
    : service_(std::move(service)),
      consent_{std::move(defaults), service_.consentScope},
      events_(std::move(events)),
      now_(std::move(now)) {}

HostTelemetryController::~HostTelemetryController() {
  if (kind_.get() == Kind::enabled) {
    if (task_) task_->request_stop();
    if (client_) client_->stop();
  }
}

void HostTelemetryController::enterDisabled(std::shared_ptr<TelemetryClient> client) {
  client_ = std::move(client);
  task_.reset();
  kind_.set(Kind::disabled);
}

void HostTelemetryController::enterEnabled(Collection collection) {
  client_ = std::move(collection.client);
  task_ = std::move(collection.task);
  kind_.set(Kind::enabled);
}

void HostTelemetryController::stop() {
  // Saved because the next line overwrites the kind. A second call finds stopped here and an empty
  // client_, so nothing is ended twice.
  const Kind before = kind_.get();
  kind_.set(Kind::stopped);  // published before the client stops
  if (before == Kind::enabled && task_) task_->request_stop();
  if ((before == Kind::enabled || before == Kind::disabled) && client_) client_->stop();
  client_.reset();
  task_.reset();
}

}  // namespace tarnwick::telemetry
