// The settings file: an INI file of sections and key=value lines.
//
// Every call reads or rewrites the file on disk at once; nothing is cached, so
// two objects on the same file always agree. Reading is tolerant: LF or CRLF
// line ends, blanks around names and '=', section and key names compared
// without regard to ASCII letter case, lines starting with ';' or '#' are
// comments. The first occurrence of a section or key wins, as does the first
// '=' on a line. A UTF-8 byte-order mark at the start is skipped (and kept by
// a write), and a number in a matching pair of double or single quotes reads
// without them, as Windows reads such files. Only the first kMaxFileBytes of a file are read and lines
// longer than kMaxLineBytes are skipped, so a huge or binary file costs a
// bounded amount of memory and yields defaults.
//
// A write replaces the value in place and keeps every other line (comments,
// unknown keys and sections, duplicates, line ends) byte for byte. It writes a
// temporary file in the same folder, flushes it to disk and renames it over
// the old one, so after a crash or a failed write the file holds either the
// old or the new content, never a mix.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kolven {

class IniFile {
 public:
  static constexpr std::size_t kMaxFileBytes = std::size_t{1024} * 1024;
  static constexpr std::size_t kMaxLineBytes = 4096;

  // `path` names the file; it need not exist (reads give defaults, the first
  // write creates it).
  explicit IniFile(std::string path);

  const std::string& Path() const { return path_; }

  // The value of `key` in `section` as a signed 32-bit decimal number (blanks
  // around it allowed, optional sign, optionally in matching quotes). A missing file, section or key, an
  // empty value, a non-number or a number out of range gives `defaultValue`.
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;

  // Writes `value` as decimal text. Returns false when the file could not be
  // written (the old file is then unchanged; LastError() says why).
  bool WriteInteger(std::string_view section, std::string_view key, std::int32_t value);

  // The text after '=' with surrounding blanks removed, or `defaultValue` when
  // the key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;

  // Writes `value` unchanged. Returns false (file untouched) when the write
  // fails, or when a name is empty or holds a line break, '=' (key) or ']'
  // (section), or the value holds a line break.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The reason of the last failed write (system message), empty after a success.
  const std::string& LastError() const { return lastError_; }

  // Stages of a write, for tests that interrupt a write at each of them.
  enum class WriteStage { TempCreated, TempHalfWritten, TempWritten, TempSynced, Renamed };
  // Called at every stage of every write of every IniFile in the process; a
  // hook returning false makes the write fail there. Empty = no hook.
  static void SetWriteHookForTesting(std::function<bool(WriteStage)> hook);
  // Called before every attempt to lock a settings file for a write; a hook
  // returning an errno value makes that attempt fail with it, 0 lets the
  // real lock decide. Empty = no hook.
  static void SetLockHookForTesting(std::function<int()> hook);

 private:
  bool ReplaceFile(const std::string& content);

  std::string path_;
  std::string lastError_;
};

}  // namespace kolven
