// The host's side of an emulated unit for tests: plain termios on the port
// map's link, independent of the project's serial layer.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

namespace kolven::sim::test {

class HostPort {
 public:
  HostPort() = default;
  ~HostPort() { Close(); }
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  // Opens `path` raw at `speed` (B9600, B57600) and purges what was received,
  // as the host's open does. False when the open fails.
  bool Open(const std::string& path, speed_t speed) {
    Close();
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    buffer_.clear();
    return SetSpeed(speed) && tcflush(fd_, TCIFLUSH) == 0;
  }
  // Changes the rate without closing (no purge).
  bool SetSpeed(speed_t speed) {
    termios tio{};
    if (tcgetattr(fd_, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(fd_, TCSANOW, &tio) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  bool Write(const std::string& bytes) {
    return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // The next line up to its CR (not included), or nothing within `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto cr = buffer_.find('\r');
      if (cr != std::string::npos) {
        std::string line = buffer_.substr(0, cr);
        buffer_.erase(0, cr + 1);
        return line;
      }
      if (!Fill(deadline)) return std::nullopt;
    }
  }
  // At least `count` bytes (returns what came by `timeout`, possibly fewer).
  std::string ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buffer_.size() < count && Fill(deadline)) {}
    std::string out;
    out.swap(buffer_);
    return out;
  }
  // Everything that arrives within `window` (used to show that nothing comes).
  std::string ReadFor(std::chrono::milliseconds window) {
    const auto deadline = std::chrono::steady_clock::now() + window;
    while (Fill(deadline)) {}
    std::string out;
    out.swap(buffer_);
    return out;
  }
  // True once a read reports the other side gone (0 or EIO), within `timeout`.
  bool WaitForHangUp(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 10);
      char c;
      const ssize_t n = read(fd_, &c, 1);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
    return false;
  }

 private:
  // Reads what is there, waiting until `deadline`; false when nothing came.
  bool Fill(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || fd_ < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0 || errno != EAGAIN) return false;
    }
  }

  int fd_ = -1;
  std::string buffer_;
};

}  // namespace kolven::sim::test
