// Pieces of the serial layer that are pure logic or platform detail, kept apart
// so they can be tested without a device.
#pragma once

#include <cstdint>
#include <optional>

namespace kolven::serial_detail {

enum class Parity : std::uint8_t { None, Odd, Even };

// The line settings ComOpen asks the driver for.
struct LineSettings {
  std::uint32_t bitRate = 0;
  int dataBits = 8;
  Parity parity = Parity::None;
  int stopBits = 1;
  bool discardNul = true;  // zero bytes are dropped except at 31250 bit/s (DMX)
};

// Rate code -> bit rate: 7, 9, 10, 12..16 select 1200..115200; any other
// positive value is the rate itself. Returns nothing for 0 or negative codes.
std::optional<std::uint32_t> BitRateForCode(std::int32_t rateCode);

// Rate code and format byte -> line settings (nothing for a non-positive code).
std::optional<LineSettings> LineSettingsFor(std::int32_t rateCode, std::uint8_t format);

// Driver error counters (overrun, parity, framing, break, receive overflow).
struct ErrorCounters {
  std::uint32_t overrun = 0, parity = 0, frame = 0, brk = 0, bufOverrun = 0;
  bool operator==(const ErrorCounters&) const = default;
};

// The error mask for the counters that grew since `before` (0 when none did).
std::uint32_t ErrorMaskBetween(const ErrorCounters& before, const ErrorCounters& now);

// Sets the bit rate, including non-standard ones, on an open tty, together
// with the termios flags of `s`. Returns false with errno set on failure.
bool ApplyLineSettings(int fd, const LineSettings& s);

// The output bit rate currently set on a tty (works on a pty master too), or
// nothing when it cannot be read.
std::optional<std::uint32_t> ReadBitRate(int fd);

// Reads the driver's error counters; nothing when the driver has none (pty).
std::optional<ErrorCounters> ReadErrorCounters(int fd);

}  // namespace kolven::serial_detail
