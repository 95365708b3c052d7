// On Windows the only descriptors the programs own are Winsock sockets.
#include <winsock2.h>

#include <cerrno>

#include "unique_fd.h"

namespace kolven {

int CloseDescriptor(int fd) {
  if (::closesocket(static_cast<SOCKET>(fd)) == 0) return 0;
  errno = EIO;
  return -1;
}

}  // namespace kolven
