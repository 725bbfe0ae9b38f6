// The application's side of usage statistics: HostTelemetryService, how and whether a build
// reports them, and HostTelemetryController, their owner in the application.
//
// This build carries one configuration, HostTelemetryService::unconfigured(): consent scope
// "unconfigured:policy1", an introduction saying that no reporting destination is configured
// (rendered in the interface language of the moment), empty disclosure texts, no privacy address,
// availability `unavailable(notConfigured)`. No transport is ever built, so no network path of
// usage statistics is reachable.
//
// The controller starts `notStarted` and never starts collecting in this build; stop() at quit
// makes it `stopped`, stopping a client it holds (after publishing the new state). Every call on
// the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "reader/reader_events.h"
#include "runtime/channel.h"
#include "runtime/observable.h"
#include "runtime/uuid.h"
#include "settings/settings_store.h"
#include "telemetry/telemetry_client.h"

namespace tarnwick::telemetry {

enum class HostTelemetryProblem { notConfigured, invalidConfiguration, initializationFailed };
std::string_view rawValue(HostTelemetryProblem problem);
// Exactly the three raw values (case-sensitive); nothing for any other text.
std::optional<HostTelemetryProblem> telemetryProblemFromRawValue(std::string_view text);

struct HostTelemetryService {
  struct Disclosure {
    std::string introduction, collected, excluded, optOut, privacyLabel;
    std::optional<std::string> privacyURL;
  };
  using Availability = std::variant<std::shared_ptr<TelemetryTransport>, HostTelemetryProblem>;

  std::string consentScope;
  Disclosure disclosure;
  Availability availability;

  // Made anew at every call, in the interface language selected at that moment.
  static HostTelemetryService unconfigured();
};

struct HostTelemetryConsent {
  std::shared_ptr<settings::SettingsStore> defaults;
  std::string scope;
};

class HostTelemetryController {
 public:
  enum class Kind { unavailable, disabled, enabled, notStarted, stopped };
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Events = std::function<runtime::Channel<reader::ReaderActivity>()>;

  struct Collection {
    runtime::Uuid id;
    std::stop_source task;
    std::shared_ptr<TelemetryClient> client;
  };

  HostTelemetryController(
      HostTelemetryService service, std::shared_ptr<settings::SettingsStore> defaults, Events events,
      Clock now = [] { return std::chrono::system_clock::now(); });
  ~HostTelemetryController();
  HostTelemetryController(const HostTelemetryController&) = delete;
  HostTelemetryController& operator=(const HostTelemetryController&) = delete;

  runtime::Observable<Kind>& state() { return kind_; }
  const HostTelemetryService& service() const { return service_; }
  const HostTelemetryConsent& consent() const { return consent_; }
  std::optional<HostTelemetryProblem> problem() const { return problem_; }

  void stop();

  // What a configured build would enter (nothing in this build calls them).
  void enterDisabled(std::shared_ptr<TelemetryClient> client);
  void enterEnabled(Collection collection);

 private:
  HostTelemetryService service_;
  HostTelemetryConsent consent_;
  Events events_;
  Clock now_;
  runtime::Observable<Kind> kind_{Kind::notStarted};
  std::optional<HostTelemetryProblem> problem_;
  std::shared_ptr<TelemetryClient> client_;  // disabled, enabled
  std::optional<std::stop_source> task_;     // enabled
};

}  // namespace tarnwick::telemetry
