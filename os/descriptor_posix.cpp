/*
 * Supplies the POSIX close that UniqueFd calls for its descriptors.
 */
#include <unistd.h>

#include "unique_fd.h"

namespace kolven {

int CloseDescriptor(int fd) { return ::close(fd); }

}  // namespace kolven
