// The connect's rate change on a pseudo-terminal: from the moment the host's
// "E" arrives on the line to the moment the line reads 57600 bit/s, as the
// far end (the bench, holding the pty's master side like the emulator) sees
// it. Measured for the switch in place (a drain and one ioctl) and, for
// comparison, for the close and full reopen the handshake used to make.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "figures.h"
#include "kolven_contract.h"
#include "pty_rate.h"
#include "serial.h"
#include "unique_fd.h"

namespace kolven::bench {
namespace {

using Clock = std::chrono::steady_clock;

// How the host gets its open port from 9600 to 57600 bit/s after "E".
enum class Switch { InPlace, Reopen };

// One sample: the far end waits for "E\r", then reads the rate until it is
// 57600; milliseconds between the two, or a negative value on a time-out.
double Sample(int master, Switch how) {
  std::atomic<bool> ready{false};
  double ms = -1;
  std::thread farEnd([&] {
    char buf[16];
    std::string got;
    ready = true;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (got.find('\r') == std::string::npos && Clock::now() < deadline) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    const auto arrived = Clock::now();
    while (sim::PtyLineRate(master) != kSessionBitRate && Clock::now() < deadline) {}
    if (Clock::now() < deadline) ms = std::chrono::duration<double, std::milli>(Clock::now() - arrived).count();
  });
  while (!ready) std::this_thread::yield();
  ComWrite(1, "E\r");
  if (how == Switch::InPlace) {
    ComSetRate(1, kRateSession);
  } else {
    ComClose(1);
    ComOpen(1, kRateSession, 0);
  }
  farEnd.join();
  // Back to idle, off the clock, the same way.
  if (how == Switch::InPlace) {
    ComSetRate(1, kRateIdle);
  } else {
    ComClose(1);
    ComOpen(1, kRateIdle, 0);
  }
  return ms;
}

}  // namespace

int RunRateSwitchFigures(int runs) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  const std::string locks = sandbox.root() + "/locks";
  std::filesystem::create_directories(locks);
  setenv("KOLVEN_LOCK_DIR", locks.c_str(), 1);
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master || grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) return 1;
  std::filesystem::create_symlink(ptsname(master.get()), sandbox.ports() + "/COM1");
  if (!ComOpen(1, kRateIdle, 0)) {
    std::fprintf(stderr, "COM1: %s\n", ComLastError().c_str());
    return 1;
  }
  int failures = 0;
  for (const auto& [how, key] : {std::pair{Switch::InPlace, "switch_ms"}, std::pair{Switch::Reopen, "reopen_ms"}}) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
      const double ms = Sample(master.get(), how);
      if (ms < 0) ++failures;
      else samples.push_back(ms);
    }
    const Stats s = Summarise(samples);
    std::printf("%s: \"E\" on the line -> line at 57600 bit/s: %zu runs, median %.3f ms, p95 %.3f ms, max %.3f ms\n",
                how == Switch::InPlace ? "in place" : "close and reopen", s.count, s.median, s.p95, s.max);
    ResultStats(key, s);
  }
  ComClose(1);
  return failures == 0 ? 0 : 1;
}

}  // namespace kolven::bench
