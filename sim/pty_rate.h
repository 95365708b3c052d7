// The bit rate the host set on its side of a pseudo-terminal.
#pragma once

namespace kolven::sim {

// Output bit rate of the tty behind `fd` (a pty master reports its slave's
// settings), in bit/s, non-standard rates such as 31250 included. Returns 0 when
// the rate cannot be read (closed or invalid fd). Does not take ownership of fd.
unsigned PtyLineRate(int fd);

}  // namespace kolven::sim
