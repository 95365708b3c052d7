// The launcher's idle signal on POSIX systems: a local socket in a private
// folder, waited on together with the started process.
#include "launcher.h"
#include "launcher_platform.h"

#include "deadline_io.h"
#include "local_socket.h"
#include "unique_fd.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kolven::launch_detail {
namespace {

// True when a connection from this user arrived on the listener.
bool AcceptIdleSignal(int listenFd) {
  const UniqueFd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
  return fd && local::PeerIsSameUser(fd.get());
}

}  // namespace

struct IdleEndpoint::Listener {
  std::string folder;
  std::string path;
  UniqueFd fd;

  ~Listener() {
    fd.reset();  // before the socket file and its folder go
    if (!path.empty()) ::unlink(path.c_str());
    if (!folder.empty()) ::rmdir(folder.c_str());
  }
};

IdleEndpoint::IdleEndpoint() : listener_(std::make_unique<Listener>()) {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::tempPath();
  std::string templ = QFile::encodeName(base).toStdString() + "/kolven-idle-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return;  // mkdtemp makes it 0700
  listener_->folder = templ;
  listener_->path = listener_->folder + "/idle";
  listener_->fd.reset(local::Listen(listener_->path));
  if (listener_->fd) address_ = listener_->path;
}

IdleEndpoint::~IdleEndpoint() = default;

void IdleEndpoint::WaitForIdle(qint64 pid, int timeoutMs, const std::function<void()>& whileWaiting) const {
  if (!listener_->fd) return;
  const int listenFd = listener_->fd.get();
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(timeoutMs);
  const UniqueFd processFd(OpenProcessFd(pid));
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {processFd.get(), POLLIN, 0}};
    const int left = deadline_io::MillisecondsLeft(deadline);
    const int n = ::poll(fds, processFd ? 2 : 1, whileWaiting ? std::min(left, kWaitSliceMs) : left);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && whileWaiting && left > kWaitSliceMs) {  // a slice of the wait has passed
      whileWaiting();
      continue;
    }
    if (n <= 0) break;                            // time-out or failure
    if (processFd && fds[1].revents != 0) break;  // the program ended
    if (fds[0].revents != 0 && AcceptIdleSignal(listenFd)) break;
  }
}

void SignalIdle(const std::string& address, int timeoutMs) {
  const auto deadline = local::Clock::now() + std::chrono::milliseconds(timeoutMs);
  const UniqueFd fd(local::Connect(address, deadline));
  if (fd) deadline_io::SendAll(fd.get(), "idle\n", deadline);
}

}  // namespace kolven::launch_detail
