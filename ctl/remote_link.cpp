#include "remote_link.h"

#include <algorithm>

#include "signals.h"

namespace kolven::ctl {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint16_t kRemoteBit = 0x8000;
constexpr milliseconds kAnswerWait{2000};  // as long as the watchdog waits
constexpr milliseconds kQuietWait{1000};
// A line without a byte for this long has gone quiet: the wire time of over
// fifty bytes at 57600 bit/s, more than the recorder pauses within what it
// sends for one command.
constexpr milliseconds kQuietGap{10};
constexpr milliseconds kLeaveWait{1000};  // for the answer to "Q"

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

RemoteLink::RemoteLink(int port)
    : PacedHost(io_, pacer_),
      port_(port),
      pacer_(SignalFd(), [this] { OnSignal(); }),
      session_(kMasterVariant, *this, io_) {}

RemoteLink::~RemoteLink() { session_.ClosePort(); }

bool RemoteLink::Open() { return session_.OpenStoredPort(port_); }

bool RemoteLink::Connect() {
  connecting_ = true;  // stays set when a signal ends the handshake: "E" went out
  session_.ConnectActionExecute();
  connecting_ = false;
  nextTick_ = Clock::now() + kTick;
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

void RemoteLink::Pause(int ms) { pacer_.Sleep(milliseconds(std::max(ms, 0))); }

void RemoteLink::OnSignal() {
  const int signo = TakeSignal();
  if (EndsCommand(signo)) throw Interrupted{signo};
  if (signo != 0 && onOtherSignal) onOtherSignal(signo);
}

void RemoteLink::Tick() {
  session_.Timer1Timer();
  session_.DisConActionUpdate();
}

void RemoteLink::Step(Clock::time_point until) {
  const auto now = Clock::now();
  if (now >= nextTick_) {
    Tick();
    nextTick_ += kTick;
    if (nextTick_ < now) nextTick_ = now + kTick;  // fell behind: no burst of ticks
    return;
  }
  // Bytes the serial layer took in with an earlier read wake no wait.
  if (session_.ReceiveArrived() > 0) return;
  const auto inputs = pacer_.counts().input;
  pacer_.AwaitInput(io_, static_cast<unsigned>(port_),
                    std::chrono::ceil<milliseconds>(std::min(until, nextTick_) - now));
  // A port that reads as ready without a byte to take waits for the tick
  // instead of spinning.
  if (session_.ReceiveArrived() == 0 && pacer_.counts().input != inputs)
    Pause(static_cast<int>(std::chrono::ceil<milliseconds>(nextTick_ - Clock::now()).count()));
}

bool RemoteLink::TickUntil(const std::function<bool()>& done, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  if (nextTick_ < Clock::now()) nextTick_ = Clock::now() + kTick;
  for (;;) {
    if (done()) return true;
    if (watchdogFired_ || Clock::now() >= deadline) return false;
    Step(deadline);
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
  // Then kQuietGap without a byte, with every poll answered: a poll the tick
  // itself sent must be answered too, or its answer would arrive as the
  // reply to the next request.
  const auto end = Clock::now() + kQuietWait;
  std::uint64_t seen = io_.bytesRead;
  auto quietSince = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (io_.bytesRead != seen) {
      seen = io_.bytesRead;
      quietSince = now;
    }
    if (PollsOwed() == 0 && now - quietSince >= kQuietGap) break;
    if (watchdogFired_ || now >= end) break;
    Step(std::min(end, quietSince + kQuietGap));
  }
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
