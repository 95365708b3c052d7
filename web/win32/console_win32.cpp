// The console on Windows: a password read with echo off from the console
// (UTF-16, turned into UTF-8), or one line from redirected standard input.
#include <windows.h>

#include <cstdio>

#include "console.h"
#include "wide_text_win32.h"

namespace kolven::web {
namespace {

HANDLE Input() { return ::GetStdHandle(STD_INPUT_HANDLE); }

// Echo off on the console while it lives.
class NoEcho {
 public:
  NoEcho() {
    if (!::GetConsoleMode(Input(), &saved_)) return;
    active_ = ::SetConsoleMode(Input(), (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) != 0;
  }
  ~NoEcho() {
    if (active_) ::SetConsoleMode(Input(), saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  DWORD saved_ = 0;
  bool active_ = false;
};

// One line of the console, read a character at a time so that a line over
// the limit is refused without taking in more than the limit.
std::optional<std::string> ReadConsoleLine() {
  std::wstring line;
  for (;;) {
    wchar_t c = 0;
    DWORD n = 0;
    if (!::ReadConsoleW(Input(), &c, 1, &n, nullptr) || n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == L'\n') break;
    if (c == L'\r') continue;
    if (line.size() >= kMaxPasswordBytes) return std::nullopt;
    line.push_back(c);
  }
  std::string text = WideToUtf8(line);
  if (text.size() > kMaxPasswordBytes) return std::nullopt;
  return text;
}

// One line of redirected standard input, byte by byte so that nothing after
// it is taken from the stream.
std::optional<std::string> ReadLine() {
  std::string line;
  for (;;) {
    char c = 0;
    DWORD n = 0;
    if (!::ReadFile(Input(), &c, 1, &n, nullptr) || n == 0) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (c == '\n') break;
    if (line.size() >= kMaxPasswordBytes) return std::nullopt;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool InputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(Input(), &mode) != 0;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  if (!InputIsTerminal()) return ReadLine();
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::optional<std::string> line;
  {
    const NoEcho quiet;
    line = ReadConsoleLine();
  }
  std::fputs("\n", stderr);  // the Enter that was not echoed
  return line;
}

}  // namespace kolven::web
