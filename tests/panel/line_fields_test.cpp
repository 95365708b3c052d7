/*
 * Checks the two number readers on good fields, at the limits of their 32-bit types and on
 * malformed text, which must give the caller's fallback.
 */
#include "line_fields.h"

#include <gtest/gtest.h>

namespace kolven {
namespace {

// The field must be hex digits throughout, with no blank, sign or prefix. Nine digits would not
// fit in 32 bits.
TEST(LineFieldsTest, HexField) {
  struct Case {
    const char* field;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"0C", 12},
      {"0c", 12},
      {"FF", 255},
      {"8001", 0x8001},
      {"abCD", 0xABCD},
      {"0000960", 0x960},
      {"FFFFFFF", 0xFFFFFFF},
      {"FFFFFFFF", 0xFFFFFFFF},
      // the fallback 77 marks every unreadable field
      {"", 77},
      {"ZZ", 77},
      {"8G", 77},
      {" 5", 77},
      {"5 ", 77},
      {"-1", 77},
      {"+1", 77},
      {"0x1", 77},
      {"123456789", 77},
  };
  for (const Case& c : cases) EXPECT_EQ(HexField(c.field, 77), c.value) << '"' << c.field << '"';
}

// Leading blanks and one sign are accepted here, unlike in HexField. 2147483648 is one above the
// maximum and gives the fallback, not a wrapped negative.
TEST(LineFieldsTest, DecField) {
  struct Case {
    const char* field;
    std::int32_t value;
  };
  const Case cases[] = {
      {"07", 7},
      {" 7", 7},
      {"  42", 42},
      {"-5", -5},
      {"+5", 5},
      {"00", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"", 77},
      {" ", 77},
      {"-", 77},
      {"5 ", 77},
      {"s1", 77},
      {"1a", 77},
      {"--1", 77},
      {"- 1", 77},
      {"2147483648", 77},
      {"99999999999999999999", 77},
  };
  for (const Case& c : cases) EXPECT_EQ(DecField(c.field, 77), c.value) << '"' << c.field << '"';
}

}  // namespace
}  // namespace kolven
