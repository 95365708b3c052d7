// Field conversions of the device line protocol.
#pragma once

#include <cstdint>
#include <string_view>

namespace kolven {

// Reads `field` as a hexadecimal number (0-9, A-F, a-f only, at most 8 digits).
// Returns `fallback` for an empty field, any other character or an overflow.
std::uint32_t HexField(std::string_view field, std::uint32_t fallback);

// Reads `field` as a decimal integer: leading blanks, an optional sign, then
// at least one digit and nothing after them. Returns `fallback` otherwise or
// when the value does not fit in 32 bits.
std::int32_t DecField(std::string_view field, std::int32_t fallback);

}  // namespace kolven
