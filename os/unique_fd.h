// Owning handles for descriptors (a POSIX file descriptor, a Winsock
// socket): a descriptor is closed exactly once, when its owner goes away,
// whichever way the code leaves.
#pragma once

#include <utility>

namespace kolven {

// Closes descriptor `fd` (close, or closesocket on Windows); the system's
// result, with errno set on failure (descriptor_posix.cpp, _win32.cpp).
int CloseDescriptor(int fd);

// Owns one file descriptor (-1 = none). Move-only. The destructor closes it
// once and ignores the result (after EINTR the descriptor is gone on Linux, so
// it is never closed again); where a failed close matters, Close() says so.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

  // Closes the held descriptor (if any) and takes `fd` instead.
  void reset(int fd = -1) {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) CloseDescriptor(old);
  }

  // Closes the held descriptor now; close's result (0 when none was held),
  // with errno set on failure. The descriptor is given up either way.
  int Close() {
    const int old = release();
    return old >= 0 ? CloseDescriptor(old) : 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace kolven
