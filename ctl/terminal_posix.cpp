// The terminal on POSIX systems: termios raw mode, writes and the wait on
// the keyboard and the signal pipe with poll().
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "signals.h"
#include "terminal.h"

namespace kolven::ctl {

struct RawTerminal::Saved {
  termios settings{};
};

// Both termios calls must succeed before ok_ is set; a failure at either one returns early and
// sends no screen sequence.
RawTerminal::RawTerminal(int in, int out) : in_(in), out_(out), saved_(std::make_unique<Saved>()) {
  if (::tcgetattr(in_, &saved_->settings) != 0) return;
  termios raw = saved_->settings;
  // ISIG stays on, so Ctrl+C still raises SIGINT; the suspend and quit keys are switched off one
  // by one below.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (::tcsetattr(in_, TCSAFLUSH, &raw) != 0) return;
  ok_ = true;
  WriteAll(out_, kEnterScreen);
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
  if (!ok_) return;
  // Cleared first, so the destructor does nothing after an explicit Restore.
  ok_ = false;
  WriteAll(out_, kLeaveScreen);
  ::tcsetattr(in_, TCSAFLUSH, &saved_->settings);
}

void PrepareStandardStreams() {}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part: if 4 of 10 bytes go out, the loop continues with the remaining
      // 6.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // A non-blocking descriptor that is full gets up to a second to drain, counted anew for each
      // stall.
      pollfd pfd{fd, POLLOUT, 0};
      if (::poll(&pfd, 1, 1000) <= 0) return false;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

KeyboardInput AwaitKeyboard(int in, std::chrono::milliseconds limit) {
  KeyboardInput got;
  pollfd fds[2] = {{in, POLLIN, 0}, {SignalFd(), POLLIN, 0}};
  ::poll(fds, 2, static_cast<int>(std::max<long long>(limit.count(), 0)));
  got.signal = (fds[1].revents & POLLIN) != 0;
  // A hang-up or error is read too, because the read's result is what sets closed. Input beyond 64
  // bytes stays queued for the next call.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char bytes[64];
    const ssize_t n = ::read(in, bytes, sizeof bytes);
    if (n > 0) got.bytes.assign(bytes, static_cast<std::size_t>(n));
    got.closed = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);  // the terminal is gone
  }
  return got;
}

}  // namespace kolven::ctl
