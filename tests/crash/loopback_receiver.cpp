/*
 * Runs a small HTTP server on a background thread so that a test can inspect what a client sent.
 * The constructor has the socket listening before it starts the thread; serve() then takes one
 * connection at a time and hands it to answer(), which reads, records and replies. Tests and the
 * thread share requests_ and released_ under mutex_, with changed_ signalling both new requests
 * and the release, while the status and the two flags are atomics.
 */
#include "loopback_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace tarnwick::testing {

LoopbackReceiver::LoopbackReceiver(int status) : status_(status) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
    throw std::runtime_error("bind");
  }
  // Port 0 let the kernel pick a free port, so the chosen number has to be read back.
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses listener_ and answer() uses port_ without a lock.
  thread_ = std::thread([this] { serve(); });
}

LoopbackReceiver::~LoopbackReceiver() {
  // The flag is set before the release, so a held answer that wakes up finds the loop ending. The
  // join precedes the close, so the thread never polls a closed descriptor.
  stopping_ = true;
  release();
  thread_.join();
  ::close(listener_);
}

std::string LoopbackReceiver::envelopeURL() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/api/1/envelope/";
}

// released_ is never set back: after one release, holdAnswers() no longer delays anything.
void LoopbackReceiver::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

std::vector<ReceivedRequest> LoopbackReceiver::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts all requests since construction and returns false on timeout. A request counts before its
// reply is sent.
bool LoopbackReceiver::waitForRequests(std::size_t count, int seconds) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return requests_.size() >= count; });
}

void LoopbackReceiver::serve() {
  while (!stopping_) {
    pollfd poller{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long an idle thread takes to notice stopping_.
    if (::poll(&poller, 1, 50) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void LoopbackReceiver::answer(int client) {
  std::string data;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  ReceivedRequest request;
  std::size_t bodyLength = 0;
  while (true) {
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        std::size_t lineStart = 0;
        bool first = true;
        while (lineStart < headEnd) {
          // Always found: headEnd itself points at a "\r\n", which ends the last header line.
          const std::size_t lineEnd = data.find("\r\n", lineStart);
          const std::string line = data.substr(lineStart, lineEnd - lineStart);
          lineStart = lineEnd + 2;
          if (first) {
            first = false;
            const auto space = line.find(' ');
            request.method = line.substr(0, space);
            // For "POST /a HTTP/1.1" the spaces are at 4 and 7, so 7 - 4 - 1 = 2 characters give
            // "/a".
            request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
            continue;
          }
          const auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string name = line.substr(0, colon);
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
          std::string value = line.substr(colon + 1);
          value.erase(0, value.find_first_not_of(' '));
          request.headers[name] = value;
        }
        if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
          bodyLength = std::stoul(length->second);
        }
      }
    }
    // The 4 is the blank-line separator: a head of 100 bytes and a body of 20 need 124.
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength) break;
    pollfd poller{client, POLLIN, 0};
    if (::poll(&poller, 1, 10'000) <= 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  request.body = data.substr(headEnd + 4, bodyLength);
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(std::move(request));
    changed_.notify_all();
    // Recorded before the hold, so a test can see the request while its sender still waits. The
    // wait gives up mutex_, but no other connection is served meanwhile.
    if (holding_) changed_.wait(lock, [this] { return released_; });
  }
  // Read after the hold, and once, so the status line and the Location decision agree.
  const int status = status_;
  std::string response = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 2\r\nConnection: close\r\n";
  if (status >= 300 && status < 400) response += "Location: http://127.0.0.1:" + std::to_string(port_) + "/elsewhere\r\n";
  response += "\r\nok";
  ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
}

}  // namespace tarnwick::testing
