/*
 * Runs one input through a session that has a simulated port and host, and returns the first
 * broken rule as text. The first byte selects the variant, the mode and one of four ways in; the
 * rest is either cut into lines or dealt out by ReplayPort. After each step the session state is
 * checked, and a failure ends the run. CheckingHost writes to the same failure string from inside
 * the session's callbacks, so a malformed list line is noticed at the next check.
 */
#include "line_fuzz.h"

#include <string_view>

#include "support/session_test_api.h"

namespace kolven::fuzz {
namespace {

// Serves the input bytes; the tick path releases one line (up to its CR) per tick.
class ReplayPort final : public PortIo {
 public:
  // A view of the caller's buffer, not a copy. The positions keep next <= released <=
  // input.size(), which is why RxCount cannot go negative.
  std::string_view input;
  std::size_t released = 0;  // bytes of `input` readable so far
  std::size_t next = 0;      // next byte to read

  void ReleaseLine() {
    // The CR is released with its line. For "A\rB" the first call makes 2 bytes readable and the
    // second, finding no CR, the remaining one.
    std::size_t end = input.find('\r', released);
    end = end == std::string_view::npos ? input.size() : end + 1;
    released = end;
  }
  bool drained() const { return next >= input.size(); }

  bool Open(unsigned port, std::int32_t, std::uint8_t) override {
    open_ = port >= 1 && port <= 16;
    return open_;
  }
  void Close(unsigned) override { open_ = false; }
  std::int32_t Write(unsigned, std::string_view) override { return open_ ? 1 : 0; }
  std::int32_t RxCount(unsigned) override { return open_ ? static_cast<std::int32_t>(released - next) : 0; }
  std::int32_t ReadByte(unsigned) override {
    if (!open_ || next >= released) return -1;
    // Cast to unsigned so that a 0xFF byte is returned as 255 and not as -1, which means that
    // nothing is readable.
    return static_cast<unsigned char>(input[next++]);
  }
  // Discards only what has been released. Lines still held back arrive on later ticks.
  void PurgeRx(unsigned) override { next = released; }
  bool SetRate(unsigned, std::int32_t) override { return open_; }

 private:
  bool open_ = false;
};

class CheckingHost final : public SessionHost {
 public:
  Session* session = nullptr;
  std::string* failure = nullptr;
  void UpdateActions() override { session->DisConActionUpdate(); }
  void AppendProgramLine(std::string_view text, bool) override {
    // Every list line is blank or starts with "NN: " / "Sn: ".
    const bool shaped = text.empty() || (text.size() >= 4 && text.substr(2, 2) == ": ");
    // An earlier failure is kept, so the report names the first cause.
    if (!shaped && failure->empty()) *failure = "malformed list line";
  }
  void RepaintLcd() override {}
  void Beep() override {}
  void ShowError(const std::string&) override {}
  void Sleep(int) override {}
  // A counted clock: every wait lasts its limit in no time.
  WaitClock::time_point Now() override { return WaitClock::time_point{} + waited_; }
  void AwaitInput(unsigned, std::chrono::milliseconds limit) override { waited_ += limit; }

 private:
  std::chrono::milliseconds waited_{0};
};

// Shows at most 64 bytes, with unprintable ones in hex: a CR is 13, so its digits are 0 and D.
std::string Describe(std::string_view line) {
  std::string out;
  for (const char ch : line.substr(0, 64)) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c < 127) {
      out += ch;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string CheckInvariants(const Session& session) {
  const LcdModel& lcd = session.lcd();
  static_assert(std::tuple_size_v<std::decay_t<decltype(lcd.cells())>> == 32);
  // 32 is allowed: it is the position after the last cell has been written.
  if (lcd.LcdPos > 32) return "LcdPos " + std::to_string(lcd.LcdPos);
  for (std::size_t k = 0; k < lcd.cells().size(); ++k) {
    const char16_t glyph = lcd.cells()[k].glyph;
    if (glyph > 0xFF || glyph == 126 || glyph == 127)
      return "cell " + std::to_string(k) + " glyph " + std::to_string(glyph);
  }
  if (session.RcvBuf().size() > Session::kMaxLine) return "RcvBuf " + std::to_string(session.RcvBuf().size());
  return {};
}

std::string RunInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there are no flags, and size - 1 would wrap to a huge length.
  if (size == 0) return {};
  // For example 0x07 is slave variant, DevMode 1 and path 1, the tick's receiver.
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  ReplayPort port;
  CheckingHost host;
  std::string failure;
  Session session((flags & 1) != 0 ? kSlaveVariant : kMasterVariant, host, port);
  // Needed before OpenStoredPort, because UpdateActions follows this pointer when the session
  // calls it.
  host.session = &session;
  host.failure = &failure;
  session.OpenStoredPort(1);
  SessionTestApi::State(session).DevMode = (flags & 2) != 0 ? 1 : 0;

  auto check = [&](std::string_view line) {
    // Skipped when the host has already reported something, so its message is not overwritten. The
    // input is added once, as the callers stop after a failed check.
    if (failure.empty()) failure = CheckInvariants(session);
    if (!failure.empty()) failure += " after \"" + Describe(line) + "\"";
    return failure.empty();
  };

  port.input = rest;
  switch ((flags >> 2) & 3) {
    case 0: {  // ProcessLine, line by line
      std::string_view text = rest;
      while (!text.empty()) {
        const std::size_t cr = text.find('\r');
        // With no CR left, cr is npos and the line is all the remaining text.
        const std::string_view line = text.substr(0, cr);
        session.ProcessLine(line);
        if (!check(line)) break;
        if (cr == std::string_view::npos) break;
        text.remove_prefix(cr + 1);
      }
      break;
    }
    case 1:  // the tick's receiver, one line per tick
      while (!port.drained()) {
        const std::size_t from = port.next;
        port.ReleaseLine();
        session.Timer1Timer();
        if (!check(rest.substr(from, port.next - from))) break;
        // A closed port returns no bytes, so next would stop advancing and the loop would never
        // end.
        if (!session.ComOpened()) break;
      }
      break;
    case 2:  // one program-list request
      port.released = rest.size();
      // Everything is readable at once here, and what RequestReply returns is then interpreted as
      // a line.
      session.ProcessLine(session.RequestReply("L1\r"));
      check(rest);
      break;
    default:  // the connect handshake
      port.released = rest.size();
      session.ConnectActionExecute();
      check(rest);
      break;
  }
  return failure;
}

}  // namespace kolven::fuzz
