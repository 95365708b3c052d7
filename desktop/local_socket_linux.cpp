// The peer's user on Linux: SO_PEERCRED.
#include "local_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace kolven::local {

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

}  // namespace kolven::local
