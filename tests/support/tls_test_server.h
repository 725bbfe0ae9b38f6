// A small https server on 127.0.0.1 for tests of the https client and everything built on it.
//
// It makes a throw-away certificate authority and a certificate for the address 127.0.0.1 at
// start (OpenSSL; nothing is committed, nothing leaves the machine); `caFile()` is the authority
// in PEM for `net::HttpsClient::Trust::testAuthority`. Each path answers with a `TlsReply`: a
// body, a 404, a redirect, a body that is cut short (announced longer than sent), a body larger
// than announced, or a transfer that stalls after some bytes until `releaseStalled()` or the
// server's end. Unknown paths answer 404. Every request is recorded (method, path, headers,
// body). One request per connection; each connection is served on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::testing {

struct TlsReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // sent besides Content-Length
  // The Content-Length sent: by default the body's size; a larger value cuts the body short
  // (the connection closes after the body), a smaller one sends more than announced.
  std::optional<std::uint64_t> announcedLength;
  bool announceLength = true;  // false: no Content-Length, the body ends when the connection does
  // Send only this many body bytes, then hold the connection open until releaseStalled() or the
  // server's end, and close it without the rest.
  std::optional<std::size_t> stallAfter;

  static TlsReply ok(std::string body) { return TlsReply{200, std::move(body)}; }
  static TlsReply withStatus(int code, std::string body = {}) { return TlsReply{code, std::move(body)}; }
  static TlsReply redirect(std::string location, int code = 302) {
    TlsReply reply{code, {}};
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

class TlsTestServer {
 public:
  TlsTestServer();
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  void route(const std::string& path, TlsReply reply);
  // "https://127.0.0.1:<port><path>"
  std::string url(std::string_view path) const;
  int port() const { return port_; }
  const std::filesystem::path& caFile() const;

  std::vector<RecordedRequest> requests() const;
  // Lets every stalled transfer (and every later one) go on to close.
  void releaseStalled();
  // Whether a transfer is now held by stallAfter (for tests that wait for the stall).
  bool stalling() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  void acceptLoop();
  void serve(int fd);
};

}  // namespace tarnwick::testing
