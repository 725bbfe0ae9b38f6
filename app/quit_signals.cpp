#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

#include "runtime/log.h"

namespace tarnwick::app {

namespace {

int pipeEnds[2] = {-1, -1};
struct sigaction previousTerm{};
struct sigaction previousInt{};

void onSignal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.app", "lifecycle");
  if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
    log.error("no pipe for the quit signals; SIGTERM and SIGINT end the process at once");
    return;
  }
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
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace tarnwick::app
