// The recorder's firmware version as the about box shows it.
#pragma once

#include <string>

namespace kolven {

// The version in tenths as "%3.2f" of version / 10 (14 gives "1.40", 105
// gives "10.50"); 0 or less, meaning none was reported, gives "_._".
std::string FirmwareVersionText(int devVer);

}  // namespace kolven
