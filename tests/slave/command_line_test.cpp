// The slave number from KolvenSlv's first command-line argument.
#include <gtest/gtest.h>

#include "command_line.h"

namespace kolven {
namespace {

TEST(SlaveNumberFromArgument, FollowsTheCommandLineTable) {
  const struct {
    const char16_t* argument;
    int slave;
  } cases[] = {
      {u"", 1},  // none / empty
      {u"-1", 1},         {u"-3", 3},
      {u"-7", 7},         {u"-9", 9},
      {u"-0", 0},   // slave 0 is a slave number like any other digit
      {u"-12", 1},  // only the first character after "-" counts
      {u"-3x", 3},        {u"-70", 7},
      {u"-", 1},  // "-" alone
      {u"-x", 1},         {u"--3", 1},
      {u"-+3", 1},        {u"- 3", 1},
      {u"-\uFF13", 1},  // a full-width digit is not a decimal digit
      {u"3", 1},        // no minus sign
      {u"x-3", 1},        {u"/3", 1},
      {u"  -4  ", 4},                              // blanks around it are ignored
      {u"\t-5\r\n", 5},                            // and control characters
      {u"\x01-6\x7F", 6}, {u"\u0085-2\u0090", 2},  // C1 controls as well
      {u" \t ", 1},                                // nothing but blanks: empty
      {u"- 3 ", 1},
  };
  for (const auto& c : cases) {
    const QString argument = QString::fromUtf16(c.argument);
    EXPECT_EQ(SlaveNumberFromArgument(argument), c.slave) << argument.toStdString();
  }
}

TEST(FirstArgument, IsTheArgumentAfterTheProgramName) {
  EXPECT_EQ(FirstArgument({}), QString());
  EXPECT_EQ(FirstArgument({QStringLiteral("KolvenSlv")}), QString());
  EXPECT_EQ(FirstArgument({QStringLiteral("KolvenSlv"), QStringLiteral("-4"), QStringLiteral("-2")}),
            QStringLiteral("-4"));
}

}  // namespace
}  // namespace kolven
