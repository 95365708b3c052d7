// The link with one recorder (master) or one slave unit (slave monitor):
// the 50 ms tick, the line interpreter, connect/disconnect, keys, port change.
//
// Written once for both programs; SessionVariant holds their differences.
// The forms are thin views: they implement SessionHost and read the state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lcd_model.h"
#include "port_io.h"

namespace kolven {

struct SessionVariant {
  int connectAttempts;     // 3 master, 1 slave
  std::int32_t portChangeRate;  // rate code of a port change: 15 master, 12 slave
  bool ignoresR;           // slave: every "R" message is ignored
  bool hasKeyPanel;        // master: key commands and the key panel
};
inline constexpr SessionVariant kMasterVariant{3, 15, false, true};
inline constexpr SessionVariant kSlaveVariant{1, 12, true, false};

// What the form does for the session.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  // Run the form's action update at once (after a well-formed status message).
  virtual void UpdateActions() = 0;
  // A line for the program list; grey = entry without data.
  virtual void AppendProgramLine(std::string_view text, bool grey) = 0;
  // Paint the LCD now: the handshake blocks the event loop.
  virtual void RepaintLcd() = 0;
  virtual void Beep() = 0;
  // Modal error box (UTF-8 text, caption "エラー"); returns when closed.
  virtual void ShowError(const std::string& text) = 0;
  // Pause the GUI thread (handshake and listing); tests may shorten it.
  virtual void Sleep(int ms) = 0;
};

enum class LedColour : std::uint8_t { Green, Lime, Black };

class Session {
 public:
  static constexpr std::size_t kMaxLine = 1024;  // RcvBuf bound; longer lines are dropped

  Session(const SessionVariant& variant, SessionHost& host, PortIo& io);

  LcdModel lcd;

  // Device and link state (read by the forms).
  std::uint16_t DevStt = 0;
  std::uint8_t DevMode = 0;
  int DevVer = 0;
  bool ComOpened = false;
  int ComNo = 0;
  std::string RcvBuf;
  int RcvTmr = -1;
  std::int32_t TickCnt = 0;
  LedColour rcvLed = LedColour::Green;

  bool Remote() const { return ComOpened && (DevStt & 0x8000) != 0; }

  // Opening the stored port at start (9600 bit/s). Returns ComOpened.
  bool OpenStoredPort(int port);

  void Timer1Timer();
  void ProcessLine(std::string_view line);
  void SendCommand(std::string_view text);

  void ConnectActionExecute();
  void DisConActionExecute();
  void K_ActionExecute(int tag);
  void PortComboBoxChange(int port);

  // Update rules.
  bool ConnectActionEnabled() const { return ComOpened && (DevStt & 0x8000) == 0; }
  bool DisConActionEnabled() const { return Remote(); }
  bool ProgListActionEnabled() const { return Remote(); }
  // Applies the lit state of the display from the disconnect rule.
  void DisConActionUpdate();

  // Program list: one request, one reply line (without its end), or "".
  std::string RequestReply(std::string_view command);
  // Requests programs 1..64 and sequences 1..4, each reply to ProcessLine.
  void ListPrograms();

 private:
  SessionVariant variant_;
  SessionHost& host_;
  PortIo& io_;
};

// Duration of a program entry: counts at 20 (mode bit 0 set) or 40 per second,
// packed hours<<24 | minutes<<16 | seconds<<8; hours wrap at 256.
std::uint32_t CountsToTime(std::uint32_t startCount, std::uint32_t endCount, std::uint8_t devMode);

}  // namespace kolven
