/*
 * Formats a version number held in tenths as display text.
 */
#include "firmware_version.h"

#include <cstdio>

namespace kolven {

std::string FirmwareVersionText(int devVer) {
  if (devVer <= 0) return "_._";
  char text[32];
  // The width of 3 never pads, as even the shortest result, "0.10", has four characters.
  std::snprintf(text, sizeof text, "%3.2f", devVer / 10.0);
  return text;
}

}  // namespace kolven
