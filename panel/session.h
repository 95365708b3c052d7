// The link with one recorder (master) or one slave unit (slave monitor):
// the 50 ms tick, the line interpreter, connect/disconnect, keys, port change.
//
// Written once for both programs; SessionVariant holds their differences.
// The forms are thin views: they implement SessionHost and read the state.
// Everything runs on the host's thread; nothing here blocks except through
// SessionHost::Sleep, SessionHost::AwaitInput and SessionHost::ShowError.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "lcd_model.h"
#include "led_colour.h"
#include "port_io.h"

namespace kolven {

struct SessionVariant {
  // Connect attempts: 3 master, 1 slave. With more than one, every failed
  // attempt is followed by a 100 ms pause, a purge, "?\r" and " REQUEST...retry".
  int connectAttempts;
  bool ignoresR;     // slave: every "R" message is ignored
  bool hasKeyPanel;  // master: key commands and the key panel
};
inline constexpr SessionVariant kMasterVariant{3, false, true};
inline constexpr SessionVariant kSlaveVariant{1, true, false};

// What the form does for the session.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Run the form's action update at once (after a well-formed status message).
  virtual void UpdateActions() = 0;
  // A line for the program list (byte string as received); grey = entry without data.
  virtual void AppendProgramLine(std::string_view text, bool grey) = 0;
  // Paint the LCD now: the handshake blocks the event loop.
  virtual void RepaintLcd() = 0;
  virtual void Beep() = 0;
  // Modal error box (UTF-8 text, caption "エラー"); returns when closed. The
  // box may run the event loop, so Timer1Timer may be called meanwhile.
  // `text` is a source text of the translation context "Session".
  virtual void ShowError(const std::string& text) = 0;
  // Pause the GUI thread for `ms` milliseconds (the handshake's retry pause)
  // without running the tick; tests may shorten it. 0: give the processor up
  // once, if only for a moment.
  virtual void Sleep(int ms) = 0;
  // True once the form has closed or the host has stopped: a box that
  // returns then ends the step, and so does a wait for a reply.
  virtual bool FormClosed() const { return false; }

  using WaitClock = std::chrono::steady_clock;
  // The clock the reply waits of the handshake and the program list are
  // measured with.
  virtual WaitClock::time_point Now() = 0;
  // Blocks the host's thread (without running the tick) until bytes can be
  // read from port `port` or `limit` has passed, whichever comes first; a
  // host that has stopped (FormClosed) may end it at once. Every host waits
  // on the port: a wait that lasts its whole limit delays each reply by it.
  virtual void AwaitInput(unsigned port, std::chrono::milliseconds limit) = 0;
};

// Device and link state: what the session knows of its port and its unit.
struct SessionState {
  std::uint16_t DevStt = 0;  // the unit's status word; bit 15: remote mode
  std::uint8_t DevMode = 0;
  int DevVer = 0;  // firmware version from the last "R" message of the master's connect
  bool ComOpened = false;
  int ComNo = 0;
  std::string RcvBuf;  // bytes since the last CR, at most Session::kMaxLine
  int RcvTmr = -1;     // ticks left until the watchdog fires; -1: not armed
  std::int32_t TickCnt = 0;
  LedColour rcvLed = LedColour::Green;
};

class SessionTestApi;

class Session {
 public:
  static constexpr std::size_t kMaxLine = 1024;                   // RcvBuf bound; longer lines are dropped
  static constexpr int kWatchdogTicks = 40;                       // 2 s of silence in remote mode
  static constexpr int kPollTicks = 20;                           // "?\r" every second in remote mode
  static constexpr std::chrono::milliseconds kConnectWait{2000};  // per connect attempt
  static constexpr std::chrono::milliseconds kReplyWait{200};     // per list request
  static constexpr std::size_t kReplyMax = 254;                   // characters kept of a reply (255-byte buffer)
  // Bytes read per event at most (a serial port's buffer): a unit or a
  // server that sends without end cannot keep the event loop from input,
  // paints and the tick, nor a wait from its deadline.
  static constexpr int kReceiveBudget = 4096;

  // The session keeps references to `host` and `io`; both must outlive it.
  Session(const SessionVariant& variant, SessionHost& host, PortIo& io);

  // What the session knows, for the views to read; only the session changes it.
  const LcdModel& lcd() const { return lcd_; }
  std::uint16_t DevStt() const { return state_.DevStt; }
  std::uint8_t DevMode() const { return state_.DevMode; }
  int DevVer() const { return state_.DevVer; }
  bool ComOpened() const { return state_.ComOpened; }
  int ComNo() const { return state_.ComNo; }
  const std::string& RcvBuf() const { return state_.RcvBuf; }
  int RcvTmr() const { return state_.RcvTmr; }
  std::int32_t TickCnt() const { return state_.TickCnt; }
  LedColour rcvLed() const { return state_.rcvLed; }

