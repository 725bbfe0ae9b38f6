// HttpTelemetryTransport: posts each usage-statistics batch as JSON to one https endpoint through
// the program's https client (src/net): no cookies, credentials or cache, no redirect followed (a
// 3xx answer is a rejected response), connect and idle limits of 10 s and 15 s in all. It waits
// only for the answer's head: the body is never read.
//
// Endpoint (checked at creation, else TelemetryTransportError::invalidEndpoint): the scheme in any
// case is "https", a non-empty host, no user name, password, query or fragment. Path and port are
// not examined.
//
// send(): a batch over the limits of telemetry_event.h (product identifier over 128 bytes, over 16
// events, a name or key over 64 bytes, over 16 parameters, a value over 128 bytes) or encoded
// longer than 65,536 bytes fails with oversizedBatch before any request; an answer outside
// 200…299 fails with rejectedResponse; the client's NetError (cannot connect, TLS, timed out,
// cancelled …) is passed on unchanged. The request runs on the task pool; `done` is called there.
// start(), revokeConsent() and suspend() do nothing. Destroying the transport cancels a request
// still running. No state beyond the endpoint: no queue, no retry, no log.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "net/https_client.h"
#include "runtime/task_pool.h"
#include "telemetry/telemetry_transport.h"

namespace tarnwick::telemetry {

class TelemetryTransportError : public std::runtime_error {
 public:
  enum class Kind { invalidEndpoint, oversizedBatch, rejectedResponse };
  explicit TelemetryTransportError(Kind kind);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Whether `endpoint` is acceptable (see above).
bool isAcceptableEndpoint(const std::string& endpoint);

class HttpTelemetryTransport final : public TelemetryTransport {
 public:
  struct Limits {
    std::chrono::seconds connect{10};
    std::chrono::seconds idle{10};
    std::chrono::seconds total{15};
  };

  // Throws TelemetryTransportError(invalidEndpoint).
  HttpTelemetryTransport(std::string endpoint, net::HttpsClient client, runtime::TaskPool& pool,
                         Limits limits);
  HttpTelemetryTransport(std::string endpoint, net::HttpsClient client, runtime::TaskPool& pool)
      : HttpTelemetryTransport(std::move(endpoint), std::move(client), pool, Limits{}) {}
  ~HttpTelemetryTransport() override;

  void start() override {}
  void send(TelemetryBatch batch, std::stop_token stop, Done done) override;
  void revokeConsent() override {}
  void suspend() override {}

  // The limit test and encoding of send(): the body, or throws oversizedBatch.
  static std::string encodeWithinLimits(const TelemetryBatch& batch);

 private:
  std::string endpoint_;
  net::HttpsClient client_;
  runtime::TaskPool& pool_;
  Limits limits_;
  std::stop_source alive_;  // stopped when the transport goes: running requests give up
};

}  // namespace tarnwick::telemetry
