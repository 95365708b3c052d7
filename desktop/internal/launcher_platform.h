// What the launcher asks of the platform: the endpoint a started program
// signals "idle for input" on, and waiting for processes to end.
// launcher.cpp keeps shortcuts and starting; launcher_posix.cpp and
// launcher_linux.cpp supply the rest here.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>

namespace kolven::launch_detail {

// A private endpoint for one start: a listening local socket in a fresh
// private folder (0700, under $XDG_RUNTIME_DIR or the temporary folder),
// socket and folder removed on destruction.
class IdleEndpoint {
 public:
  IdleEndpoint();
  ~IdleEndpoint();
  IdleEndpoint(const IdleEndpoint&) = delete;
  IdleEndpoint& operator=(const IdleEndpoint&) = delete;

  // Where the started program signals (handed over in KOLVEN_IDLE_NOTIFY);
  // empty when no endpoint could be made.
  const std::string& Address() const { return address_; }

  // Blocks until a program of this user signals idle, process `pid` ends, or
  // `timeoutMs` pass; runs `whileWaiting` (when set) every kWaitSliceMs.
  void WaitForIdle(qint64 pid, int timeoutMs, const std::function<void()>& whileWaiting) const;

 private:
  struct Listener;
  std::unique_ptr<Listener> listener_;
  std::string address_;
};

// The started program's side: signals the endpoint at `address`, giving up
// after `timeoutMs`.
void SignalIdle(const std::string& address, int timeoutMs);

// A descriptor that becomes readable when process `pid` ends; -1 when the
// kernel offers none (the caller closes it).
int OpenProcessFd(qint64 pid);

}  // namespace kolven::launch_detail
