// Linux termios2 access: any bit rate (BOTHER) and the driver's error counters.
// <asm/termbits.h> clashes with <termios.h>, so this file uses only the former.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "line_rate.h"
#include "serial_termios2.h"

namespace kolven::serial_detail {
namespace {

// The standard rates have their own speed codes; other tools read those.
tcflag_t StandardSpeedCode(std::uint32_t rate) {
  switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return BOTHER;
  }
}

}  // namespace

termios2 LineTermios(termios2 t, const LineSettings& s) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY |
                                      INPCK | IUCLC | IMAXBEL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Another program may have left hardware flow control on; with a
  // three-wire cable the adapter would then never send.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (s.parity != Parity::None) t.c_cflag |= PARENB;
  if (s.parity == Parity::Odd) t.c_cflag |= PARODD;
  if (s.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cflag |= StandardSpeedCode(s.bitRate);
  t.c_ispeed = s.bitRate;
  t.c_ospeed = s.bitRate;
  // The descriptor is non-blocking: a read of an empty queue says EAGAIN at
  // once, and only a hang-up reads 0.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool ApplyLineSettings(int fd, const LineSettings& s) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t = LineTermios(t, s);
  if (ioctl(fd, TCSETS2, &t) != 0) return false;

  // Drivers may round or refuse a rate silently: read it back.
  termios2 check{};
  if (ioctl(fd, TCGETS2, &check) != 0) return false;
  if (!RateAccepted(s.bitRate, check.c_ospeed)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

std::optional<std::uint32_t> ReadBitRate(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  return t.c_ospeed;
}

std::optional<ErrorCounters> ReadErrorCounters(int fd) {
  serial_icounter_struct c{};
  if (ioctl(fd, TIOCGICOUNT, &c) != 0) return std::nullopt;  // e.g. ENOTTY on a pty
  ErrorCounters out;
  out.overrun = static_cast<std::uint32_t>(c.overrun);
  out.parity = static_cast<std::uint32_t>(c.parity);
  out.frame = static_cast<std::uint32_t>(c.frame);
  out.brk = static_cast<std::uint32_t>(c.brk);
  out.bufOverrun = static_cast<std::uint32_t>(c.buf_overrun);
  return out;
}

}  // namespace kolven::serial_detail
