/*
 * Models a recorder's front panel as a state machine: menu item, selected program, transport,
 * play-count editing and the stored program and sequence tables. It does no I/O and reads no
 * clock; the caller passes the time in. Command() turns one host line into reply lines and hands
 * key presses to Key(), which changes state and returns display updates. Tick() advances a running
 * transport and has to be called repeatedly, since the running time, the end of playback and the
 * length of a recording come from it. Row() derives the display text from current state, so a full
 * redraw after "E" agrees with earlier partial updates.
 */
#include "recorder_model.h"

#include <cstdio>

namespace kolven::sim {
namespace {

// Display addresses used by the menu (row 1 at 0x00, row 2 at 0x40).
constexpr int kRow1 = 0x00;
constexpr int kRow2 = 0x40;
// These addresses must match the column layout in Row(): "PLAY      PRG " is 14 characters, so the
// digits start at 0x0E.
constexpr int kProgramNumberAddr = 0x0E;  // "PRG nn" digits on row 1
constexpr int kPlayCountAddr = 0x44;      // "CNT cc" digits on row 2
constexpr int kRunTimeAddr = 0x48;        // running time on row 2
// "COUNT RATE " is 11 characters, hence 0x40 + 0x0B.
constexpr int kCountRateAddr = 0x4B;      // "COUNT RATE 40/s"

// Output is cut at 63 characters, ample for a 16-column row.
std::string Format(const char* fmt, auto... args) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Also cuts longer text, so the result is exactly 16 characters.
std::string Pad16(std::string text) {
  text.resize(16, ' ');
  return text;
}

// The text is appended after formatting, so a '%' in it would have no effect.
std::string At(int addr, const std::string& text) { return Format("A%02X", addr) + text; }

// The stored programs as the unit leaves the factory: a fixed, varied set.
void FillPrograms(std::array<Program, kProgramCount>& programs) {
  for (int n = 1; n <= kProgramCount; ++n) {
    Program& p = programs[static_cast<std::size_t>(n - 1)];
    const bool recorded = (n <= 12 && n != 4 && n != 9) || n == 20 || n == 33 || n == 64;
    if (!recorded) {
      p = Program{};
      continue;
    }
    p.recorded = true;
    p.playCount = n % 4 == 0 ? 0 : n % 10;
    // Lengths are whole seconds at 40 counts/s: program 1 runs 1 * 45 + 30 = 75 s, or 3000 counts,
    // from 0x1000 to 0x1BB8.
    p.start = static_cast<std::uint32_t>(n) * 0x1000u;
    p.end = p.start + static_cast<std::uint32_t>(n * 45 + 30) * 40u;
  }
  programs[6] = Program{true, 5, 0x0000000, 0x0000960};   // 7: 60 s at 40 counts/s
  programs[63] = Program{true, 1, 0x0000100, 0xFFFFFF0};  // 64: a very long one
}

void FillSequences(std::array<Sequence, kSequenceCount>& sequences) {
  sequences[0] = Sequence{true, 3, 0, 10, 0};
  sequences[1] = Sequence{true, 0, 1, 2, 3};
  sequences[2] = Sequence{};
  sequences[3] = Sequence{true, 12, 0, 0, 30};
}

// Decimal number of 1 or 2 digits in `text`, else -1.
int SmallNumber(std::string_view text) {
  // Callers test n >= 1, so -1 and a literal 0 are both turned down there.
  if (text.empty() || text.size() > 2) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// Negative times show as zero and hours wrap at 100 to keep the text 8 characters wide: 6710879 s
// is 1864 h 7 min 59 s and gives "64:07:59".
std::string TimeText(long seconds) {
  if (seconds < 0) seconds = 0;
  return Format("%02ld:%02ld:%02ld", (seconds / 3600) % 100, (seconds / 60) % 60, seconds % 60);
}

// A firmware number outside 0..99 becomes 14, because "R%02d" and the "VERx.y" row have room for
// two digits only.
RecorderModel::RecorderModel(int firmware, std::uint8_t mode)
    : firmware_(firmware < 0 || firmware > 99 ? 14 : firmware), mode_(mode), initialMode_(mode) {
  Reset();
}

// Refills both tables, so recordings and edited play counts are lost. The DMX flag is left as it
// was.
void RecorderModel::Reset() {
  remote_ = false;
  mode_ = initialMode_;
  item_ = Item::Play;
  selected_ = 1;
  editing_ = false;
  transport_ = Transport::Stopped;
  shownSeconds_ = 0;
  FillPrograms(programs_);
  FillSequences(sequences_);
}

std::uint16_t RecorderModel::status() const {
  std::uint16_t word = 0;
  if (remote_) word |= kStatusRemote;
  if (dmx_) word |= kStatusDmx;
  if (transport_ == Transport::Playing) word |= kStatusPlaying;
  if (transport_ == Transport::Recording) word |= kStatusRecording;
  return word;
}

std::string RecorderModel::StatusLine() const { return Format(":%04X%02X", status(), mode_); }

Reply RecorderModel::Command(std::string_view line, Clock::time_point now) {
  Reply reply;
  reply.understood = true;
  if (line == "E") {
    // Set before StatusLine() so the reply already carries the remote bit; "Q" clears it first for
    // the same reason.
    remote_ = true;
    reply.enteredRemote = true;
    reply.lines.push_back(StatusLine());
    reply.lines.push_back(Format("R%02d", firmware_));
    for (auto& l : DisplayLines()) reply.lines.push_back(std::move(l));
  } else if (line == "?") {
    reply.lines.push_back(StatusLine());
  } else if (line == "Q") {
    remote_ = false;
    // Keys count only in remote mode; otherwise "K1" falls through to the last branch and is not
    // understood. "?" and the list commands work in either mode.
    reply.lines.push_back(StatusLine());
  } else if (line.size() == 2 && line[0] == 'K' && line[1] >= '1' && line[1] <= '7' && remote_) {
    // A key that has no effect in the current state still counts as understood, with no lines in
    // the reply.
    reply.lines = Key(line[1] - '0', now);
  } else if (line.size() >= 2 && line.substr(0, 2) == "LS") {
    const int n = SmallNumber(line.substr(2));
    if (n >= 1 && n <= kSequenceCount) reply.lines.push_back(SequenceEntry(n));
    else reply.understood = false;
  } else if (line.size() >= 2 && line[0] == 'L') {
    const int n = SmallNumber(line.substr(1));
    if (n >= 1 && n <= kProgramCount) reply.lines.push_back(ProgramEntry(n));
    else reply.understood = false;
  } else {
    reply.understood = false;
  }
  return reply;
}

std::string RecorderModel::ProgramEntry(int n) const {
  if (n < 1 || n > kProgramCount) return {};
  const Program& p = program(n);
  if (!p.recorded) return Format("R%02d:NO DATA", n);
  // The masks keep each address to 28 bits, the seven hex digits of the field. Program 7 lists as
  // "R07:05:0000000:0000960".
  return Format("R%02d:%02d:%07X:%07X", n, p.playCount % 100, p.start & 0xFFFFFFFu, p.end & 0xFFFFFFFu);
}

std::string RecorderModel::SequenceEntry(int n) const {
  if (n < 1 || n > kSequenceCount) return {};
  const Sequence& s = sequences_[static_cast<std::size_t>(n - 1)];
  if (!s.recorded) return Format("RS%d:NO DATA", n);
  return Format("RS%d:%02d:%02d:%02d:%02d", n, s.playCount % 100, s.hours % 100, s.minutes % 60, s.seconds % 60);
}

std::string RecorderModel::TransportRow() const {
  const char* word = transport_ == Transport::Playing ? "PLAY" : transport_ == Transport::Recording ? "REC" : "STOP";
  // The word is padded to 8 columns so the time lands at kRunTimeAddr, where Tick() overwrites it.
  return Pad16(Format("%-8s", word) + TimeText(shownSeconds_));
}

std::string RecorderModel::ProgramRow() const {
  const Program& p = Selected();
  if (!p.recorded) return Pad16("NO DATA");
  // The length in seconds depends on the current count rate: 2400 counts are 60 s at 40/s but 120
  // s at 20/s.
  const long seconds = static_cast<long>((p.end - p.start) & 0xFFFFFFFu) / CountsPerSecond();
  const std::string count = p.playCount == 0 ? "LP" : Format("%02d", p.playCount);
  return Pad16("CNT " + count + "  " + TimeText(seconds));
}

std::string RecorderModel::Row(int row) const {
  switch (item_) {
    case Item::Play:
      return row == 0 ? Format("PLAY      PRG %02d", selected_)
                      : (Selected().recorded || transport_ != Transport::Stopped ? TransportRow() : Pad16("NO DATA"));
    case Item::Rec: return row == 0 ? Format("REC       PRG %02d", selected_) : TransportRow();
    case Item::Program: return row == 0 ? Format("PROGRAM   PRG %02d", selected_) : ProgramRow();
    case Item::Setup:
      return row == 0 ? Format("SETUP     VER%d.%d", firmware_ / 10, firmware_ % 10)
                      : Pad16(Format("COUNT RATE %d/s", CountsPerSecond()));
  }
  return Pad16("");
}

std::vector<std::string> RecorderModel::ScreenLines() const {
  return {At(kRow1, Row(0)), Format("L%02X", kRow2), At(kRow2, Row(1))};
}

std::vector<std::string> RecorderModel::DisplayLines() const {
  std::vector<std::string> lines{At(kRow1, Row(0)), At(kRow2, Row(1))};
  // The last line depends on editing_: the play-count position while editing, "C0C" otherwise.
  lines.push_back(editing_ ? Format("P%02X", kPlayCountAddr) : std::string("C0C"));
  return lines;
}

// Keys: 1 play, 2 stop, 3 rec, 4 menu, 5 left, 6 right, 7 enter.
std::vector<std::string> RecorderModel::Key(int key, Clock::time_point now) {
  const bool stopped = transport_ == Transport::Stopped;
  switch (key) {
    case 4:  // MENU: next top-level item (not while running)
      if (!stopped) return {};
      item_ = static_cast<Item>((static_cast<int>(item_) + 1) % 4);
      if (editing_) {
        editing_ = false;
        auto lines = ScreenLines();
        lines.push_back("C0C");
        return lines;
      }
      return ScreenLines();
    case 5:
    case 6: {
      const int step = key == 6 ? 1 : -1;
      if (!stopped) return {};
      if (item_ == Item::Setup) {
        // There are two rates, so left and right both just flip the bit.
        mode_ ^= kMode20Counts;
        return {At(kCountRateAddr, Format("%d/s", CountsPerSecond()))};
      }
      if (editing_) {
        Program& p = Selected();
        // Adding 100 keeps the left step from going negative: 0 goes to 99, and 99 steps right to
        // 0, shown as "LP".
        p.playCount = (p.playCount + step + 100) % 100;
        return {At(kPlayCountAddr, p.playCount == 0 ? std::string("LP") : Format("%02d", p.playCount)),
                Format("P%02X", kPlayCountAddr)};
      }
      // Wraps at both ends in 1-based numbering: left from 1 gives kProgramCount, right from
      // kProgramCount gives 1.
      selected_ = (selected_ - 1 + step + kProgramCount) % kProgramCount + 1;
      shownSeconds_ = 0;
      return {At(kProgramNumberAddr, Format("%02d", selected_)), Format("L%02X", kRow2), At(kRow2, Row(1))};
    }
    case 7:  // ENTER: edit the play count of a stored program
      // No transport check is needed: play and record start from other menu items, and the menu is
      // locked while running. Selection cannot move during editing, so the edited program stays a
      // recorded one.
      if (item_ != Item::Program || !Selected().recorded) return {};
      editing_ = !editing_;
      return {editing_ ? Format("P%02X", kPlayCountAddr) : std::string("C0C")};
    case 1:  // play
      if (!stopped || item_ != Item::Play || !Selected().recorded) return {};
      transport_ = Transport::Playing;
      break;
    case 3:  // rec
      if (!stopped || item_ != Item::Rec) return {};
      transport_ = Transport::Recording;
      break;
    case 2: {  // stop
      if (stopped) return {};
      if (transport_ == Transport::Recording) {
        Program& p = Selected();
        // The length is the whole seconds last seen by Tick(), not the time of the key press: 5 s
        // at 40 counts/s stores an end of 200.
        p = Program{true, 1, 0, static_cast<std::uint32_t>(shownSeconds_ * CountsPerSecond())};
      }
      transport_ = Transport::Stopped;
      return {At(kRow2, "STOP    ")};
    }
    default: return {};
  }
  // Play or record started: the running time restarts at zero.
  transportStart_ = now;
  shownSeconds_ = 0;
  // Sends only the 8-column word, then the zero time as a separate "S" line.
  return {At(kRow2, TransportRow().substr(0, 8)), "S" + TimeText(0)};
}

std::vector<std::string> RecorderModel::Tick(Clock::time_point now) {
  if (transport_ == Transport::Stopped) return {};
  long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - transportStart_).count());
  std::vector<std::string> lines;
  if (transport_ == Transport::Playing) {
    const Program& p = Selected();
    const long length = static_cast<long>((p.end - p.start) & 0xFFFFFFFu) / CountsPerSecond();
    // A late tick is held to the program's length: program 7 at 40 counts/s, ticked at 61 s, stops
    // showing 00:01:00.
    if (seconds >= length) {  // the program ran out
      seconds = length;
      transport_ = Transport::Stopped;
      if (remote_) lines.push_back(At(kRow2, "STOP    "));
    }
  }
  // At most one time line per tick, however many seconds passed. State advances outside remote
  // mode too, so a later "E" shows the current time.
  if (seconds != shownSeconds_) {
    shownSeconds_ = seconds;
    if (remote_) lines.push_back(At(kRunTimeAddr, TimeText(seconds)));
  }
  return lines;
}

// Leaves the transport running; only the remote flag changes, and the returned status already
// shows it cleared.
std::string RecorderModel::DropRemote() {
  remote_ = false;
  return StatusLine();
}

}  // namespace kolven::sim
