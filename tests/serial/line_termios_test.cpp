// The termios the serial layer asks the driver for, as a pure function: parity
// and stop bits cannot be seen on a pty, and no pty rounds a rate.
#include <gtest/gtest.h>

#include "line_rate.h"
#include "serial_termios2.h"

namespace kolven {
namespace {

using serial_detail::LineSettingsFor;
using serial_detail::LineTermios;

// A line another program left cooked, with flow control and odd settings.
termios2 CookedLine() {
  termios2 t{};
  t.c_iflag = ICRNL | IXON | IXOFF | IGNBRK | BRKINT | INLCR | IGNCR | ISTRIP | INPCK | PARMRK | IMAXBEL;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
  t.c_cflag = B38400 | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  t.c_cc[VMIN] = 4;
  t.c_cc[VTIME] = 5;
  t.c_ispeed = t.c_ospeed = 38400;
  return t;
}

TEST(LineTermios, EveryRateCodeGivesItsSpeed) {
  struct Case {
    std::int32_t code;
    tcflag_t speedCode;
    std::uint32_t rate;
  } cases[] = {{7, B1200, 1200},       {9, B2400, 2400},        {10, B4800, 4800},   {12, B9600, 9600},
               {13, B19200, 19200},    {14, B38400, 38400},     {15, B57600, 57600}, {16, B115200, 115200},
               {8, BOTHER, 8},         {11, BOTHER, 11},        {1, BOTHER, 1},      {17, BOTHER, 17},
               {31250, BOTHER, 31250}, {250000, BOTHER, 250000}};
  for (auto c : cases) {
    termios2 t = LineTermios(CookedLine(), *LineSettingsFor(c.code, 0));
    EXPECT_EQ(t.c_cflag & CBAUD, c.speedCode) << c.code;
    EXPECT_EQ((t.c_cflag >> IBSHIFT) & CBAUD, 0u) << c.code << ": input speed follows the output speed";
    EXPECT_EQ(t.c_ospeed, c.rate) << c.code;
    EXPECT_EQ(t.c_ispeed, c.rate) << c.code;
  }
}

TEST(LineTermios, EveryFormatByteGivesEightDataBitsAndItsParityAndStopBits) {
  for (int format = 0; format < 256; ++format) {
    termios2 t = LineTermios(CookedLine(), *LineSettingsFor(12, static_cast<std::uint8_t>(format)));
    const bool parity = (format & 0x08) != 0;
    const bool even = parity && (format & 0x10) != 0;
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << format;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, parity) << format;
    EXPECT_EQ((t.c_cflag & PARODD) != 0, parity && !even) << format;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, (format & 0x04) != 0) << format;
  }
}

TEST(LineTermios, TheLineIsRawWithoutFlowControl) {
  termios2 t = LineTermios(CookedLine(), *LineSettingsFor(15, 0));
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IGNBRK | BRKINT | INLCR | IGNCR | ISTRIP | INPCK | PARMRK), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

// Drivers round a rate to what their clock divides to; a close rate is the
// rate asked for, a far one means the driver cannot do it.
TEST(LineTermios, ARoundedRateIsAcceptedWithinTwoPercent) {
  struct Case {
    std::uint32_t asked, got;
    bool accepted;
  } cases[] = {{57600, 57600, true},    {57600, 57142, true}, {115200, 113636, true},
               {115200, 117647, false}, {31250, 31250, true}, {31250, 38400, false},
               {9600, 9800, false},     {9600, 0, false},     {250000, 245000, true}};
  for (auto c : cases) EXPECT_EQ(RateAccepted(c.asked, c.got), c.accepted) << c.asked << "->" << c.got;
}

}  // namespace
}  // namespace kolven
