// The terminal of the watch command: raw keyboard input, the alternate
// screen, and the live front panel drawn with plain escape sequences (VT100
// cursor addressing, erase, colours), which every terminal and SSH session
// understands.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "session.h"

namespace kolven::ctl {

// Raw mode and the alternate screen for as long as the object lives; the
// terminal is restored by Restore() or the destructor, whichever comes first.
// Ctrl-C still raises SIGINT; the suspend and quit characters are switched
// off, so the program is never stopped with the terminal left raw.
class RawTerminal {
 public:
  // `in` is the keyboard (a terminal), `out` where the screen is drawn.
  RawTerminal(int in, int out);
  ~RawTerminal() { Restore(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool ok() const { return ok_; }  // false: `in` is not a terminal
  void Restore();

 private:
  int in_;
  int out_;
  termios saved_{};
  bool ok_ = false;
};

// Writes all of `bytes` to `fd`; false when the other side has gone.
bool WriteAll(int fd, std::string_view bytes);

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
