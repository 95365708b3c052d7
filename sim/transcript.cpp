/*
 * Keeps a bounded log of line traffic and lets other threads wait for it to reach a given count.
 * Commands are tallied in a map that outlives dropped entries, while sent lines are counted by
 * scanning the entries still kept. One mutex guards both, and Add wakes the waiters.
 */
#include "transcript.h"

#include <cstdio>

namespace kolven::sim {

namespace {
// Bounds the tally's memory: once it is full, new texts are logged but not counted, while known
// ones go on counting.
constexpr std::size_t kMaxDistinctCommands = 1000;
}

// Doubling the backslash keeps a typed "\x0D" distinct from a real carriage return. The unsigned
// type keeps bytes above 127 from turning negative.
std::string Escape(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string TranscriptEntry::Format() const {
  switch (kind) {
    case Kind::Command: return "> " + text + " (" + std::to_string(rate) + " bit/s)";
    case Kind::Ignored: return "x " + text + " (" + std::to_string(rate) + " bit/s)";
    case Kind::Sent: return "< " + text;
    case Kind::Garbled: return "~ " + text + " (" + std::to_string(rate) + " bit/s)";
    case Kind::Lost: return "- " + text;
    case Kind::Event: return "# " + text;
  }
  // Reached only if `kind` holds a value outside the enumeration.
  return text;
}

// A capacity of 0 would make Add drop each entry at once.
Transcript::Transcript(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

void Transcript::Add(TranscriptEntry entry) {
  {
    std::lock_guard lock(mutex_);
    // Counting must come before the push, which moves the text away.
    if (entry.kind == TranscriptEntry::Kind::Command) {
      auto it = commandCounts_.find(entry.text);
      if (it != commandCounts_.end()) ++it->second;
      else if (commandCounts_.size() < kMaxDistinctCommands) commandCounts_.emplace(entry.text, 1);
    }
    entries_.push_back(std::move(entry));
    if (entries_.size() > capacity_) entries_.pop_front();
  }
  changed_.notify_all();
}

// Waiters need no wake-up, since clearing can only lower the counts.
void Transcript::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  commandCounts_.clear();
}

std::vector<TranscriptEntry> Transcript::Entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::vector<std::string> Transcript::Lines() const {
  std::vector<std::string> lines;
  for (const auto& e : Entries()) lines.push_back(e.Format());
  return lines;
}

// The caller must hold mutex_, which is not recursive.
std::size_t Transcript::CommandCountLocked(std::string_view command) const {
  auto it = commandCounts_.find(command);
  return it == commandCounts_.end() ? 0 : it->second;
}

std::size_t Transcript::SentCountLocked(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& e : entries_) {
    if (e.kind == TranscriptEntry::Kind::Sent && std::string_view(e.text).substr(0, prefix.size()) == prefix) ++n;
  }
  return n;
}

std::size_t Transcript::CommandCount(std::string_view command) const {
  std::lock_guard lock(mutex_);
  return CommandCountLocked(command);
}

std::size_t Transcript::SentCount(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  return SentCountLocked(prefix);
}

// The condition is tested before any waiting, so a command logged earlier counts too.
bool Transcript::WaitForCommand(std::string_view command, std::chrono::milliseconds timeout, std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return CommandCountLocked(command) >= count; });
}

// Entries pushed out by the capacity no longer count, so a `count` above it cannot be reached.
bool Transcript::WaitForSent(std::string_view prefix, std::chrono::milliseconds timeout, std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return SentCountLocked(prefix) >= count; });
}

}  // namespace kolven::sim
