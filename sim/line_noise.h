// What a receiver set to one bit rate makes of bytes sent at another: the
// emulator's model of a line whose two ends disagree on the rate.
#pragma once

#include <string>
#include <string_view>

namespace kolven::sim {

// The bytes a UART listening at `heardRate` delivers for `bytes` sent back
// to back at `sentRate`, 8N1 at both ends. The sent frames (start bit low,
// eight data bits least significant first, stop bit high; the line high
// before and after) are sampled as a UART samples them: a falling edge starts
// a frame, its start bit is checked half a bit later (high again: a glitch,
// the receiver looks for the next edge), then each bit is read in its middle,
// at the receiver's own rate. A frame whose stop bit reads low (a framing
// error) is still delivered as read, as a Linux tty without input parity
// checking does; the next frame then waits for the line to go high and fall
// again. Equal rates give `bytes` back. The mapping is exact and repeatable,
// for example ':' sent at 9600 and heard at 57600 gives "\0\xE0\0", 0x00
// sent at 57600 and heard at 9600 gives 0xFF, and 0xFF sent at 57600 gives
// nothing at 9600.
std::string HeardAt(std::string_view bytes, unsigned sentRate, unsigned heardRate);

}  // namespace kolven::sim
