// A real RFC 2217 serial server for the tests: Debian's ser2net, started on
// 127.0.0.1 with a device of the test's (an emulated recorder's pty) and
// ended by its process id. Loopback only.
#pragma once

#include <sys/types.h>

#include <string>

namespace kolven::test {

class Ser2net {
 public:
  // How the server runs: its default settings, or with chardelay off (each
  // answer leaves at once instead of after about 3 ms).
  enum class CharDelay { Default, Off };

  // Serves `device` on a free loopback TCP port with an rfc2217 telnet
  // accepter. Check running() (the program may be missing).
  explicit Ser2net(std::string device, CharDelay delay = CharDelay::Default);
  ~Ser2net();  // ends it (SIGTERM to its pid, then waits for it)
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  static bool Installed();

  // Starts the server again on the same TCP port (after Kill).
  bool Start();
  // Ends the server at once (SIGKILL): its clients' connections drop.
  void Kill();

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // "rfc2217://127.0.0.1:PORT", the target of a port entry.
  std::string address() const;

 private:
  std::string device_;
  CharDelay delay_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A loopback TCP port nobody listens on right now.
int FreeLoopbackPort();

// Whether something listens on loopback TCP `port`, seen without connecting
// (a connection would take a server's one client place).
bool ListeningOnLoopback(int port);

}  // namespace kolven::test
