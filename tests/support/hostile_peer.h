// A network serial server that misbehaves, on loopback, for the tests and the
// bench: it speaks just enough RFC 2217 to get past the handshake (DO
// COM-PORT-OPTION, each request answered with its code + 100 and the same
// value), then misbehaves in one of the ways below. It runs on a thread of
// its own, serves one client after another and notes the serial data each
// sends (its commands: "E\r", "K1\r" ...) with the time it arrived.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace kolven::test {

enum class Misbehaviour {
  FloodAfterSettings,      // answers the settings, then sends data as fast as the socket takes it
  FloodDuringNegotiation,  // sends data from the accept on, its answers in between
  FloodAfterConnect,       // a unit that answers "E" with a status line, then floods
  Dribble,                 // answers one byte every 100 ms
  Silent,                  // accepts and never says a word
  EndlessSubnegotiation,   // answers the settings, then IAC SB COM-PORT-OPTION and doubled 0xFF without end
  MalformedIac,  // at each data from the client: broken Telnet around the data "OK\r"; "after\r" behind the purge's answer
  ClosesHalfway,    // answers two of the settings and closes
  ResetMidSession,  // answers the settings and resets the connection at the client's first data
  RefusesWithWont,  // WONT COM-PORT-OPTION
  HttpBanner,       // a web server: an error page at the first bytes, then closes
  SshBanner,        // an SSH server: its banner, a complaint at the first bytes, then closes
};

// A TCP listener on 127.0.0.1 at a free port, which `port` receives.
UniqueFd ListenOnLoopback(int backlog, int& port);

// The name of a misbehaviour, for test names and reports.
const char* NameOf(Misbehaviour how);

class HostilePeer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Arrival {
    Clock::time_point when;
    std::string data;  // serial data from the client, Telnet removed
  };

  explicit HostilePeer(Misbehaviour how);
  ~HostilePeer();  // stops the thread and drops every client
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  // "rfc2217://127.0.0.1:PORT", the target of a port entry.
  std::string address() const;
  // Bytes of misbehaviour sent so far (floods, subnegotiation bytes).
  std::uint64_t flooded() const { return flooded_; }
  // Serial data received from the clients so far.
  std::vector<Arrival> arrivals() const;
  // Whether `text` has arrived as serial data (across pieces), and when.
  bool Received(const std::string& text, Clock::time_point* when = nullptr) const;

 private:
  void Run();
  void Serve(int client);

  Misbehaviour how_;
  UniqueFd listener_;
  UniqueFd stopRead_, stopWrite_;
  int port_ = 0;
  std::atomic<std::uint64_t> flooded_{0};
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

// Guards a step that must end: when the scope is not left within `bound`,
// the test program stops there, naming the step and its resident memory (a
// step that hangs leaves nothing sound to clean up, and a hung test would
// say nothing at all). Watches from a thread of its own, so that the step
// may run on the thread of the event loop.
class StepGuard {
 public:
  StepGuard(std::string what, std::chrono::milliseconds bound);
  ~StepGuard();
  StepGuard(const StepGuard&) = delete;
  StepGuard& operator=(const StepGuard&) = delete;
  std::chrono::milliseconds elapsed() const;

 private:
  struct Watch;
  std::shared_ptr<Watch> watch_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kolven::test
