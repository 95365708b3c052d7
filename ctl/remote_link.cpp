#include "remote_link.h"

#include <poll.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "signals.h"

namespace kolven::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint16_t kRemoteBit = 0x8000;
constexpr milliseconds kAnswerWait{2000};  // as long as the watchdog waits
constexpr milliseconds kQuietWait{1000};
constexpr milliseconds kLeaveWait{1000};  // for the answer to "Q"

bool EndsCommand(int signo) { return signo == SIGINT || signo == SIGTERM || signo == SIGHUP; }

}  // namespace

std::int32_t CountingPortIo::Write(unsigned port, std::string_view text) {
  if (text == "?\r") ++pollsWritten;
  return io_.Write(port, text);
}

std::int32_t CountingPortIo::ReadByte(unsigned port) {
  const std::int32_t c = io_.ReadByte(port);
  if (c >= 0) ++bytesRead;
  return c;
}

RemoteLink::RemoteLink(int port) : port_(port), session_(kMasterVariant, *this, io_) {}

RemoteLink::~RemoteLink() { session_.ClosePort(); }

bool RemoteLink::Open() { return session_.OpenStoredPort(port_); }

bool RemoteLink::Connect() {
  connecting_ = true;  // stays set when a signal ends the handshake: "E" went out
  session_.ConnectActionExecute();
  connecting_ = false;
  pollBase_ = io_.pollsWritten;
  statusBase_ = statusesSeen_;
  return session_.Remote();
}

void RemoteLink::Disconnect() {
  if (session_.Remote()) {
    session_.DisConActionExecute();
    TickUntil([&] { return !session_.Remote(); }, kLeaveWait);
  }
  session_.ClosePort();
}

void RemoteLink::Abandon() {
  try {
    if ((connecting_ || session_.Remote()) && session_.ComOpened()) {
      connecting_ = false;
      const std::uint64_t before = statusesSeen_;
      session_.DisConActionExecute();
      TickUntil([&] { return statusesSeen_ > before && (session_.DevStt() & kRemoteBit) == 0; }, kLeaveWait);
    }
  } catch (const Interrupted&) {
    // a second signal: stop waiting for the recorder
  }
  session_.ClosePort();
}

void RemoteLink::Pause(int ms) {
  const auto deadline = Clock::now() + milliseconds(std::max(ms, 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    pollfd pfd{SignalFd(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready > 0) {
      const int signo = TakeSignal();
      if (EndsCommand(signo)) throw Interrupted{signo};
      if (signo != 0 && onOtherSignal) onOtherSignal(signo);
    }
    if (left <= 0) return;
  }
}

void RemoteLink::Sleep(int ms) {
  if (ms == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  else Pause(ms);
}

void RemoteLink::Tick() {
  session_.Timer1Timer();
  session_.DisConActionUpdate();
}

bool RemoteLink::TickUntil(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto next = Clock::now() + kTick;
  for (;;) {
    if (done()) return true;
    if (watchdogFired_ || Clock::now() >= deadline) return false;
    Pause(static_cast<int>(std::chrono::duration_cast<milliseconds>(next - Clock::now()).count()));
    Tick();
    next += kTick;
    if (next < Clock::now()) next = Clock::now() + kTick;  // fell behind: no burst of ticks
  }
}

std::uint64_t RemoteLink::PollsOwed() const {
  const std::uint64_t polls = io_.pollsWritten - pollBase_;
  const std::uint64_t statuses = statusesSeen_ - statusBase_;
  return polls > statuses ? polls - statuses : 0;
}

bool RemoteLink::PressKey(int key) {
  session_.K_ActionExecute(key);
  return AwaitStatusAfterPoll();
}

// The recorder answers in order: once the answer to a poll sent after the key
// is in, so are the display lines the key caused. A tick without a byte, with
// every poll answered, then shows that nothing more is on its way.
bool RemoteLink::AwaitStatusAfterPoll() {
  const std::uint64_t target = statusesSeen_ + PollsOwed() + 1;
  session_.SendCommand("?\r");
  if (!TickUntil([&] { return statusesSeen_ >= target; }, kAnswerWait)) return false;
  std::uint64_t last = io_.bytesRead;
  bool ticked = false;
  TickUntil(
      [&] {
        // A poll the tick itself sent must be answered too: its answer would
        // otherwise arrive as the reply to the next request.
        const bool quiet = ticked && io_.bytesRead == last && PollsOwed() == 0;
        ticked = true;
        last = io_.bytesRead;
        return quiet;
      },
      kQuietWait);
  return !watchdogFired_;
}

void RemoteLink::UpdateActions() {
  ++statusesSeen_;
  session_.DisConActionUpdate();
}

void RemoteLink::AppendProgramLine(std::string_view text, bool grey) {
  listLines_.push_back({std::string(text), grey});
}

void RemoteLink::RepaintLcd() {
  if (onRepaint) onRepaint();
}

void RemoteLink::ShowError(const std::string&) {
  // The only box the session shows: the watchdog's "no answer".
  watchdogFired_ = true;
}

}  // namespace kolven::ctl
