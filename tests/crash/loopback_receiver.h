// LoopbackReceiver: a plain HTTP/1.1 receiver on 127.0.0.1 for tests of the crash sender. It
// accepts connections on a free port, reads one request (head and Content-Length body), records
// it and answers with the status the test chose (a Location header with a 3xx). One thread; the
// destructor stops it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class LoopbackReceiver {
 public:
  explicit LoopbackReceiver(int status = 200);
  ~LoopbackReceiver();
  LoopbackReceiver(const LoopbackReceiver&) = delete;
  LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

  int port() const { return port_; }
  // http://127.0.0.1:PORT/api/1/envelope/
  std::string envelopeURL() const;
  void setStatus(int status) { status_ = status; }
  // Holds every answer until release() (a send that is cancelled while it waits).
  void holdAnswers() { holding_ = true; }
  void release();
  std::vector<ReceivedRequest> requests() const;
  // Waits (up to `seconds`) until `count` requests have arrived.
  bool waitForRequests(std::size_t count, int seconds = 60) const;

 private:
  void serve();
  void answer(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> status_;
  std::atomic<bool> holding_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ReceivedRequest> requests_;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace tarnwick::testing
