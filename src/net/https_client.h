// The one https client of the program, over libcurl. Every download and upload goes through it.
//
// What it always does, whatever the caller asks:
// - https only (the first address and every redirect target); certificates and host names are
//   always checked against the system's trust store;
// - no cookies, no cache, no credentials, no automatic redirects (a redirect is followed only
//   when the request's RedirectPolicy allows that one target, and only to https);
// - a connect time-out and a low-speed abort (less than `lowSpeedBytes` per second for
//   `lowSpeedTime`) instead of a short total limit, which would fail slow links; a generous
//   total limit stays as a last bound;
// - a cap on the body: an announced length over the cap, or more bytes than the cap, stops the
//   transfer (`NetError::Kind::tooLarge`);
// - the body is streamed to the caller's sink as it arrives; nothing is buffered whole.
//
// `perform` blocks the calling thread (run it on the task pool, never on the UI thread). It is
// safe to call from several threads at once: each call has its own transfer. Cancellation: the
// request's stop token, or the progress callback returning false, ends the transfer within about
// a second, with `NetError::Kind::cancelled`.
//
// Tests: `HttpsClient::Trust::testAuthority(caFile)` trusts only the given certificate authority
// and then refuses every host but 127.0.0.1, so a test can never reach another address and the
// override can never weaken a real connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tarnwick::net {

class NetError : public base::Error {
 public:
  enum class Kind {
    invalidAddress,   // not an https address, unparseable, or a host the trust setting refuses
    cannotConnect,    // name resolution failed, connection refused or reset before an answer
    tls,              // the TLS handshake or the certificate check failed
    timedOut,         // connect time-out, low-speed abort or the total limit
    tooLarge,         // the body (announced or received) exceeds the request's cap
    truncated,        // the connection ended before the announced body was complete
    cancelled,        // the stop token or the progress callback stopped the transfer
    transfer,         // any other failure of the transfer
  };

  NetError(Kind kind, const std::string& message);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

std::string_view kindName(NetError::Kind kind) noexcept;

// The parts of an https address the client and the redirect policies look at.
struct Url {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  int port = 443;
  std::string text;    // the whole address as given
};

// Parses an absolute address; none when it is not one.
std::optional<Url> parseUrl(std::string_view text);

struct Header {
  std::string name;   // as sent (compare case-insensitively)
  std::string value;  // leading and trailing blanks removed
};

// What arrived before the body of the final answer.
struct ResponseHead {
  long status = 0;
  std::vector<Header> headers;
  std::optional<std::uint64_t> contentLength;  // the announced length, when announced
  std::string url;                             // the address that gave this answer
  // The value of the first header of that name (case-insensitive); none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  ResponseHead head;
  std::uint64_t bodyBytes = 0;  // bytes handed to the sink
  int redirectsFollowed = 0;
};

struct Progress {
  std::uint64_t received = 0;
  std::optional<std::uint64_t> expected;  // the announced total, when announced
};

// Which redirects to follow. The default follows none: a 3xx answer is then the final answer
// (status 3xx, its body discarded) and the caller's status check decides.
struct RedirectPolicy {
  int maxRedirects = 0;
  // Asked for each redirect before it is followed (only https targets are ever asked about);
  // none means every https target is allowed within maxRedirects.
  std::function<bool(const Url& from, const Url& to)> allow;
};

struct Request {
  std::string url;
  std::string method = "GET";   // "GET", "POST" or "HEAD"
  std::vector<Header> headers;  // sent as given
  std::string body;             // sent with POST

  std::chrono::seconds connectTimeout{30};
  std::uint32_t lowSpeedBytes = 1024;  // per second …
  std::chrono::seconds lowSpeedTime{30};  // … for this long ends the transfer
  std::chrono::seconds totalTimeout{600};  // 0: none
  std::uint64_t maxBodyBytes = 64ull << 20;  // the body cap (bytes)

  RedirectPolicy redirects;
  std::stop_token stop;

  // Called once with the head of the final answer (redirects the policy follows are not
  // reported). Returning false ends the transfer there without an error (a caller that only
  // wants the head, or refuses the status); the body is then not read.
  std::function<bool(const ResponseHead&)> onHead;
  // Receives the body of the final answer piece by piece. An exception thrown here ends the
  // transfer and leaves `perform` unchanged.
  std::function<void(std::span<const std::uint8_t>)> onBody;
  // Called at least about once a second while the transfer runs, also while it stalls; false
  // cancels it (NetError::Kind::cancelled).
  std::function<bool(const Progress&)> onProgress;
};

class HttpsClient {
 public:
  // Which certificate authorities are trusted.
  struct Trust {
    // The system's trust store: every https host may be asked.
    static Trust system() { return {}; }
    // Tests only: trust just this CA file (PEM) and refuse every host but 127.0.0.1.
    static Trust testAuthority(std::filesystem::path caFile) { return Trust{std::move(caFile)}; }
    std::filesystem::path caFile;  // empty: the system's trust store
  };

  explicit HttpsClient(Trust trust = Trust::system());

  // Runs one request to its end. Returns the final answer's head and body size (any status:
  // the caller checks it); throws NetError for a failed transfer, or the sink's exception.
  Response perform(const Request& request) const;

  // Convenience: the whole body in memory (still capped by request.maxBodyBytes); the request's
  // onBody is replaced.
  std::pair<Response, std::string> fetch(Request request) const;

  const Trust& trust() const noexcept { return trust_; }

 private:
  Trust trust_;
};

}  // namespace tarnwick::net
