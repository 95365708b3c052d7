// How long bytes take on an asynchronous serial line. Each byte travels as a
// frame: a start bit, its data bits, a parity bit when the format has one,
// and one or two stop bits. The serial layer, the network port, the emulator,
// the tests and the bench all count with this one formula.
#pragma once

#include <chrono>
#include <cstdint>

namespace kolven {

struct FrameFormat {
  unsigned dataBits = 8;
  bool parity = false;
  unsigned stopBits = 1;
};

// Bits on the wire per byte: 10 for 8N1, 11 for 8E1 or 8N2, 12 for 8E2.
constexpr unsigned FrameBits(const FrameFormat& format) {
  return 1 + format.dataBits + (format.parity ? 1u : 0u) + format.stopBits;
}

// The wire time of `bytes` at `bitRate` (0 at rate 0: nothing is sent).
constexpr std::chrono::nanoseconds WireTime(std::uint64_t bytes, std::uint32_t bitRate,
                                            const FrameFormat& format = {}) {
  if (bitRate == 0) return std::chrono::nanoseconds{0};
  return std::chrono::nanoseconds(static_cast<std::int64_t>(bytes * FrameBits(format) * 1'000'000'000ull / bitRate));
}

// The same in milliseconds, for figures.
constexpr double WireMs(double bytes, double bitRate, const FrameFormat& format = {}) {
  return bitRate > 0 ? bytes * FrameBits(format) * 1000.0 / bitRate : 0.0;
}

}  // namespace kolven
