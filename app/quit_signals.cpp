#include "app/quit_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <string>
#include <optional>

#include "runtime/log.h"

namespace tarnwick::app {

namespace {

int pipeEnds[2] = {-1, -1};   // signal numbers for the UI thread
int watchEnds[2] = {-1, -1};  // signal numbers, kQuitStarted and kStop for the watchdog
volatile sig_atomic_t signalled = 0;
struct sigaction previousTerm{};
struct sigaction previousInt{};

constexpr unsigned char kLoopRuns = 0xfd;
constexpr unsigned char kQuitStarted = 0xfe;
constexpr unsigned char kStop = 0xff;

void writeByte(int fd, unsigned char byte) {
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

void onSignal(int number) {
  if (signalled != 0) _exit(128 + number);  // the second signal: at once
  signalled = number;
  const int saved = errno;
  writeByte(pipeEnds[1], static_cast<unsigned char>(number));
  writeByte(watchEnds[1], static_cast<unsigned char>(number));
  errno = saved;
}

// Stderr only: the UI thread may hold any lock when the watchdog ends the process.
void endNow(const char* message, int status) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, std::char_traits<char>::length(message));
  _exit(status);
}

// Waits on the watch pipe until kStop; a signal not taken by the UI thread within
// kSignalTakeLimit of its coming (or of kLoopRuns, when it came during the start), or a quit not
// over within kQuitLimit, ends the process.
void watch(int fd) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> deadline;
  bool quitting = false;
  bool loopRuns = false;
  int pending = 0;  // a signal's number, not yet taken
  int status = 1;
  const char* message = "";
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) endNow(message, status);
      timeout = static_cast<int>(left);
    }
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, timeout) <= 0) continue;  // a deadline is checked at the top
    unsigned char byte = 0;
    const ssize_t got = ::read(fd, &byte, 1);
    if (got < 0 && errno == EAGAIN) continue;
    if (got <= 0 || byte == kStop) return;
    if (byte == kQuitStarted) {
      if (quitting) continue;
      quitting = true;
      deadline = Clock::now() + QuitSignals::kQuitLimit;
      message = "tarnwick: the quit did not end in time; ending the process\n";
      continue;
    }
    if (byte == kLoopRuns) {
      loopRuns = true;
    } else if (pending == 0) {
      pending = byte;
    }
    if (pending != 0 && loopRuns && !deadline) {
      status = 128 + pending;
      deadline = Clock::now() + QuitSignals::kSignalTakeLimit;
      message = "tarnwick: the window did not take the signal in time (busy); ending the process\n";
    }
  }
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.app", "lifecycle");
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    log.error("no pipe for the quit signals; SIGTERM and SIGINT end the process at once");
    return;
  }
  if (::pipe2(watchEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    log.error("no pipe for the quit watchdog; a busy window may not end on SIGTERM or SIGINT");
    watchEnds[0] = watchEnds[1] = -1;
  } else {
    watchdog_ = std::thread(watch, watchEnds[0]);
  }
  signalled = 0;
  struct sigaction action{};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &previousTerm);
  ::sigaction(SIGINT, &action, &previousInt);
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1) Q_EMIT requested(byte);
  });
}

QuitSignals::~QuitSignals() {
  if (!notifier_) return;
  ::sigaction(SIGTERM, &previousTerm, nullptr);
  ::sigaction(SIGINT, &previousInt, nullptr);
  delete notifier_;
  if (watchdog_.joinable()) {
    writeByte(watchEnds[1], kStop);
    watchdog_.join();
    ::close(watchEnds[0]);
    ::close(watchEnds[1]);
    watchEnds[0] = watchEnds[1] = -1;
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::quitStarted() { writeByte(watchEnds[1], kQuitStarted); }

void QuitSignals::loopRuns() { writeByte(watchEnds[1], kLoopRuns); }

}  // namespace tarnwick::app
