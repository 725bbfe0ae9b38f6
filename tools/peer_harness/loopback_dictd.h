// Debian's dictd server on 127.0.0.1 and a DICT protocol (RFC 2229) client, for the peer
// comparisons in tests/peers and bench/: the server serves the given dictd dictionaries on a free
// loopback port for the lifetime of the object; the client runs MATCH and DEFINE over one
// connection with TCP_NODELAY (and, on request, TCP_QUICKACK after each read, so that dictd's
// answer, sent in several writes, is not held up by our delayed acknowledgement: a 40 ms stall
// that is not dictd's work).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::peers {

class LoopbackDictd {
 public:
  // Writes dictd.conf into `dir` (made readable to dictd, which drops its privileges) with one
  // database per `.index` file, named after the file's stem ("wn" for wn.index; the data file is
  // the `.dict.dz` beside it), and starts dictd without a shell. running() is false when dictd is
  // not installed or did not start accepting connections.
  LoopbackDictd(const std::filesystem::path& dir, const std::vector<std::filesystem::path>& indexes);
  ~LoopbackDictd();
  LoopbackDictd(const LoopbackDictd&) = delete;
  LoopbackDictd& operator=(const LoopbackDictd&) = delete;

  bool running() const { return running_; }
  int port() const { return port_; }

 private:
  std::filesystem::path pidFile_;
  int port_ = -1;
  bool running_ = false;
};

class DictConnection {
 public:
  explicit DictConnection(int port, bool quickAck = false);
  ~DictConnection();
  DictConnection(const DictConnection&) = delete;
  DictConnection& operator=(const DictConnection&) = delete;

  bool connected() const { return connected_; }
  // The headwords `strategy` matches for `word` in database `db` ("*" for all); empty for
  // "552 no match" or a failure.
  std::vector<std::string> match(const std::string& db, const std::string& strategy, const std::string& word);

 private:
  std::string readLine();

  bool quickAck_;
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
  std::size_t pos_ = 0;
};

}  // namespace tarnwick::peers
