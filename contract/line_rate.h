// Whether the bit rate a line reports is the one asked for: a UART rounds a
// rate to what its clock divides to; within 2 % the line still works. The
// serial ports ask their driver, the network ports their server.
#pragma once

#include <cstdint>

namespace kolven {

constexpr bool RateAccepted(std::uint32_t asked, std::uint32_t got) {
  const std::uint64_t difference = got > asked ? got - asked : asked - got;
  return difference * 50 <= asked;
}

}  // namespace kolven
