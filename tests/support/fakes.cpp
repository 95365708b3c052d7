/*
 * Simulates a serial port, its device and the form around a session, all on one virtual clock kept
 * by FakePort. Time passes only when that clock is advanced: the pacer and the host turn pauses
 * and waits into advances, and each advance hands over the scheduled bytes that have come due.
 * Arriving bytes enter the receive queue only if the port is open at a matching rate; otherwise
 * they are logged as lost. Rig wires the parts together.
 */
#include "support/fakes.h"

#include <algorithm>
#include <cstdio>

namespace kolven::test {

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else out += ch;
  }
  return out;
}

// A rest without CR is marked: "E\rAB" with the prefix "> " gives "> E" and "> AB (no CR)".
void FakePort::LogLines(const char* prefix, std::string_view bytes) {
  // One transcript line per CR-terminated piece; the CR itself is implied.
  while (!bytes.empty()) {
    const std::size_t cr = bytes.find('\r');
    const std::string_view piece = cr == std::string_view::npos ? bytes : bytes.substr(0, cr);
    transcript.push_back(std::string(prefix) + Printable(piece) + (cr == std::string_view::npos ? " (no CR)" : ""));
    if (cr == std::string_view::npos) break;
    bytes.remove_prefix(cr + 1);
  }
}

void FakePort::Send(std::string_view bytes) { Deliver(bytes); }

void FakePort::SendAt(long atMs, std::string_view bytes) {
  if (atMs <= now_) Deliver(bytes);
  else scheduled_.emplace(atMs, std::string(bytes));
}

void FakePort::Advance(int ms) {
  now_ += ms;
  // Bytes with the same due time come out in the order they were added.
  while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
    const std::string bytes = scheduled_.begin()->second;
    scheduled_.erase(scheduled_.begin());
    Deliver(bytes);
  }
}

// Jumps to the earliest scheduled delivery or the limit, whichever is nearer. With the clock at
// 100, bytes due at 105 and a limit of 50, it moves 5 ms and returns 5.
long FakePort::AdvanceUntilInput(long maxMs) {
  if (!rx_.empty() || maxMs <= 0) return 0;
  long step = maxMs;
  if (!scheduled_.empty()) step = std::min(step, std::max(0L, scheduled_.begin()->first - now_));
  Advance(static_cast<int>(step));
  return step;
}

void FakePort::Deliver(std::string_view bytes) {
  if (open_ == 0 || (deviceRate != 0 && deviceRate != rate_)) {
    LogLines("lost ", bytes);
    return;
  }
  LogLines("< ", bytes);
  rx_.insert(rx_.end(), bytes.begin(), bytes.end());
}

std::string FakePort::TranscriptText() const {
  std::string out;
  for (const std::string& line : transcript) out += "  " + line + "\n";
  return out;
}

// The first check that fails decides the reported failure: range, then missing, then busy. A
// failed open leaves a port that is already open, its rate and its queue as they were.
bool FakePort::Open(unsigned port, std::int32_t rate, std::uint8_t /*format*/) {
  if (port < 1 || port > kComPortCount) lastFailure_ = ComFailure::InvalidArgument;
  else if (missingPorts.count(port) != 0) lastFailure_ = ComFailure::Missing;
  else if (open_ != 0) lastFailure_ = ComFailure::Busy;
  else lastFailure_ = ComFailure::None;
  const bool ok = lastFailure_ == ComFailure::None;
  transcript.push_back("open " + std::to_string(port) + " @" + std::to_string(rate) + (ok ? "" : " failed"));
  if (!ok) return false;
  open_ = port;
  rate_ = rate;
  rx_.clear();  // a fresh open starts with an empty receive queue
  return true;
}

void FakePort::Close(unsigned port) {
  if (port == 0 || port != open_) return;
  transcript.push_back("close " + std::to_string(port));
  open_ = 0;
  rx_.clear();
}

// onCommand runs before Write returns, so a device that answers with Send has its reply in the
// queue by then. The result is 1 for success, not a byte count.
std::int32_t FakePort::Write(unsigned port, std::string_view text) {
  if (port == 0 || port != open_) {
    transcript.push_back("> " + Printable(text) + " [port closed]");
    return 0;
  }
  LogLines("> ", text);
  writes.emplace_back(text);
  if (onCommand) onCommand(text);
  return 1;
}

