/*
 * Asks the kernel for the uid of a local socket's peer, giving nothing unless a complete ucred
 * comes back.
 */
#include "shell/peer_credentials.h"

#include <sys/socket.h>

namespace tarnwick::shell {

std::optional<uid_t> peerUser(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (socket < 0 || ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace tarnwick::shell
