// TelemetryTransport: what the usage-statistics client hands every finished batch to.
//
// start() is called when the client is switched on (it may throw: the client then calls
// revokeConsent() and becomes unavailable); revokeConsent() when it is switched off; suspend()
// when an enabled client is stopped or destroyed. send() starts one request and calls `done`
// exactly once, on any thread, with nothing on acceptance or the failure; `stop` asks it to give
// up early (`done` still follows). The client issues at most one send at a time. A `done` that
// keeps the failure takes it by moving it (so the last reference never stays on the sending thread).
//
// The one implementation that reaches a network, HttpTelemetryTransport (http_telemetry_transport.h),
// posts to an https endpoint through the shared client of src/net.
#pragma once

#include <exception>
#include <functional>
#include <stop_token>

#include "telemetry/telemetry_event.h"

namespace tarnwick::telemetry {

class TelemetryTransport {
 public:
  using Done = std::function<void(std::exception_ptr failure)>;

  virtual ~TelemetryTransport() = default;
  virtual void start() = 0;
  virtual void send(TelemetryBatch batch, std::stop_token stop, Done done) = 0;
  virtual void revokeConsent() = 0;
  virtual void suspend() = 0;
};

}  // namespace tarnwick::telemetry
