// The user a local socket's peer runs as (SO_PEERCRED: the credentials the kernel took when the
// peer called connect or listen; the peer cannot change them afterwards). Nothing when the
// descriptor is not a local socket.
#pragma once

#include <sys/types.h>

#include <optional>

namespace tarnwick::shell {

std::optional<uid_t> peerUser(int socket);

}  // namespace tarnwick::shell
