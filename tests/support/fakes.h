// Test doubles for the session: an in-memory port with a scripted device
// behind it and a host that records what the form would have done.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pacer.h"
#include "port_io.h"
#include "session.h"

namespace kolven::test {

// Bytes as a transcript line: CR and LF shown as \r and \n, other control and
// non-ASCII bytes as \xNN.
std::string Printable(std::string_view bytes);

// One port number at a time is open, as for a form. The device behind it
// reacts to every write (`onCommand`) and sends bytes that arrive at the host
// side only while the port is open at the device's rate (0: any rate).
// Everything crossing the line is kept in `transcript`:
//   "open 3 @12", "open 5 @15 failed", "close 3", "purge 3", "rate 3 @15", "rate 3 @15 refused",
//   "> E" (host wrote "E\r"), "< :800100" (device sent ":800100\r"),
//   "lost :800100" (sent while the host was not listening at that rate),
//   "rate 3 @15" (the rate changed in place).
class FakePort final : public PortIo {
 public:
  // Device side.
  std::function<void(std::string_view command)> onCommand;
  std::int32_t deviceRate = 0;
  std::set<unsigned> missingPorts;  // Open fails for these
  bool refuseRates = false;         // SetRate fails, as where a driver refuses

  // Sends `bytes` now; they wait in the host's receive queue.
  void Send(std::string_view bytes);
  // Sends `bytes` once the virtual clock reaches `atMs`.
  void SendAt(long atMs, std::string_view bytes);
  // Advances the virtual clock (the host's Sleep).
  void Advance(int ms);
  // Advances the virtual clock until a byte waits in the receive queue or
  // `maxMs` have passed (the host's wait on the port); returns the time passed.
  long AdvanceUntilInput(long maxMs);
  long nowMs() const { return now_; }

  bool isOpen() const { return open_ != 0; }
  unsigned openPort() const { return open_; }
  std::int32_t openRate() const { return rate_; }
  std::size_t pending() const { return rx_.size(); }

  std::vector<std::string> transcript;
  std::vector<std::string> writes;  // raw bytes of every write to an open port
  std::string TranscriptText() const;

  // PortIo
  bool Open(unsigned port, std::int32_t rate, std::uint8_t format) override;
  void Close(unsigned port) override;
  std::int32_t Write(unsigned port, std::string_view text) override;
  std::int32_t RxCount(unsigned port) override;
  std::int32_t ReadByte(unsigned port) override;
  void PurgeRx(unsigned port) override;
  bool SetRate(unsigned port, std::int32_t rate) override;
  ComFailure LastFailure() override { return lastFailure_; }

 private:
  void Deliver(std::string_view bytes);
  void LogLines(const char* prefix, std::string_view bytes);

  unsigned open_ = 0;
  std::int32_t rate_ = 0;
  std::deque<unsigned char> rx_;
  std::multimap<long, std::string> scheduled_;
  long now_ = 0;
  ComFailure lastFailure_ = ComFailure::None;
};

// The port's virtual clock as the pacer of a form on the fake port: pauses
// and reply waits move the clock on, and a wait ends at the first byte.
class FakePacer final : public Pacer {
 public:
  explicit FakePacer(FakePort& port) : port_(port) {}
  Clock::time_point Now() override;
  void Sleep(std::chrono::milliseconds pause) override;
  void AwaitInput(PortIo& io, unsigned port, std::chrono::milliseconds limit) override;

 private:
  FakePort& port_;
};

// Records what the form would show; Sleep and AwaitInput advance the port's
// virtual clock, which is the host's clock.
class FakeHost final : public SessionHost {
 public:
  explicit FakeHost(FakePort& port) : port_(port) {}
  Session* session = nullptr;  // for UpdateActions, as the form's action update

  int updates = 0;
  int beeps = 0;
  long sleptMs = 0;  // virtual time spent in Sleep and AwaitInput
  int waits = 0;     // calls of AwaitInput
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, bool>> programLines;  // text, grey
  std::vector<std::string> repaintedRow1;                  // row 1 at every repaint
  std::function<void()> whileErrorShown;                   // runs while the "modal box" is open

  // Forgets what was recorded (counters and lists; callbacks stay).
  void Reset();

  void UpdateActions() override;
  void AppendProgramLine(std::string_view text, bool grey) override;
  void RepaintLcd() override;
  void Beep() override { ++beeps; }
  void ShowError(const std::string& text) override;
  void Sleep(int ms) override;
  WaitClock::time_point Now() override;
  void AwaitInput(unsigned port, std::chrono::milliseconds limit) override;

 private:
  FakePort& port_;
};

// A session on port 3 (opened at 9600 bit/s as at start) with its fakes.
struct Rig {
  explicit Rig(const SessionVariant& variant, int storedPort = 3);
  // Connects through the handshake against a device that answers "E" with
  // `status`; the transcript and counters are cleared afterwards.
  void EnterRemote(std::string_view status = ":800100");
  // Runs `n` ticks.
  void Ticks(int n);

  FakePort port;
  FakeHost host{port};
  Session session;
};

// Row 0 or 1 of the display as bytes (glyph code & 0xFF).
std::string RowText(const LcdModel& lcd, int row);

}  // namespace kolven::test
