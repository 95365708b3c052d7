// Pieces of the serial layer that are pure logic or platform detail, kept apart
// so they can be tested without a device.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "line_settings.h"

namespace kolven::serial_detail {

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

// Where ComRxCount/ComReadByte/ComOpen read the error counters from and where
// ComClose asks how many bytes still wait to go out. Both default to the
// driver; tests install sources of their own (a pty has neither). An empty
// function restores the driver's.
using CounterSource = std::function<std::optional<ErrorCounters>(int fd)>;
using OutputQueueSource = std::function<int(int fd)>;  // bytes not yet sent, 0 when none or unknown
void SetCounterSource(CounterSource source);
void SetOutputQueueSource(OutputQueueSource source);

// How long a close waits for written bytes to leave before discarding them.
inline constexpr std::chrono::milliseconds kCloseDrainBudget{200};

}  // namespace kolven::serial_detail
