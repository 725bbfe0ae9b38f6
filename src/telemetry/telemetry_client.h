// TelemetryClient: the usage-statistics engine. Switched on and off as the user gives or withdraws
// consent, it tests every offered event against its schema (refused events are dropped), sends the
// accepted ones through its transport in batches of at most 16, never more than one batch in
// flight, buffers at most the newest 32 events while a batch travels, never retries and never
// writes to disk.
//
// States: disabled (a new client) → enabled(session) on setEnabled(true) when the product
// identifier is 1…128 bytes and the transport starts (else `unavailable` for good). Switching off
// while a batch travels cancels it and gives `retiring` (status reads `disabled`) until that
// batch's task has ended; a session enabled meanwhile keeps its events waiting until then. Every
// session draws a new identifier; a batch task reports back with the identifier of the session
// that formed it, and only a matching report moves the state on, so a late report of an earlier
// session never disturbs a newer one. stop() is final.
//
// Threads: every operation on the UI executor's thread (`executor`, which must outlive the
// client); batch tasks run there too, apart from the transport's own work. A batch task holds the
// client weakly. Destroying the client on another thread carries its clean-up over to the UI
// executor.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "runtime/ui_executor.h"
#include "runtime/uuid.h"
#include "telemetry/telemetry_event.h"
#include "telemetry/telemetry_transport.h"

namespace tarnwick::telemetry {

inline constexpr std::size_t kMaxPendingEvents = 32;

class TelemetryClient {
 public:
  enum class Status { disabled, enabled, unavailable, stopped };

  TelemetryClient(std::string productID, TelemetrySchema schema,
                  std::shared_ptr<TelemetryTransport> transport, runtime::UiExecutor& executor);
  ~TelemetryClient();
  TelemetryClient(const TelemetryClient&) = delete;
  TelemetryClient& operator=(const TelemetryClient&) = delete;

  Status status() const;
  void setEnabled(bool enabled);
  void record(const TelemetryEvent& event);
  void stop();

  // The identifier of the enabled session (nothing unless enabled): for diagnostics and tests.
  std::optional<runtime::Uuid> sessionID() const;
  // The number of events waiting for the next batch.
  std::size_t pendingCount() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::telemetry
