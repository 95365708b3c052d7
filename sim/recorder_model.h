// The recorder as the host sees it through the line: remote mode, status word,
// a small front-panel menu on a 2x16 display, and a fixed set of stored
// programs and sequences. No I/O and no clock of its own: the caller hands in
// command lines and the time, and sends the lines this returns (each without its
// carriage return).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolven::sim {

using Clock = std::chrono::steady_clock;

inline constexpr int kProgramCount = 64;
inline constexpr int kSequenceCount = 4;

// Status word bits. 15 and 0 are read by the host; 1 and 2 are the unit's own.
inline constexpr std::uint16_t kStatusRemote = 0x8000;
inline constexpr std::uint16_t kStatusDmx = 0x0001;
inline constexpr std::uint16_t kStatusPlaying = 0x0002;
inline constexpr std::uint16_t kStatusRecording = 0x0004;

// Mode byte bit 0: time counts run at 20 per second when set, 40 when clear.
inline constexpr std::uint8_t kMode20Counts = 0x01;

struct Program {
  bool recorded = false;
  int playCount = 0;        // 0 = loop
  std::uint32_t start = 0;  // time counts, at most 0xFFFFFFF
  std::uint32_t end = 0;
};

struct Sequence {
  bool recorded = false;
  int playCount = 0;
  int hours = 0, minutes = 0, seconds = 0;
};

// What one command did, besides the lines to send.
struct Reply {
  std::vector<std::string> lines;  // to send, in order, each without CR
  bool enteredRemote = false;      // "E": the lines go out once the host is at 57600
  bool understood = false;         // false: the command was not understood and ignored
};

class RecorderModel {
 public:
  // `firmware`: version in tenths (14 = 1.4), 0..99. `mode`: the mode byte.
  explicit RecorderModel(int firmware = 14, std::uint8_t mode = 0);

  // Handles one command line (without its CR) at time `now`.
  Reply Command(std::string_view line, Clock::time_point now);

  // Advances the running time display; returns display lines to send (only in
  // remote mode, and only when the shown time changed).
  std::vector<std::string> Tick(Clock::time_point now);

  // Leaves remote mode on the unit's own account; returns the status line.
  std::string DropRemote();
  // Returns to the state after power-on (idle, menu at PLAY, stopped).
  void Reset();

  bool remote() const { return remote_; }
  std::uint16_t status() const;
  std::uint8_t mode() const { return mode_; }
  void setDmx(bool on) { dmx_ = on; }
  bool dmx() const { return dmx_; }

  // ":" + 4 hex digits status + 2 hex digits mode.
  std::string StatusLine() const;
  // The whole display as display messages: both rows and the cursor state.
  std::vector<std::string> DisplayLines() const;
  // Row 0 or 1 of the display, 16 characters.
  std::string Row(int row) const;

  // "Rnn:cc:sssssss:eeeeeee" or "Rnn:NO DATA"; n = 1..64.
  std::string ProgramEntry(int n) const;
  // "RSn:cc:hh:mm:ss" or "RSn:NO DATA"; n = 1..4.
  std::string SequenceEntry(int n) const;
  const Program& program(int n) const { return programs_[static_cast<std::size_t>(n - 1)]; }

 private:
  enum class Item { Play, Rec, Program, Setup };
  enum class Transport { Stopped, Playing, Recording };

  std::vector<std::string> Key(int key, Clock::time_point now);
  std::vector<std::string> ScreenLines() const;
  std::string TransportRow() const;
  std::string ProgramRow() const;
  int CountsPerSecond() const { return (mode_ & kMode20Counts) ? 20 : 40; }
  Program& Selected() { return programs_[static_cast<std::size_t>(selected_ - 1)]; }
  const Program& Selected() const { return programs_[static_cast<std::size_t>(selected_ - 1)]; }

  int firmware_;
  std::uint8_t mode_;
  std::uint8_t initialMode_;
  bool remote_ = false;
  bool dmx_ = false;
  Item item_ = Item::Play;
  int selected_ = 1;
  bool editing_ = false;
  Transport transport_ = Transport::Stopped;
  Clock::time_point transportStart_{};
  long shownSeconds_ = 0;
  std::array<Program, kProgramCount> programs_{};
  std::array<Sequence, kSequenceCount> sequences_{};
};

// Formats seconds as "hh:mm:ss" (hours wrap at 100).
std::string TimeText(long seconds);

}  // namespace kolven::sim
