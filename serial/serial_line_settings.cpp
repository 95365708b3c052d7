/*
 * Pure translation with no device access: ComOpen and ComSetRate get their line settings here
 * before touching the driver, and counter snapshots become kCe masks.
 */
#include "serial.h"
#include "serial_internal.h"

namespace kolven::serial_detail {

std::optional<std::uint32_t> BitRateForCode(std::int32_t rateCode) {
  switch (rateCode) {
    case 7: return 1200;
    case 9: return 2400;
    case 10: return 4800;
    case 12: return 9600;
    case 13: return 19200;
    case 14: return 38400;
    case 15: return 57600;
    case 16: return 115200;
    default: break;
  }
  // Unlisted codes fall through as literal rates, so 8 means 8 bit/s; zero and negatives would
  // wrap in the unsigned cast.
  if (rateCode <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(rateCode);
}

std::optional<LineSettings> LineSettingsFor(std::int32_t rateCode, std::uint8_t format) {
  auto rate = BitRateForCode(rateCode);
  if (!rate) return std::nullopt;
  LineSettings s;
  s.bitRate = *rate;
  s.stopBits = (format & 0x04) ? 2 : 1;
  // Bit 4 counts only with bit 3: 0x1C gives two stop bits, even parity.
  if (format & 0x08) s.parity = (format & 0x10) ? Parity::Even : Parity::Odd;
  s.discardNul = *rate != 31250;
  return s;
}

// Inequality survives counter wraparound; parity 3 to 5 plus frame 0 to 1 gives 0x000C.
std::uint32_t ErrorMaskBetween(const ErrorCounters& before, const ErrorCounters& now) {
  std::uint32_t mask = 0;
  if (now.bufOverrun != before.bufOverrun) mask |= kCeRxOver;
  if (now.overrun != before.overrun) mask |= kCeOverrun;
  if (now.parity != before.parity) mask |= kCeParity;
  if (now.frame != before.frame) mask |= kCeFrame;
  if (now.brk != before.brk) mask |= kCeBreak;
  return mask;
}

}  // namespace kolven::serial_detail
