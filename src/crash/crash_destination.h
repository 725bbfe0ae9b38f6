// HostCrashDestination: where an approved crash report is posted, and the request for it.
//
// configured(receiver, dsn):
//   with a DSN: accepted only in the strict form https://KEY@oDIGITS.ingest[.us|.de].sentry.io/DIGITS
//     (KEY 32 hex digits of either case; no password, port, query or fragment); the endpoint is
//     https://HOST/api/PROJECT/envelope/ and KEY the public key. Any other DSN: nothing (and the
//     receiver is then not considered).
//   without one: the loopback test receiver (validated()), with no public key.
// validated(receiver): exactly http://127.0.0.1:PORT/api/1/envelope/ (a port 1–65535, nothing
//   else) or nothing. Tests reach it through configured(receiver, nothing).
// bundled(isDevelopment, dsn): the destination of a build — none for a development build or when
//   the build carries no DSN (the Debian build: TARNWICK_CRASH_DSN, config::kCrashReportDSN in
//   crash/crash_config.h, is empty, so nothing can be sent and the review window offers keeping
//   and deleting only).
//
// A plain immutable value; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crash/crash_sanitizer.h"

namespace tarnwick::crash {

inline constexpr std::string_view kEnvelopeMediaType = "application/x-sentry-envelope";
inline constexpr std::string_view kCrashUserAgent = "tarnwick.crash-report/1";

struct HostCrashRequest {
  std::string url;
  std::string method;  // "POST"
  std::string body;    // the envelope
  std::vector<std::pair<std::string, std::string>> headers;
  int timeoutSeconds = 60;  // the whole request
};

struct HostCrashDestination {
  std::string endpoint;
  std::optional<std::string> publicKey;

  static std::optional<HostCrashDestination> bundled(bool isDevelopment, std::string_view dsn);
  static std::optional<HostCrashDestination> configured(const std::optional<std::string>& receiver,
                                                        const std::optional<std::string>& dsn);
  static std::optional<std::string> validated(const std::optional<std::string>& receiver);

  // The host of `endpoint` ("127.0.0.1", "o123.ingest.sentry.io").
  std::string host() const;
  // Whether `endpoint` is the plain-http loopback receiver (the only non-https address allowed).
  bool isLoopbackReceiver() const { return validated(endpoint).has_value(); }
  HostCrashRequest request(const HostPendingCrash& crash) const;

  friend bool operator==(const HostCrashDestination&, const HostCrashDestination&) = default;
};

}  // namespace tarnwick::crash
