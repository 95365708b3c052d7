// The terminal of the watch command: raw keyboard input, the alternate
// screen, and the live front panel drawn with plain escape sequences (VT100
// cursor addressing, erase, colours), which every terminal and SSH session
// understands, and the Windows console as well once asked to. What touches
// the system is in terminal_posix.cpp and terminal_win32.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session.h"

namespace kolven::ctl {

// What RawTerminal writes on entering and leaving: the alternate screen, no
// wrap, no cursor; and back.
inline constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[2J";
inline constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Raw mode and the alternate screen for as long as the object lives; the
// terminal is restored by Restore() or the destructor, whichever comes first.
// Ctrl-C still raises SIGINT; the suspend and quit characters are switched
// off, so the program is never stopped with the terminal left raw.
class RawTerminal {
 public:
  // `in` is the keyboard (a terminal), `out` where the screen is drawn.
  RawTerminal(int in, int out);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool ok() const { return ok_; }  // false: `in` is not a terminal
  void Restore();

 private:
  struct Saved;  // the terminal's settings before
  int in_;
  int out_;
  std::unique_ptr<Saved> saved_;
  bool ok_ = false;
};

// The standard streams by number, as on every system.
inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// Makes the standard streams take this program's UTF-8 text: on Windows the
// console's output code page (given back at exit); nothing elsewhere.
void PrepareStandardStreams();

// Writes all of `bytes` to standard stream `fd`; false when the other side has gone.
bool WriteAll(int fd, std::string_view bytes);

// Whether standard stream `fd` is a terminal (a console on Windows).
bool IsTerminal(int fd);

// What a wait on the keyboard brought: a pending signal (SignalFd()), the
// bytes typed, or the end of the terminal.
struct KeyboardInput {
  bool signal = false;
  bool closed = false;
  std::string bytes;
};

// Waits up to `limit` for keys on standard stream `in` or for a signal, and
// takes what was typed (arrow keys as the terminal's escape sequences).
KeyboardInput AwaitKeyboard(int in, std::chrono::milliseconds limit);

// Row 0 or 1 of the display as UTF-8 text of 16 characters, as the window's
// cells show it (« and » for 126 and 127, blanks for glyph-less controls).
std::string LcdRowText(const LcdModel& lcd, int row);

// What a key on the keyboard asks for.
struct KeyAction {
  int key = 0;        // recorder key 1..7, or 0
  bool quit = false;  // q, or Ctrl-C where it reaches the program as a byte
};

// Turns keyboard bytes into actions: m r s p, the arrow keys (CSI and SS3
// forms), Enter, q and Ctrl-C. Other bytes and sequences are ignored; an
// escape sequence may arrive split over several reads.
class KeyDecoder {
 public:
  std::vector<KeyAction> Feed(std::string_view bytes);

 private:
  std::string pending_;  // an unfinished escape sequence
};

// The screen of the watch command. Render() returns the escape sequences that
// bring the terminal from what it shows to the session's current state:
// nothing when nothing changed.
class WatchScreen {
 public:
  static constexpr int kLcdTop = 4;   // screen row of the display's first row (1-based)
  static constexpr int kLcdLeft = 4;  // screen column of the display's first cell

  explicit WatchScreen(int port) : port_(port) {}
  // The next Render() draws everything (after a resize).
  void Invalidate() {
    drawn_.clear();
    cursorDrawn_.clear();
  }
  // A message under the keys (empty: none).
  void SetMessage(std::string message) { message_ = std::move(message); }
  std::string Render(const Session& session);

 private:
  std::vector<std::string> Lines(const Session& session) const;
  int port_;
  std::string message_;
  std::vector<std::string> drawn_;
  std::string cursorDrawn_;
};

}  // namespace kolven::ctl
