// A thread-safe record of what crossed the line of one emulated unit, with
// waits that let a test block until the host has sent (or the unit has sent)
// something, without sleeping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kolven::sim {

struct TranscriptEntry {
  enum class Kind {
    Command,  // a command line from the host, accepted ("> E (9600 bit/s)")
    Ignored,  // bytes from the host dropped, e.g. at the wrong bit rate ("x ...")
    Sent,     // a line the unit wrote ("< :800100")
    Garbled,  // a line the unit wrote that reached the host garbled ("~ :800100 (9600 bit/s)")
    Lost,     // a line the unit dropped because nobody had the port open ("- ...")
    Event,    // something that happened to the unit ("# hang-up")
  };
  Kind kind = Kind::Event;
  std::string text;   // command or line without its CR; other bytes escaped as \xNN
  unsigned rate = 0;  // bit/s the host's side was set to (commands, ignored bytes, garbled lines)
  std::chrono::steady_clock::time_point when{};

  // One readable line: "> E (9600 bit/s)", "< :800100", "# hang-up".
  std::string Format() const;
};

// Escapes bytes outside 32..126 as \xNN (and '\' as "\\").
std::string Escape(std::string_view bytes);

class Transcript {
 public:
  // Keeps at most `capacity` entries (the oldest go first); the command counts
  // stay exact for up to 1000 distinct command texts.
  explicit Transcript(std::size_t capacity = 20000);

  void Add(TranscriptEntry entry);
  void Clear();  // entries and counts

  std::vector<TranscriptEntry> Entries() const;
  std::vector<std::string> Lines() const;  // Format() of every entry

  // How many times the host sent `command` (without CR) and it was accepted.
  std::size_t CommandCount(std::string_view command) const;
  // Lines sent by the unit that start with `prefix` (among the kept entries).
  std::size_t SentCount(std::string_view prefix) const;

  // Block until CommandCount(command) >= count or `timeout` passes; true when reached.
  bool WaitForCommand(std::string_view command, std::chrono::milliseconds timeout, std::size_t count = 1) const;
  // Block until SentCount(prefix) >= count or `timeout` passes; true when reached.
  bool WaitForSent(std::string_view prefix, std::chrono::milliseconds timeout, std::size_t count = 1) const;

 private:
  std::size_t SentCountLocked(std::string_view prefix) const;
  std::size_t CommandCountLocked(std::string_view command) const;

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<TranscriptEntry> entries_;
  std::map<std::string, std::size_t, std::less<>> commandCounts_;
};

}  // namespace kolven::sim
