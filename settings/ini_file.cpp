#include "ini_file.h"

#include "ini_file_io.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace kolven {
namespace ini_detail {
namespace {

std::function<int()>& LockHook() {
  static std::function<int()> hook;
  return hook;
}

std::function<bool(IniFile::WriteStage)>& WriteHook() {
  static std::function<bool(IniFile::WriteStage)> hook;
  return hook;
}

}  // namespace

int InjectedLockError() { return LockHook() ? LockHook()() : 0; }

bool PassStage(IniFile::WriteStage stage) {
  const auto& hook = WriteHook();
  return !hook || hook(stage);
}

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace ini_detail

namespace {

using ini_detail::LoadFile;
using ini_detail::LoadResult;
using ini_detail::SettingsWriteLock;
using ini_detail::SystemError;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// A UTF-8 byte-order mark, as Windows editors put at the start of a file.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Removes a leading byte-order mark from `content` and returns it (or "").
std::string_view TakeBom(std::string_view& content) {
  if (content.substr(0, kUtf8Bom.size()) != kUtf8Bom) return {};
  content.remove_prefix(kUtf8Bom.size());
  return kUtf8Bom;
}

// A value in a matching pair of double or single quotes reads without them,
// as Windows reads it.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// One physical line: its text without the line end, and the line end itself
// ("\n", "\r\n" or empty for a last line without one).
struct Line {
  std::string_view text;
  std::string_view end;
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  while (!content.empty()) {
    const std::size_t nl = content.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back({content, {}});
      break;
    }
    std::size_t textLen = nl;
    if (textLen > 0 && content[textLen - 1] == '\r') --textLen;
    lines.push_back({content.substr(0, textLen), content.substr(textLen, nl + 1 - textLen)});
    content.remove_prefix(nl + 1);
  }
  return lines;
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
  std::size_t equals = 0;  // offset of '=' in the line text (keys)
};

ParsedLine ParseLine(std::string_view text) {
  ParsedLine parsed;
  if (text.size() > IniFile::kMaxLineBytes) return parsed;  // too long: ignored
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return parsed;
  if (trimmed.front() == '[') {
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) return parsed;
    parsed.kind = LineKind::Section;
    parsed.name = Trim(trimmed.substr(1, close - 1));
    return parsed;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.name = Trim(text.substr(0, equals));
  if (parsed.name.empty()) return parsed;
  parsed.kind = LineKind::Key;
  parsed.value = Trim(text.substr(equals + 1));
  parsed.equals = equals;
  return parsed;
}

// Where a key sits in a file: the line of the first matching section header,
// the line of the key within that section (if any) and the last key line of
// that section. Indices into the line vector; kNpos when absent.
struct KeyLocation {
  static constexpr std::size_t kNpos = static_cast<std::size_t>(-1);
  std::size_t section = kNpos;
  std::size_t key = kNpos;
  std::size_t lastKey = kNpos;
  std::string_view value;
};

KeyLocation LocateKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
  KeyLocation where;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(lines[i].text);
    if (parsed.kind == LineKind::Section) {
      if (where.section != KeyLocation::kNpos) break;  // end of the first matching section
      if (SameName(parsed.name, section)) where.section = i;
    } else if (parsed.kind == LineKind::Key && where.section != KeyLocation::kNpos) {
      where.lastKey = i;
      if (where.key == KeyLocation::kNpos && SameName(parsed.name, key)) {
        where.key = i;
        where.value = parsed.value;
      }
    }
  }
  return where;
}

// The content a read looks at: the first kMaxFileBytes of the file, without a
// last line cut off by that limit.
std::string ReadableContent(const std::string& path) {
  std::string content;
  if (LoadFile(path, IniFile::kMaxFileBytes, content) == LoadResult::TooLarge) {
    const std::size_t nl = content.rfind('\n');
    content.resize(nl == std::string::npos ? 0 : nl + 1);
  }
  return content;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

void IniFile::SetLockHookForTesting(std::function<int()> hook) { ini_detail::LockHook() = std::move(hook); }

void IniFile::SetWriteHookForTesting(std::function<bool(WriteStage)> hook) {
  ini_detail::WriteHook() = std::move(hook);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const std::string content = ReadableContent(path_);
  std::string_view text = content;
  TakeBom(text);
  const KeyLocation where = LocateKey(SplitLines(text), section, key);
  if (where.key == KeyLocation::kNpos) return std::string(defaultValue);
  return std::string(where.value);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
  const std::string quoted = ReadString(section, key, {});
  const std::string_view text = Unquote(quoted);
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;  // "+5" is a number too
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || end != last) return defaultValue;
  return value;
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  lastError_.clear();
  section = Trim(section);
  key = Trim(key);
  if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || key.front() == '#') {
    lastError_ = "invalid section, key or value";
    return false;
  }
  const SettingsWriteLock lock(path_);
  std::string old;
  switch (LoadFile(path_, kMaxFileBytes, old)) {
    case LoadResult::Ok:
    case LoadResult::Missing: break;
    case LoadResult::TooLarge:
      lastError_ = "settings file larger than " + std::to_string(kMaxFileBytes) + " bytes";
      return false;
    case LoadResult::Failed: lastError_ = SystemError(path_.c_str()); return false;
  }

  std::string_view oldText = old;
  const std::string_view bom = TakeBom(oldText);  // kept on rewrite
  const std::vector<Line> lines = SplitLines(oldText);
  const std::string_view eol =
      (!lines.empty() && !lines.front().end.empty()) ? lines.front().end : std::string_view("\n");
  const KeyLocation where = LocateKey(lines, section, key);
  const std::string newKeyLine = std::string(key) + "=" + std::string(value);

  std::string content;
  content.reserve(old.size() + newKeyLine.size() + section.size() + 8);
  content.append(bom);
  auto appendLine = [&](std::string_view text, std::string_view end) {
    content.append(text);
    content.append(end.empty() ? eol : end);
  };
  const std::size_t insertAfter = where.lastKey != KeyLocation::kNpos ? where.lastKey : where.section;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A last line without a line end gets one only when a line follows it.
    const bool insertHere = where.key == KeyLocation::kNpos && i == insertAfter;
    const bool lineFollows = i + 1 < lines.size() || insertHere || where.section == KeyLocation::kNpos;
    const std::string_view end = lineFollows && lines[i].end.empty() ? eol : lines[i].end;
    if (i == where.key) {
      // Keep the key as written (case, blanks before '='); replace the value.
      content.append(lines[i].text.substr(0, ParseLine(lines[i].text).equals));
      content.append("=").append(value);
    } else {
      content.append(lines[i].text);
    }
    content.append(end);
    if (insertHere) appendLine(newKeyLine, {});
  }
  if (where.section == KeyLocation::kNpos) {
    appendLine("[" + std::string(section) + "]", {});
    appendLine(newKeyLine, {});
  }
  return ReplaceFile(content);
}

}  // namespace kolven
