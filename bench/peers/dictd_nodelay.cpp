// Preloaded into Debian's dictd by bench/peers.sh: every accepted connection gets TCP_NODELAY.
// dictd writes an answer in several small writes; with Nagle's rule each write after the first
// waits for the client's acknowledgement, which a client that delays it (as Debian's `dict`
// does, being no different from any other) holds back for up to 40 ms. That wait is the
// harness's, not dictd's work; with it gone, `dict` whole processes time dictd itself.
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

int noDelay(int fd) {
  int one = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

extern "C" {

int accept(int s, sockaddr* address, socklen_t* length) {
  static int (*real)(int, sockaddr*, socklen_t*);
  if (!real) real = reinterpret_cast<int (*)(int, sockaddr*, socklen_t*)>(dlsym(RTLD_NEXT, "accept"));
  return noDelay(real(s, address, length));
}

int accept4(int s, sockaddr* address, socklen_t* length, int flags) {
  static int (*real)(int, sockaddr*, socklen_t*, int);
  if (!real) real = reinterpret_cast<int (*)(int, sockaddr*, socklen_t*, int)>(dlsym(RTLD_NEXT, "accept4"));
  return noDelay(real(s, address, length, flags));
}

}  // extern "C"
