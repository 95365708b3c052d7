/*
 * Parses numeric text fields without allocating or throwing; bad input yields the caller's
 * fallback, which can look the same as a parsed value.
 */
#include "line_fields.h"

namespace kolven {

std::uint32_t HexField(std::string_view field, std::uint32_t fallback) {
  if (field.empty() || field.size() > 8) return fallback;
  std::uint32_t value = 0;
  for (const char c : field) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else return fallback;
    // The length check above keeps this shift from losing bits; "1F" gives 1, then 31.
    value = value << 4 | digit;
  }
  return value;
}

std::int32_t DecField(std::string_view field, std::int32_t fallback) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i == field.size()) return fallback;
  std::int64_t value = 0;
  for (; i < field.size(); ++i) {
    const char c = field[i];
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // Lets 2147483648 through, since a minus sign makes it INT32_MIN; leaving early keeps long
    // digit runs from overflowing `value`.
    if (value > std::int64_t{INT32_MAX} + 1) return fallback;
  }
  if (negative) value = -value;
  // Rejects 2147483648 without a minus sign.
  if (value > INT32_MAX || value < INT32_MIN) return fallback;
  return static_cast<std::int32_t>(value);
}

}  // namespace kolven
