// The receive indicator's fill, as the session sets it on each tick.
#pragma once

#include <cstdint>

namespace kolven {

enum class LedColour : std::uint8_t { Green, Lime, Black };

}  // namespace kolven