std::int32_t FakePort::RxCount(unsigned port) {
  return port != 0 && port == open_ ? static_cast<std::int32_t>(rx_.size()) : 0;
}

// Bytes are unsigned, so 0xFF comes back as 255 and cannot be taken for the -1 of an empty queue.
std::int32_t FakePort::ReadByte(unsigned port) {
  if (port == 0 || port != open_ || rx_.empty()) return -1;
  const unsigned char c = rx_.front();
  rx_.pop_front();
  return c;
}

void FakePort::PurgeRx(unsigned port) {
  if (port == 0 || port != open_) return;
  transcript.push_back("purge " + std::to_string(port));
  rx_.clear();
}

bool FakePort::SetRate(unsigned port, std::int32_t rate) {
  if (port == 0 || port != open_) return false;
  transcript.push_back("rate " + std::to_string(port) + " @" + std::to_string(rate));
  rate_ = rate;
  return true;
}

void FakeHost::Reset() {
  updates = 0;
  beeps = 0;
  sleptMs = 0;
  waits = 0;
  errors.clear();
  programLines.clear();
  repaintedRow1.clear();
}

void FakeHost::UpdateActions() {
  ++updates;
  if (session) session->DisConActionUpdate();
}

void FakeHost::AppendProgramLine(std::string_view text, bool grey) { programLines.emplace_back(text, grey); }

void FakeHost::RepaintLcd() {
  if (session) repaintedRow1.push_back(RowText(session->lcd(), 0));
}

void FakeHost::ShowError(const std::string& text) {
  errors.push_back(text);
  if (whileErrorShown) whileErrorShown();
}

void FakeHost::Sleep(int ms) {
  sleptMs += ms;
  port_.Advance(ms);
}

Pacer::Clock::time_point FakePacer::Now() { return Clock::time_point{} + std::chrono::milliseconds(port_.nowMs()); }

void FakePacer::Sleep(std::chrono::milliseconds pause) {
  if (pause.count() > 0) port_.Advance(static_cast<int>(pause.count()));
}

void FakePacer::AwaitInput(PortIo&, unsigned, std::chrono::milliseconds limit) {
  port_.AdvanceUntilInput(static_cast<long>(limit.count()));
}

SessionHost::WaitClock::time_point FakeHost::Now() {
  return WaitClock::time_point{} + std::chrono::milliseconds(port_.nowMs());
}

void FakeHost::AwaitInput(unsigned /*port*/, std::chrono::milliseconds limit) {
  ++waits;
  sleptMs += port_.AdvanceUntilInput(static_cast<long>(limit.count()));
}

// The host gets its session pointer only once the session is built; until then UpdateActions just
// counts and RepaintLcd does nothing.
Rig::Rig(const SessionVariant& variant, int storedPort) : session(variant, host, port) {
  host.session = &session;
  session.OpenStoredPort(storedPort);
  port.transcript.clear();
}

void Rig::EnterRemote(std::string_view status) {
  const std::string reply = std::string(status) + "\r";
  // The device switches to rate 15 as soon as it sees E and replies 5 ms later, so the reply
  // arrives only if the session has followed to 15 by then; at 12 it would be logged as lost.
  port.onCommand = [this, reply](std::string_view command) {
    if (command == "E\r" && port.openRate() == 12) {
      port.deviceRate = 15;
      port.SendAt(port.nowMs() + 5, reply);
    }
  };
  session.ConnectActionExecute();
  port.onCommand = nullptr;
  port.transcript.clear();
  port.writes.clear();
  host.Reset();
}

void Rig::Ticks(int n) {
  for (int i = 0; i < n; ++i) session.Timer1Timer();
}

std::string RowText(const LcdModel& lcd, int row) {
  std::string out;
  // The cells lie in one flat array, 16 to a row: row 1 is cells 16 to 31.
  for (int k = row * 16; k < row * 16 + 16; ++k)
    out.push_back(static_cast<char>(lcd.cells()[static_cast<std::size_t>(k)].glyph & 0xFF));
  return out;
}

}  // namespace kolven::test
