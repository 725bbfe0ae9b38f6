// HostCrashSender: posts one approved report, once.
//
// send(crash, destination, stop): one POST of the envelope to the destination's endpoint — through
// the program's one https client (net/https_client.h: certificates checked, no cookies, no cache)
// for a configured destination; as plain http only to the loopback test receiver
// (HostCrashDestination::validated, 127.0.0.1, no proxy). Redirects are never followed; connect
// and idle time-outs of 10 s, the whole request at most 60 s. It succeeds only on an HTTP status of
// 200–299; the response body is not read. Failures throw
// HostCrashSendError: `transport` (no connection, time-out, TLS; the libcurl code), `badResponse`
// (any status outside 200–299, a redirect included) or `cancelled` (the stop token asked before
// the answer arrived). Nothing is retried.
//
// Blocking; call on a worker thread. Each call uses its own handle; thread-safe.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>

#include "crash/crash_destination.h"
#include "crash/crash_sanitizer.h"
#include "net/https_client.h"

namespace tarnwick::crash {

class HostCrashSendError : public std::runtime_error {
 public:
  enum class Kind { transport, badResponse, cancelled };
  HostCrashSendError(Kind kind, long detail, const std::string& what)
      : std::runtime_error(what), kind_(kind), detail_(detail) {}
  Kind kind() const { return kind_; }
  // The libcurl code of a transport failure, the HTTP status of a bad response.
  long detail() const { return detail_; }

 private:
  Kind kind_;
  long detail_;
};

struct HostCrashSender {
  HostCrashSender() = delete;
  // `trust`: the system's certificate authorities; tests pass their own authority, which reaches
  // only 127.0.0.1.
  static void send(const HostPendingCrash& crash, const HostCrashDestination& destination, std::stop_token stop = {},
                   const net::HttpsClient::Trust& trust = net::HttpsClient::Trust::system());
};

}  // namespace tarnwick::crash
