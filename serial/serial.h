// Serial port access: a process-wide table of open ports addressed by number.
//
// Port numbers 1..kComPortCount name the ports (see port_map.h for how a
// number reaches a device); 0 and numbers above make every operation fail
// without effect.
// Calls never wait for data: callers poll ComRxCount() and then fetch bytes
// with ComReadByte(). Sessions on several threads may use the table at once:
// calls on one port follow one another, other ports go on meanwhile, and the
// last error, write error, failure and error flags are each thread's own.
//
// Texts crossing the line are byte strings: one char per byte (0..255).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kolven_contract.h"  // the rate codes kRateIdle and kRateSession
#include "port_io.h"          // kComPortCount, ComFailure

namespace kolven {

// Opens port `port` (1..kComPortCount). `rate` is a rate code (7, 9, 10, 12..16 select the
// standard rates 1200..115200) or, for any other positive value, the bit rate
// itself (31250 gives 31250 bit/s). `format`: bit 2 = two stop bits, bits 4,3 =
// 0,1 odd parity / 1,1 even parity, always 8 data bits.
// The open is exclusive against other opens in this and every other process,
// root's included, and fails as busy while another program holds the device
// (flock, TIOCEXCL, a live UUCP lock file, or an open descriptor of another
// process as far as this user may see; on Windows the system's own exclusive
// open, which refuses a held port as access denied). Hardware flow control is switched
// off: the recorder's line has no handshake wires. Returns true when the port is open and configured; on
// failure ComLastError() holds the system's message and an already open port
// of that number stays open.
bool ComOpen(unsigned port, std::int32_t rate, std::uint8_t format);

// Closes the port if it is open; nothing otherwise. Bytes that cannot leave
// within a short time are discarded, so closing never waits on a stuck line.
void ComClose(unsigned port);

// Writes all bytes of `text`. Returns non-zero when the write succeeded, 0 on
// failure or for a closed port. Waits at most a short bounded time for a
// congested line; never blocks indefinitely.
std::int32_t ComWrite(unsigned port, std::string_view text);

// Why the last ComWrite failed (the system's message), or what the last
// ComSetRate discarded of the written bytes because they could not leave in
// time; empty after a ComWrite or ComSetRate that sent everything.
const std::string& ComLastWriteError();

// Number of received bytes waiting (zero bytes excluded except at 31250 bit/s);
// 0 when none, on any failure, or once when the driver reported a line error.
std::int32_t ComRxCount(unsigned port);

// The next received byte 0..255, or -1 (nothing waiting, failure, line error).
std::int32_t ComReadByte(unsigned port);

// The descriptor of open port `port`, for waiting until bytes arrive (poll,
// an event loop's notifier; on Windows an event object's handle, signalled
// while received bytes wait); -1 when the port is not open. It belongs to the
// port table: never read, configure or close it. Bytes ComRxCount has already
// taken in do not show on it, so read until ComReadByte returns -1 before
// waiting on it.
int ComDescriptor(unsigned port);

// Discards everything received so far. ComErrorFlags() keeps its value.
void ComPurgeRx(unsigned port);

// Changes the bit rate of open port `port` in place (`rate` as for ComOpen),
// once what was written has left the port at the old rate: the driver's queue
// and then the transmitter drain, waiting at most a short bounded time, after
// which unsent bytes are discarded. Bytes received before and after the change
// stay queued; the other line settings stay as ComOpen made them. No reopen:
// the lock, the exclusive flag and the holder checks are untouched. Returns
// false for a port that is not open or whose device is gone, and when the
// driver refuses the rate (the port then keeps its old rate).
bool ComSetRate(unsigned port, std::int32_t rate);

// Last non-zero line-error mask reported by ComRxCount/ComReadByte (bits below);
// 0 after every ComOpen that got as far as opening the device.
std::uint32_t ComErrorFlags();
inline constexpr std::uint32_t kCeRxOver = 0x0001;   // receive buffer overflow
inline constexpr std::uint32_t kCeOverrun = 0x0002;  // hardware overrun
inline constexpr std::uint32_t kCeParity = 0x0004;
inline constexpr std::uint32_t kCeFrame = 0x0008;
inline constexpr std::uint32_t kCeBreak = 0x0010;

// The system's message for the last error ComOpen met; empty at the start of
// every ComOpen and after a failure for an invalid port number or rate.
const std::string& ComLastError();

// Why the last ComOpen failed, for a caller that wants to explain it.
ComFailure ComLastFailure();

}  // namespace kolven
