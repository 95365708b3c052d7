#include "session.h"

#include <algorithm>
#include <cstdio>

#include "kolven_contract.h"
#include "line_fields.h"
#include "translatable.h"

namespace kolven {

namespace {

constexpr std::uint16_t kRemoteBit = 0x8000;
constexpr std::uint16_t kDmxBit = 0x0001;
constexpr std::string_view kBlankRow = "                ";
constexpr std::uint8_t kRow1 = 0;
constexpr std::uint8_t kRow2 = 64;
constexpr std::size_t kStatusBody = 6;  // status word and mode byte, in hex

// Appends printf-formatted text to `out` without a temporary string.
template <typename... Args>
void AppendFormat(std::string& out, const char* format, Args... args) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

// Clears a flag when the scope ends.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

Session::Session(const SessionVariant& variant, SessionHost& host, PortIo& io)
    : variant_(variant), host_(host), io_(io) {
  // Reserved once so that receiving and interpreting lines never allocate.
  state_.RcvBuf.reserve(kMaxLine);
  listLine_.reserve(kMaxLine + 32);
}

bool Session::OpenStoredPort(int port) {
  state_.ComNo = port;
  state_.ComOpened = port > 0 && io_.Open(static_cast<unsigned>(port), kRateIdle, 0);
  return state_.ComOpened;
}

void Session::ClosePort() {
  io_.Close(static_cast<unsigned>(state_.ComNo));
  state_.ComOpened = false;
}

void Session::WriteLcd(std::uint8_t address, std::string_view text) {
  lcd_.WriteLcd(address, text, (state_.DevStt & kRemoteBit) != 0);
}

void Session::SwitchRate(std::int32_t rate) {
  const auto port = static_cast<unsigned>(state_.ComNo);
  if (state_.ComOpened && io_.SetRate(port, rate)) return;
  io_.Close(port);
  state_.ComOpened = io_.Open(port, rate, 0);
}

void Session::PortToIdle() {
  SwitchRate(kRateIdle);
  if (state_.ComOpened) io_.PurgeRx(static_cast<unsigned>(state_.ComNo));
}

void Session::ReturnToIdle() {
  PortToIdle();
  WriteLcd(kRow1, " DISCONNECTED!  ");
  WriteLcd(kRow2, kBlankRow);
}

void Session::SendCommand(std::string_view text) {
  if (state_.ComOpened && !text.empty()) io_.Write(static_cast<unsigned>(state_.ComNo), text);
}

// ---------------------------------------------------------------- the tick

void Session::Timer1Timer() {
  lcd_.BlinkStep(state_.TickCnt);
  if ((state_.DevStt & (kRemoteBit | kDmxBit)) == (kRemoteBit | kDmxBit))
    state_.rcvLed = state_.TickCnt % 2 == 0 ? LedColour::Lime : LedColour::Black;
  else state_.rcvLed = LedColour::Green;
  // Wraps like the 32-bit counter it is (after about 3.4 years of ticks).
  state_.TickCnt = static_cast<std::int32_t>(static_cast<std::uint32_t>(state_.TickCnt) + 1u);

  if (!state_.ComOpened) return;
  // Bytes are normally read as they arrive (ReceiveArrived); the tick picks
  // up whatever is left, as before.
  ReceiveBytes();

  if (state_.RcvTmr > 0 && --state_.RcvTmr == 0 && (state_.DevStt & kRemoteBit) != 0 && !watchdogBoxShown_)
    WatchdogFired();

  if (state_.TickCnt % kPollTicks == 0 && (state_.DevStt & kRemoteBit) != 0 && !watchdogBoxShown_) SendCommand("?\r");
}

void Session::CountSkippedTicks(std::int32_t ticks) {
  if (Remote()) ticks = std::min(ticks, TicksUntilSessionWork() - 1);
  if (ticks <= 0) return;
  state_.TickCnt =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(state_.TickCnt) + static_cast<std::uint32_t>(ticks));
  if (state_.ComOpened && state_.RcvTmr > 0) state_.RcvTmr = std::max(state_.RcvTmr - ticks, 0);
}

std::int32_t Session::TicksUntilSessionWork() const {
  if (!Remote()) return 0;
  // The tick polls when the count it reaches is a multiple of kPollTicks.
  const std::int32_t phase = state_.TickCnt % kPollTicks;  // negative once the count has wrapped
  const std::int32_t untilPoll = phase >= 0 ? kPollTicks - phase : -phase;
  return state_.RcvTmr > 0 ? std::min(untilPoll, state_.RcvTmr) : untilPoll;
}

void Session::WatchdogFired() {
  // Cleared before the modal box: ticks keep running while it is shown.
  state_.DevStt = 0;
  state_.RcvTmr = -1;
  {
    FlagScope box(watchdogBoxShown_);
    host_.ShowError(QT_TRANSLATE_NOOP("Session", "応答がありません"));
  }
  if (host_.FormClosed()) return;  // closed with the box open: no reopen
  // The session ends here, whatever the ticks received while the box was
  // open: a late status answer may have set the remote bit again, which at
  // 9600 bit/s would leave a lit display without a recorder behind it.
  state_.DevStt = 0;
  state_.RcvTmr = -1;
  state_.RcvBuf.clear();
  dropping_ = false;
  ReturnToIdle();
  host_.UpdateActions();
}

int Session::ReceiveArrived() { return state_.ComOpened ? ReceiveBytes() : 0; }

int Session::ReceiveBytes() {
  // A nested tick (from a box shown while lines are being handled) leaves the
  // bytes to the outer loop, which is still reading.
  if (receiving_) return 0;
  FlagScope scope(receiving_);
  int count = 0;
  while (count < kReceiveBudget) {
    const std::int32_t c = io_.ReadByte(static_cast<unsigned>(state_.ComNo));
    if (c < 0) break;
    ++count;
    // The watchdog counts 40 ticks from the last byte, whenever it was read.
    state_.RcvTmr = kWatchdogTicks;
    if (c == '\r') {
      if (!dropping_) ProcessLine(state_.RcvBuf);
      state_.RcvBuf.clear();
      dropping_ = false;
    } else if (dropping_) {
      // rest of an over-long line
    } else if (state_.RcvBuf.size() >= kMaxLine) {
      // No message is this long: a line without its CR (noise, wrong rate).
      state_.RcvBuf.clear();
      dropping_ = true;
    } else {
      state_.RcvBuf.push_back(static_cast<char>(c));
    }
  }
  return count;
}

// ------------------------------------------------------- line interpreter

void Session::ProcessLine(std::string_view line) {
  if (line.empty()) return;
  char kind = line[0];
  if (kind >= 'a' && kind <= 'z') kind = static_cast<char>(kind - 'a' + 'A');
  const std::string_view body = line.substr(1);

  switch (kind) {
    case ':':
      if (body.size() == kStatusBody) ProcessStatus(body);
      break;
    case 'A':
      if (body.size() >= 2) {
        const auto address = static_cast<std::uint8_t>(HexField(body.substr(0, 2), 255));
        if (address != 255) WriteLcd(address, body.substr(2));
      }
      break;
    case 'C':
      if (body.size() == 2 && HexField(body, 255) == 0x0C) lcd_.CursorOff();
      break;
    case 'L':
      if (body.size() == 2) {
        const auto address = static_cast<std::uint8_t>(HexField(body, 255));
        if (address != 255) WriteLcd(address, kBlankRow);
      }
      break;
    case 'P':
      if (body.size() >= 2) lcd_.SetCursor(static_cast<std::uint8_t>(HexField(body.substr(0, 2), 255)));
      break;
    case 'S': WriteLcd(255, body); break;
    case 'R':
      if (variant_.ignoresR) break;
      if (body.size() == 2) state_.DevVer = DecField(body, 0);
      else if (body.size() >= 3 && body[0] == 'S') ProcessSequenceEntry(line);
      else if (body.size() >= 3) ProcessProgramEntry(line);
      break;
    default: break;
  }
}

void Session::ProcessStatus(std::string_view body) {
  state_.DevStt = static_cast<std::uint16_t>(HexField(body.substr(0, 4), 0));
  state_.DevMode = static_cast<std::uint8_t>(HexField(body.substr(4, 2), 0));
  if ((state_.DevStt & kRemoteBit) == 0) ReturnToIdle();
  host_.UpdateActions();
}

void Session::AppendPlayCount(std::int32_t count) {
  if (count != 0) AppendFormat(listLine_, "%2u: ", static_cast<unsigned>(count));  // as the recorder's lists print it
  else listLine_ += "LP: ";
}

// Line positions (0-based here): 1-2 program number, 4-5 play count,
// 7-13 start count, 15-21 end count; a full entry is 22 characters.
void Session::ProcessProgramEntry(std::string_view line) {
  const std::int32_t n = DecField(line.substr(1, 2), 0);
  if (n < 1 || n > 64) return;
  listLine_.clear();
  AppendFormat(listLine_, "%02u: ", static_cast<unsigned>(n));
  bool grey = true;
  if (line.size() == 22) {
    AppendPlayCount(DecField(line.substr(4, 2), 0));
    const std::uint32_t time =
        CountsToTime(HexField(line.substr(7, 7), 0), HexField(line.substr(15, 7), 0), state_.DevMode);
    AppendFormat(listLine_, "%02u:%02u:%02u ", time >> 24, (time >> 16) & 0xFFu, (time >> 8) & 0xFFu);
    grey = false;
  } else {
    listLine_ += "__";
  }
  host_.AppendProgramLine(listLine_, grey);
}

// Line positions (0-based here): 2 sequence number, 4 onward the entry text.
void Session::ProcessSequenceEntry(std::string_view line) {
  const std::int32_t s = DecField(line.substr(2, 1), 0);
  if (s < 1 || s > 4) return;
  if (s == 1) host_.AppendProgramLine("", false);  // separates sequences from programs
  listLine_.clear();
  AppendFormat(listLine_, "S%01u: ", static_cast<unsigned>(s));
  const std::string_view text = line.substr(4);
  bool grey = true;
  if (text != "NO DATA" && text.size() >= 3) {
    AppendPlayCount(DecField(text.substr(0, 2), 0));
    for (const char c : text.substr(3)) listLine_.push_back(c == ':' ? '-' : c);
    grey = false;
  } else {
    listLine_ += "__";
  }
  host_.AppendProgramLine(listLine_, grey);
}

std::uint32_t CountsToTime(std::uint32_t startCount, std::uint32_t endCount, std::uint8_t devMode) {
  const std::uint32_t d = endCount - startCount;  // negative differences wrap high
  if (d > 0x0FFFFFFFu) return 0;
  const std::uint32_t secs = d / ((devMode & 1u) != 0 ? 20u : 40u);
  const std::uint32_t hours = (secs / 3600u) % 256u;
  const std::uint32_t minutes = (secs / 60u) % 60u;
  const std::uint32_t seconds = secs % 60u;
  return hours << 24 | minutes << 16 | seconds << 8;
}

// ------------------------------------------------------ actions of the form

void Session::ConnectActionExecute() {
  if (!ConnectActionEnabled()) return;  // as the disabled action would
  const auto port = static_cast<unsigned>(state_.ComNo);
  state_.DevVer = 0;
  WriteLcd(kRow1, " REQUEST...     ");
  WriteLcd(kRow2, kBlankRow);
  host_.RepaintLcd();
  // What came before "E" is no answer to it. Cleared now, not after the rate
  // change: a quick unit answers about a millisecond after the CR reached it,
  // and that answer must stay. A byte garbled by the change itself does no
  // harm, as the reply collector skips everything before the first ':'.
  // "E" and the rate change must follow each other closely. A host
  // preempted between the two (a busy machine) would hear the answer at the
  // wrong rate; giving the processor up once first lets both run at the start
  // of a fresh time slice.
  host_.Sleep(0);
  io_.PurgeRx(port);
  state_.RcvBuf.clear();
  dropping_ = false;
  io_.Write(port, "E\r");    // at the idle rate; the answer comes at 57600
  SwitchRate(kRateSession);  // once "E\r" has left: a drain and one ioctl

  std::string reply;
  for (int attempt = 0; attempt < variant_.connectAttempts; ++attempt) {
    reply = ReadStatusReply();
    if (!reply.empty() && reply[0] == ':') break;
    if (variant_.connectAttempts > 1) {
      host_.Sleep(100);
      io_.PurgeRx(port);
      io_.Write(port, "?\r");
      WriteLcd(kRow1, " REQUEST...retry");
      host_.RepaintLcd();
    }
  }

  ProcessLine(reply);
  if ((state_.DevStt & kRemoteBit) != 0) {
    // The answer counts as a received byte does: a unit that falls silent
    // from here on ends the session by the watchdog.
    state_.RcvTmr = kWatchdogTicks;
    return;  // connected; the update rules follow
  }
  host_.Beep();
  WriteLcd(kRow1, " FAILD!        ");
  // Without a status answer the unit may still have heard "E", its answer
  // lost on the line: it then listens at 57600 and would not hear the next
  // "E" at 9600. "Q" at the session rate sends it back to idle (an idle unit
  // takes the bytes for noise), so that the next press finds it where the
  // display says it is.
  const bool unitAnswered = reply.size() == 1 + kStatusBody;
  if (!unitAnswered && state_.ComOpened) io_.Write(port, "Q\r");
  PortToIdle();
}

bool Session::AwaitInputUntil(SessionHost::WaitClock::time_point deadline) {
  const auto now = host_.Now();
  if (now >= deadline || host_.FormClosed()) return false;
  host_.AwaitInput(static_cast<unsigned>(state_.ComNo), std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  return true;
}

// One attempt: waits up to kConnectWait, reading each byte as it comes. Bytes
// before the first ':' are skipped, then printable ASCII is kept (at most
// kReplyMax) until CR or LF; without a line end the characters collected so
// far are the reply.
std::string Session::ReadStatusReply() {
  const auto port = static_cast<unsigned>(state_.ComNo);
  const auto deadline = host_.Now() + kConnectWait;
  std::string reply;
  reply.reserve(kReplyMax);
  do {
    // At most a budget per round: the deadline holds while bytes keep coming.
    for (int budget = kReceiveBudget; budget > 0 && io_.RxCount(port) > 0; --budget) {
      const std::int32_t c = io_.ReadByte(port);
      if (c < 0) break;  // counted but not readable: try again next round
      if (c == '\n' || c == '\r') return reply;
      if (reply.empty()) {
        if (c == ':') reply.push_back(':');
      } else if (c >= 32 && c <= 126 && reply.size() < kReplyMax) {
        reply.push_back(static_cast<char>(c));
      }
    }
  } while (AwaitInputUntil(deadline));
  return reply;
}

void Session::DisConActionExecute() {
  state_.DevVer = 0;
  SendCommand("Q\r");
}

void Session::K_ActionExecute(int tag) {
  if (!variant_.hasKeyPanel || (state_.DevStt & kRemoteBit) == 0) return;
  char command[16];
  std::snprintf(command, sizeof command, "K%1X\r", static_cast<unsigned>(tag));
  SendCommand(command);
}

void Session::PortComboBoxChange(int port) {
  if (port < 1 || port == state_.ComNo) return;
  io_.Close(static_cast<unsigned>(state_.ComNo));
  state_.ComNo = port;
  state_.ComOpened = io_.Open(static_cast<unsigned>(port), kRateIdle, 0);
}

void Session::DisConActionUpdate() { lcd_.ApplyLitState(DisConActionEnabled()); }

// ------------------------------------------------------------ program list

std::string Session::RequestReply(std::string_view command) {
  if (!state_.ComOpened || command.empty()) return {};
  const auto port = static_cast<unsigned>(state_.ComNo);
  io_.Write(port, command);
  const auto deadline = host_.Now() + kReplyWait;
  // The recorder's reply buffer: kReplyMax characters and a terminating zero;
  // the text is read up to its first zero. Characters beyond it are dropped.
  char buf[kReplyMax + 1] = {};
  std::size_t pos = 0;
  do {
    for (int budget = kReceiveBudget; budget > 0 && io_.RxCount(port) > 0; --budget) {
      const std::int32_t c = io_.ReadByte(port);
      if (c < 0) break;
      if (c == '?') {
        buf[0] = '\0';  // a '?' first is overwritten; a later one empties the reply
      } else if (c == '\n' || c == '\r') {
        buf[pos] = '\0';
        return std::string(buf);
      } else if (pos < kReplyMax) {
        buf[pos++] = static_cast<char>(c);
      }
    }
  } while (AwaitInputUntil(deadline));
  buf[pos] = '\0';
  return std::string(buf);
}

void Session::ListPrograms() {
  char command[8];
  for (int n = 1; n <= 64; ++n) {
    std::snprintf(command, sizeof command, "L%d\r", n);
    ProcessLine(RequestReply(command));
  }
  for (int n = 1; n <= 4; ++n) {
    std::snprintf(command, sizeof command, "LS%d\r", n);
    ProcessLine(RequestReply(command));
  }
}

}  // namespace kolven
