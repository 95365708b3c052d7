// Kept in a file of its own: <asm/termbits.h> (termios2) cannot be included
// beside <termios.h>.
#include "pty_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace kolven::sim {

unsigned PtyLineRate(int fd) {
  struct termios2 tio {};
  if (fd < 0 || ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}

}  // namespace kolven::sim