  bool Remote() const { return state_.ComOpened && (state_.DevStt & 0x8000) != 0; }

  // Opening the stored port at start: port > 0 is opened at 9600 bit/s (rate
  // code 12); 0 means none. ComNo keeps `port` either way. Returns ComOpened.
  bool OpenStoredPort(int port);
  // Frees the port (ComNo stays); the windows leave that to the process end.
  void ClosePort();

  // The 50 ms tick: blink, indicator, count, receive, watchdog, poll.
  void Timer1Timer();
  // Counts `ticks` ticks that were left out because they had nothing to do:
  // the tick count and the watchdog advance as those ticks would have
  // advanced them. In a session the tick that polls or ends the watchdog is
  // never left out: at most the ticks before it are counted, and it runs late.
  void CountSkippedTicks(std::int32_t ticks);
  // In a session, which tick from now (1 = the next) polls the unit or ends
  // the watchdog; the ticks before it only blink and flicker, which a host
  // that does not draw them may leave out. 0 outside a session.
  std::int32_t TicksUntilSessionWork() const;
  // Reads and interprets the bytes waiting on the open port now, at most
  // kReceiveBudget, as the tick's receive step does; the forms call it as
  // soon as bytes arrive, so that lines are shown without waiting for the
  // tick, and again while bytes are left. Returns the number of bytes read
  // (0 as well when the port is closed or a read is under way).
  int ReceiveArrived();
  // Interprets one received line (bytes, without its line end).
  void ProcessLine(std::string_view line);
  // Writes `text` to the open port; nothing when closed or empty.
  void SendCommand(std::string_view text);

  // Connect handshake; blocks for up to about 6.3 s (master) / 2 s (slave)
  // through SessionHost::AwaitInput and SessionHost::Sleep. Does nothing unless ConnectActionEnabled().
  void ConnectActionExecute();
  void DisConActionExecute();
  // Key tag 1..7: "K%1X\r" in remote mode (master only).
  void K_ActionExecute(int tag);
  // The selector's port number (0 when not a number): p < 1 or the current
  // port does nothing; else the chosen port is opened at the idle rate (9600
  // bit/s), where an idle recorder listens for the connect.
  void PortComboBoxChange(int port);

  // Update rules.
  bool ConnectActionEnabled() const { return state_.ComOpened && (state_.DevStt & 0x8000) == 0; }
  bool DisConActionEnabled() const { return Remote(); }
  bool ProgListActionEnabled() const { return Remote(); }
  // Applies the lit state of the display from the disconnect rule.
  void DisConActionUpdate();

  // Program list: one request, one reply line (without its end, at most
  // kReplyMax bytes), or "" when the port is closed or nothing usable came
  // within kReplyWait.
  std::string RequestReply(std::string_view command);
  // Requests programs 1..64 and sequences 1..4, each reply to ProcessLine.
  void ListPrograms();

 private:
  void WriteLcd(std::uint8_t address, std::string_view text);
  // Sets the open port to `rate` in place; where that fails (the device is
  // gone, the driver refuses), closes it and opens it again at `rate`, so that
  // ComOpened says whether the port is usable.
  void SwitchRate(std::int32_t rate);
  // The port back at 9600 bit/s with an empty receive queue, as a fresh open
  // leaves it: what the unit sent at 57600 is no message for the idle line.
  void PortToIdle();
  void ReturnToIdle();  // PortToIdle, " DISCONNECTED!  "
  void WatchdogFired();
  int ReceiveBytes();
  // Waits on the port for more bytes until `deadline`; false once it has passed.
  bool AwaitInputUntil(SessionHost::WaitClock::time_point deadline);
  std::string ReadStatusReply();
  void ProcessStatus(std::string_view body);
  void ProcessProgramEntry(std::string_view line);
  void ProcessSequenceEntry(std::string_view line);
  void AppendPlayCount(std::int32_t count);

  friend class SessionTestApi;  // tests put a session into a state to start from

  SessionVariant variant_;
  SessionHost& host_;
  SessionState state_;
  LcdModel lcd_;
  PortIo& io_;
  bool dropping_ = false;          // the current line grew past kMaxLine: skip to CR
  bool receiving_ = false;         // guards the receive loop against re-entry
  bool watchdogBoxShown_ = false;  // the watchdog's box is open: no polls, no second box
  std::string listLine_;           // program-list line under construction (reused)
};

// Duration of a program entry: counts at 20 (mode bit 0 set) or 40 per second,
// packed hours<<24 | minutes<<16 | seconds<<8; hours wrap at 256. A negative
// or over-large difference (above 0xFFFFFFF) gives 0.
std::uint32_t CountsToTime(std::uint32_t startCount, std::uint32_t endCount, std::uint8_t devMode);

}  // namespace kolven
