// A pseudo-terminal standing in for a serial cable: the test holds the master
// side, the serial layer opens the slave side through a private port map. The
// line stays as the kernel makes it (cooked, like a USB adapter that just came
// up), so that what the serial layer sets up is what the tests see.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/poll_until.h"

namespace kolven::testing {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kolven-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points the port map at a private folder and at an empty device list, and
// the UUCP lock files at a private folder, so the machine's own serial ports
// and locks never enter a test.
class PrivatePortMap {
 public:
  PrivatePortMap() {
    std::filesystem::create_directory(sysfs_.path() + "/none");
    ::setenv("KOLVEN_PORTS_DIR", ports_.path().c_str(), 1);
    ::setenv("KOLVEN_SYSFS_TTY", (sysfs_.path() + "/none").c_str(), 1);
    ::setenv("KOLVEN_LOCK_DIR", locks_.path().c_str(), 1);
  }
  ~PrivatePortMap() {
    ::unsetenv("KOLVEN_PORTS_DIR");
    ::unsetenv("KOLVEN_SYSFS_TTY");
    ::unsetenv("KOLVEN_LOCK_DIR");
  }
  const std::string& dir() const { return ports_.path(); }
  const std::string& sysfs() const { return sysfs_.path(); }
  const std::string& locks() const { return locks_.path(); }
  void link(const std::string& name, const std::string& target) const {
    std::filesystem::create_symlink(target, ports_.path() + "/" + name);
  }

 private:
  TempDir ports_;
  TempDir sysfs_;
  TempDir locks_;
};

class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    name_ = ::ptsname(master_);
  }
  ~Pty() { hangUp(); }
  const std::string& slavePath() const { return name_; }
  int fd() const { return master_; }

  // Writes all of `bytes`, waiting while the line is full (at most 5 s).
  void send(const std::string& bytes) const {
    std::size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Everything the host wrote within `timeout`, once `expected` bytes arrived.
  std::string receive(std::size_t expected, std::chrono::milliseconds timeout = std::chrono::seconds(2)) const {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
      char buf[256];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }
  termios settings() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }
  void hangUp() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string name_;
};

}  // namespace kolven::testing
