// The line a rate code and format byte ask for, as ComOpen sets it up and as
// a network port asks its server for it.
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

}  // namespace kolven::serial_detail
