/*
 * Checks an endpoint, encodes a batch and posts it from a pool thread. The constructor lets only
 * an acceptable endpoint through, so send() uses endpoint_ without testing it again. send()
 * encodes on the caller's thread and submits a task that holds its own client, request and stop
 * tokens, not the transport. The transport may therefore go first: its destructor signals alive_
 * and does not wait. The outcome reaches done as an exception pointer, null for success.
 */
#include "telemetry/http_telemetry_transport.h"

#include <cstdint>
#include <limits>
#include <stop_token>

namespace tarnwick::telemetry {
namespace {

const char* describe(TelemetryTransportError::Kind kind) {
  switch (kind) {
    case TelemetryTransportError::Kind::invalidEndpoint:
      return "invalid endpoint";
    case TelemetryTransportError::Kind::oversizedBatch:
      return "oversized batch";
    case TelemetryTransportError::Kind::rejectedResponse:
      return "rejected response";
  }
  return "telemetry transport";
}

bool schemeIsHttps(std::string_view scheme) {
  if (scheme.size() != 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    // The unsigned char cast is needed because tolower is undefined for a negative char other than
    // EOF.
    if (static_cast<char>(std::tolower(static_cast<unsigned char>(scheme[i]))) != "https"[i]) return false;
  }
  return true;
}

}  // namespace

TelemetryTransportError::TelemetryTransportError(Kind kind)
    : std::runtime_error(describe(kind)), kind_(kind) {}

bool isAcceptableEndpoint(const std::string& endpoint) {
  const auto colon = endpoint.find("://");
  if (colon == std::string::npos || !schemeIsHttps(std::string_view(endpoint).substr(0, colon))) return false;
  if (endpoint.find_first_of("?#") != std::string::npos) return false;  // a query or fragment
  const std::string_view rest = std::string_view(endpoint).substr(colon + 3);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos) return false;  // a user name or password
  // Cuts off the port: "host:8443" gives "host". A bracketed host has colons of its own and ends
  // at its bracket; without a closing one, npos + 1 wraps to 0 and the empty host is refused
  // below.
  const std::string_view host =
      authority.substr(0, authority.starts_with('[') ? authority.find(']') + 1 : authority.rfind(':'));
  if (host.empty() || host == "[]") return false;
  return net::parseUrl(endpoint).has_value();
}

HttpTelemetryTransport::HttpTelemetryTransport(std::string endpoint, net::HttpsClient client,
                                               runtime::TaskPool& pool, Limits limits)
    : endpoint_(std::move(endpoint)), client_(std::move(client)), pool_(pool), limits_(limits) {
  if (!isAcceptableEndpoint(endpoint_))
    throw TelemetryTransportError(TelemetryTransportError::Kind::invalidEndpoint);
}

HttpTelemetryTransport::~HttpTelemetryTransport() { alive_.request_stop(); }

std::string HttpTelemetryTransport::encodeWithinLimits(const TelemetryBatch& batch) {
  const auto oversized = [] {
    return TelemetryTransportError(TelemetryTransportError::Kind::oversizedBatch);
  };
  if (batch.productID.size() > kMaxProductIDBytes || batch.events.size() > kMaxBatchEvents) throw oversized();
  for (const TelemetryEvent& event : batch.events) {
    if (event.name.size() > kMaxNameBytes || event.parameters.size() > kMaxParameters) throw oversized();
    for (const auto& [key, value] : event.parameters) {
      if (key.size() > kMaxKeyBytes || value.size() > kMaxValueBytes) throw oversized();
    }
  }
  std::string body = batch.toJson();
  // Still needed after the tests above: under the limits listed in the header, the texts alone can
  // reach 16 × 16 × (64 + 128) + 16 × 64 + 128 = 50,304 bytes, and JSON punctuation and escapes
  // come on top.
  if (body.size() > kMaxEncodedBatchBytes) throw oversized();
  return body;
}

void HttpTelemetryTransport::send(TelemetryBatch batch, std::stop_token stop, Done done) {
  std::string body;
  try {
    body = encodeWithinLimits(batch);
  } catch (...) {
    // Here done runs on the caller's thread before send() returns, so a caller cannot count on
    // being called from the pool.
    done(std::current_exception());
    return;
  }
  net::Request request;
  request.url = endpoint_;
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = std::move(body);
  request.connectTimeout = limits_.connect;
  request.lowSpeedBytes = 1;
  request.lowSpeedTime = limits_.idle;
  request.totalTimeout = limits_.total;
  request.maxBodyBytes = std::numeric_limits<std::uint64_t>::max();  // never read: no cap needed
  request.onHead = [](const net::ResponseHead&) { return false; };   // the answer's body is never read
  pool_.submit(runtime::TaskPriority::utility,
               [client = client_, request = std::move(request), stop, alive = alive_.get_token(),
                done = std::move(done)](std::stop_token poolStop) mutable {
                 std::stop_source either;
                 // A stop_callback whose token is already stopped fires while it is constructed,
                 // so a stop asked for while the task was queued still reaches the request.
                 // `either` is declared first because the callbacks refer to it and must be
                 // destroyed before it.
                 std::stop_callback fromPool(poolStop, [&] { either.request_stop(); });
                 std::stop_callback fromCaller(stop, [&] { either.request_stop(); });
                 std::stop_callback fromTransport(alive, [&] { either.request_stop(); });
                 request.stop = either.get_token();
                 std::exception_ptr failure;
                 try {
                   const net::Response response = client.perform(request);
                   if (response.head.status < 200 || response.head.status > 299) {
                     // Thrown inside the try so that a bad status and a failed request reach done
                     // by the same path.
                     throw TelemetryTransportError(TelemetryTransportError::Kind::rejectedResponse);
                   }
                 } catch (...) {
                   failure = std::current_exception();
                 }
                 // Handed over whole: this thread keeps no reference to the failure once `done` has it.
                 done(std::move(failure));
               });
}

}  // namespace tarnwick::telemetry
