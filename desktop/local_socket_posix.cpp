// Local sockets and private folders on POSIX systems (AF_UNIX, poll).
#include "local_socket.h"

#include "deadline_io.h"
#include "unique_fd.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kolven::local {
namespace {

// Leaves the reason in errno, as the system calls do, so Connect and Listen can return -1
// directly. A path filling all of sun_path is refused too: the memset's last zero must remain as
// its terminator. With a 108-byte sun_path, 107 bytes pass and 108 fail.
bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

}  // namespace

std::size_t MaxSocketPath() { return sizeof(sockaddr_un::sun_path) - 1; }

std::string UserTempFolder(std::string_view prefix) {
  return "/tmp/" + std::string(prefix) + '-' + std::to_string(::geteuid());
}

bool EnsurePrivateFolder(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Runs after EEXIST as well as after a fresh mkdir, so an entry that was already there must pass
  // the same checks.
  return IsPrivateFolder(path, error);
}

bool IsOwnSocket(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool IsPrivateFolder(const std::string& path, std::string& error) {
  struct stat st {};
  // lstat judges a symbolic link itself, so a link to a private folder fails the S_ISDIR test
  // below.
  if (::lstat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + ": not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = path + ": owned by another user";
    return false;
  }
  // Any group or other bit refuses the folder: 0750 & 077 is 050, while 0700 gives 0.
  if ((st.st_mode & 077) != 0) {
    error = path + ": open to other users (mode must be 0700)";
    return false;
  }
  return true;
}

// Returns a non-blocking descriptor the caller must close, or -1 with errno set. The deadline is
// looked at only after a failed attempt, so one attempt is made even when it has already passed.
int Connect(const std::string& path, Clock::time_point deadline) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  for (;;) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd.release();
    // Saved before the reset, because closing the descriptor may change errno, and AskEach tells a
    // stale socket by ECONNREFUSED.
    const int err = errno;
    fd.reset();
    // EAGAIN: the listener's backlog is full (alive but busy); try again.
    if (err != EAGAIN || Clock::now() >= deadline) {
      errno = err == EAGAIN ? ETIMEDOUT : err;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Listen(const std::string& path) {
  sockaddr_un addr;
  if (!FillAddress(path, addr)) return -1;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return -1;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 8) != 0) {
    const int err = errno;
    fd.reset();
    errno = err;
    return -1;
  }
  return fd.release();
}

std::optional<std::string> ReadLine(int fd, std::size_t maxBytes, Clock::time_point deadline) {
  std::string line;
  char c = 0;
  for (;;) {
    // One byte at a time, so nothing after the newline is taken from the socket. The descriptor
    // must be non-blocking, or this call could wait past the deadline.
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 1) {
      if (c == '\n') return line;
      // The newline is not counted: with maxBytes 512, a 512-byte line is returned and a 513th
      // byte before the newline fails.
      if (line.size() >= maxBytes) return std::nullopt;
      line.push_back(c);
      continue;
    }
    if (n == 0) return std::nullopt;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    if (!deadline_io::AwaitReadable(fd, deadline)) return std::nullopt;
  }
}

std::vector<Answer> AskEach(const std::vector<std::string>& paths, std::string_view request, std::size_t maxBytes,
                            Clock::time_point deadline) {
  std::vector<Answer> answers(paths.size());
  std::vector<UniqueFd> fds(paths.size());
  std::vector<bool> done(paths.size(), false);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    fds[i].reset(Connect(paths[i], deadline));
    if (!fds[i]) {
      answers[i].stale = errno == ECONNREFUSED;
      continue;
    }
    // The peer is checked before anything is sent. A failure here leaves the answer empty but not
    // stale.
    if (!PeerIsSameUser(fds[i].get()) || !deadline_io::SendAll(fds[i].get(), request, deadline)) fds[i].reset();
  }
  std::vector<pollfd> waiting;
  for (;;) {
    waiting.clear();
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (fds[i] && !done[i]) waiting.push_back({fds[i].get(), POLLIN, 0});
    if (waiting.empty()) break;
    const int ready = ::poll(waiting.data(), waiting.size(), deadline_io::MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // Tries every unfinished socket instead of matching poll results back to paths; those without
    // data just return EAGAIN.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!fds[i] || done[i]) continue;
      std::string& line = answers[i].line;
      char buffer[256];
      const ssize_t n = ::recv(fds[i].get(), buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) {  // closed without a whole answer
        line.clear();
        done[i] = true;
        continue;
      }
      line.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = line.find('\n');
      if (end != std::string::npos) {
        // Drops the newline and whatever followed it in the same read.
        line.resize(end);
        done[i] = true;
      } else if (line.size() > maxBytes) {
        line.clear();
        done[i] = true;
      }
    }
  }
  // On a time-out or poll error a line may be half received; clearing it keeps callers from
  // parsing a cut-off answer.
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!done[i]) answers[i].line.clear();
  return answers;
}

}  // namespace kolven::local
