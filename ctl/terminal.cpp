/*
 * Turns keyboard bytes into key actions and the session's state into escape sequences, working on
 * strings without any input or output of its own. WatchScreen::Render builds the whole screen
 * through Lines, compares it with the lines of its last call and returns only the differences, so
 * the caller must write each result out for the two to stay in step. KeyDecoder also keeps state,
 * an unfinished sequence, so one decoder must see all bytes in order.
 */
#include "terminal.h"

namespace kolven::ctl {
namespace {

constexpr char kLit[] = "\x1b[0;30;42m";    // black on green, as the lit display
constexpr char kUnlit[] = "\x1b[0;37;40m";  // grey on black
constexpr char kPlain[] = "\x1b[0m";
constexpr std::uint16_t kRemoteAndDmx = 0x8001;

// Two bytes reach up to 0x7FF, the highest code this may be given: 0xBB becomes C2 BB.
void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string LcdRowText(const LcdModel& lcd, int row) {
  std::string out;
  for (int k = row * 16; k < row * 16 + 16; ++k) {
    const char16_t g = lcd.cells()[static_cast<std::size_t>(k)].glyph;
    // A control character could move the terminal's cursor or start a sequence; a blank keeps the
    // row 16 cells wide.
    AppendUtf8(out, g < 0x20 || (g >= 0x80 && g < 0xA0) ? u' ' : g);
  }
  return out;
}

namespace {

std::string MoveTo(int row, int column) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H"; }

}  // namespace

std::vector<KeyAction> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<KeyAction> actions;
  for (const char c : bytes) {
    if (!pending_.empty()) {
      pending_.push_back(c);
      // ESC [ or ESC O, then parameters, then the final byte.
      if (pending_.size() == 2 && c != '[' && c != 'O') {
        pending_.clear();
      } else if (pending_.size() > 2 && c >= 0x40 && c <= 0x7E) {
        // Left arrives as ESC [ D or ESC O D and gives key 5. Final bytes other than D and C end
        // the sequence without an action, so its letters are not taken for keys.
        if (c == 'D') actions.push_back({5, false});
        else if (c == 'C') actions.push_back({6, false});
        pending_.clear();
      } else if (pending_.size() > 16) {
        pending_.clear();  // not a sequence we know
      }
      continue;
    }
    switch (c) {
      case '\x1b': pending_.push_back(c); break;
      case 'm':
      case 'M': actions.push_back({4, false}); break;
      case 'r':
      case 'R': actions.push_back({3, false}); break;
      case 's':
      case 'S': actions.push_back({2, false}); break;
      case 'p':
      case 'P': actions.push_back({1, false}); break;
      case '\r':
      case '\n': actions.push_back({7, false}); break;
      case 'q':
      case 'Q':
      case '\x03': actions.push_back({0, true}); break;
      default: break;
    }
  }
  return actions;
}

std::vector<std::string> WatchScreen::Lines(const Session& session) const {
  const LcdModel& lcd = session.lcd();
  const char* colour = lcd.panelColour() == LcdColour::Lit ? kLit : kUnlit;
  // Both bits must be set: 0x8000 alone shows the hollow circle.
  const bool receiving = (session.DevStt() & kRemoteAndDmx) == kRemoteAndDmx;
  std::string title = " KOLVEN  COM" + std::to_string(port_) + "  ";
  title += session.Remote() ? "remote" : session.ComOpened() ? "not in remote mode" : "port closed";
  return {
      title,
      "",
      "  +----------------+",
      "  |" + std::string(colour) + LcdRowText(lcd, 0) + kPlain + "|",
      "  |" + std::string(colour) + LcdRowText(lcd, 1) + kPlain + "|",
      std::string("  +----------------+  DMX ") +
          (receiving ? "\x1b[1;32m\xE2\x97\x8F\x1b[0m receiving" : "\x1b[32m\xE2\x97\x8B\x1b[0m"),
      "",
      "  m menu  \xE2\x86\x90 \xE2\x86\x92  Enter  r rec  s stop  p play   q quit",
      "",
      "  " + message_,
  };
}

std::string WatchScreen::Render(const Session& session) {
  const std::vector<std::string> lines = Lines(session);
  std::string out;
  if (drawn_.empty()) out += "\x1b[0m\x1b[2J";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < drawn_.size() && drawn_[i] == lines[i]) continue;
    // Index 3, the display's first row, lands on screen row 4, which is kLcdTop; adding lines
    // above it in Lines means changing that constant too. The final erase removes what a longer
    // old line left behind.
    out += MoveTo(static_cast<int>(i) + 1, 1) + lines[i] + kPlain + "\x1b[K";
  }
  drawn_ = lines;

  // The display's cursor is the terminal's own cursor, which blinks by itself.
  const LcdModel& lcd = session.lcd();
  std::string cursor = "\x1b[?25l";
  // LcdPos 18 gives screen row 5, column 6.
  if (lcd.CsrBlink && lcd.LcdPos < LcdModel::kCells)
    cursor = MoveTo(kLcdTop + lcd.LcdPos / 16, kLcdLeft + lcd.LcdPos % 16) + "\x1b[?25h";
  // Drawing moves the terminal's cursor, so its place is sent again after any output, even when it
  // has not changed.
  if (!out.empty() || cursor != cursorDrawn_) out += cursor;
  cursorDrawn_ = cursor;
  return out;
}

}  // namespace kolven::ctl
