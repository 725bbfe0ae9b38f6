/*
 * Runs a dictd daemon on a loopback port and queries it over a socket. LoopbackDictd picks the
 * port, writes the configuration, launches the daemon and polls until it accepts; its destructor
 * finds the daemon again through the pid file. DictConnection connects with retries, checks the
 * greeting, then sends MATCH commands. Its reads all go through readLine, which keeps unread bytes
 * between calls, so a reply must be consumed before the next command.
 */
#include "loopback_dictd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

extern char** environ;

namespace tarnwick::peers {
namespace fs = std::filesystem;
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

// Binding port 0 lets the kernel choose an unused port, which getsockname writes back into addr.
// The socket is closed again so that dictd can bind that number itself.
int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr = loopback(0);
  socklen_t length = sizeof addr;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0;
  ::close(fd);
  return ok ? ntohs(addr.sin_port) : -1;
}

bool accepting(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Runs argv (looked up on PATH, no shell) and returns its exit status; 127 when it cannot start.
int run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 127;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return 127;
  // A child ended by a signal has no exit status and also gives 127.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

}  // namespace

LoopbackDictd::LoopbackDictd(const fs::path& dir, const std::vector<fs::path>& indexes)
    : pidFile_(dir / "dictd.pid") {
  port_ = freeLoopbackPort();
  if (port_ < 0) return;
  std::string conf = "global {\n  listen_to 127.0.0.1\n}\naccess {\n  allow 127.0.0.1\n}\n";
  for (const fs::path& index : indexes) {
    fs::path data = index;
    data.replace_extension(".dict.dz");
    conf += "database " + index.stem().string() + " {\n  data \"" + data.string() + "\"\n  index \"" +
            index.string() + "\"\n}\n";
  }
  // The temporary stream closes at the end of this statement, so the file is complete before dictd
  // starts.
  std::ofstream(dir / "dictd.conf") << conf;
  // dictd drops its privileges and then reads its configuration: let it read the folder.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  // dictd detaches and writes its process id; it is stopped by that id in the destructor.
  if (run({"dictd", "--config", (dir / "dictd.conf").string(), "-p", std::to_string(port_), "--listen-to",
           "127.0.0.1", "--pid-file", pidFile_.string()}) != 0) {
    return;
  }
  // Sleeps at most 100 times 50 ms, about 5 seconds, and not at all if the first probe connects.
  for (int i = 0; i < 100 && !accepting(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  running_ = accepting(port_);
}

LoopbackDictd::~LoopbackDictd() {
  // Tests port_ rather than running_, so a daemon that started but missed the constructor's wait
  // is still stopped.
  if (port_ < 0) return;
  for (int i = 0; i < 40 && !fs::exists(pidFile_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(pidFile_);
  long pid = 0;
  // An id of 0 or below would make kill address a whole group of processes, and 1 is init, so only
  // larger ids are signalled.
  if (in >> pid && pid > 1) ::kill(static_cast<pid_t>(pid), SIGTERM);
}

DictConnection::DictConnection(int port, bool quickAck) : quickAck_(quickAck) {
  for (int attempt = 0; attempt < 100 && !connected_; ++attempt) {
    // Each attempt gets a fresh socket, because the one whose connect failed is closed below.
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr = loopback(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Once connected there is no retry: a greeting other than 220 leaves connected_ false, and
      // the destructor closes the socket.
      connected_ = readLine().starts_with("220");
      return;
    }
    ::close(fd_);
    fd_ = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

DictConnection::~DictConnection() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> DictConnection::match(const std::string& db, const std::string& strategy,
                                               const std::string& word) {
  const std::string command = "MATCH " + db + " " + strategy + " \"" + word + "\"\r\n";
  if (::send(fd_, command.data(), command.size(), 0) != static_cast<ssize_t>(command.size())) return {};
  std::vector<std::string> found;
  if (!readLine().starts_with("152")) return found;
  // An empty line also ends the loop, since readLine returns one when the connection closes. From
  // the line wn "apple" the quotes at 3 and 9 give the five characters of apple.
  for (std::string line = readLine(); line != "." && !line.empty(); line = readLine()) {
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    if (open != std::string::npos && close > open) found.push_back(line.substr(open + 1, close - open - 1));
  }
  // Left unread, this status line would be taken for the next command's reply.
  readLine();  // 250 ok
  return found;
}

std::string DictConnection::readLine() {
  std::string line;
  while (true) {
    // Receives only when the buffer is used up: one chunk may hold several lines, and a line may
    // span chunks.
    if (pos_ == buffer_.size()) {
      if (quickAck_) {
        // Linux does not keep this option set permanently, so it is renewed before each recv.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      }
      char chunk[8192];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return line;
      buffer_.assign(chunk, static_cast<std::size_t>(n));
      pos_ = 0;
    }
    const char c = buffer_[pos_++];
    if (c == '\n') break;
    if (c != '\r') line += c;
  }
  return line;
}

}  // namespace tarnwick::peers
