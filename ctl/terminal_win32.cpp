// The terminal on Windows: the console in raw mode with its escape-sequence
// processing on (Windows 10 and later; Windows Terminal), writes through the
// standard handles, and the wait on the console input and the signal event.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "signals.h"
#include "terminal.h"

namespace kolven::ctl {
namespace {

HANDLE StandardHandle(int fd) {
  return ::GetStdHandle(fd == kStdin ? STD_INPUT_HANDLE : fd == kStdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

UINT savedOutputCodePage = 0;

void GiveBackCodePage() { ::SetConsoleOutputCP(savedOutputCodePage); }

void AppendUtf8(std::string& out, wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// The bytes a key press gives on a terminal: its character, or for the
// arrow keys (which carry none unless the console sends escape sequences
// itself) their CSI sequences.
void AppendKey(std::string& out, const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return;
  for (WORD i = 0; i < std::max<WORD>(key.wRepeatCount, 1); ++i) {
    if (key.uChar.UnicodeChar != 0) {
      AppendUtf8(out, key.uChar.UnicodeChar);
      continue;
    }
    switch (key.wVirtualKeyCode) {
      case VK_UP: out += "\x1b[A"; break;
      case VK_DOWN: out += "\x1b[B"; break;
      case VK_RIGHT: out += "\x1b[C"; break;
      case VK_LEFT: out += "\x1b[D"; break;
      default: break;
    }
  }
}

}  // namespace

struct RawTerminal::Saved {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
};

RawTerminal::RawTerminal(int in, int out) : in_(in), out_(out), saved_(std::make_unique<Saved>()) {
  const HANDLE input = StandardHandle(in_);
  const HANDLE output = StandardHandle(out_);
  if (!::GetConsoleMode(input, &saved_->inputMode) || !::GetConsoleMode(output, &saved_->outputMode)) return;
  // No line editing and no echo; Ctrl+C still reaches the control handler.
  const DWORD rawInput = (saved_->inputMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                         ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
  if (!::SetConsoleMode(input, rawInput) &&
      !::SetConsoleMode(input, rawInput & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT)))
    return;
  ::SetConsoleMode(output, saved_->outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  ok_ = true;
  WriteAll(out_, kEnterScreen);
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
  if (!ok_) return;
  ok_ = false;
  WriteAll(out_, kLeaveScreen);
  ::SetConsoleMode(StandardHandle(in_), saved_->inputMode);
  ::SetConsoleMode(StandardHandle(out_), saved_->outputMode);
}

void PrepareStandardStreams() {
  savedOutputCodePage = ::GetConsoleOutputCP();
  if (savedOutputCodePage != 0 && savedOutputCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
    std::atexit(GiveBackCodePage);
}

bool WriteAll(int fd, std::string_view bytes) {
  const HANDLE handle = StandardHandle(fd);
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!::WriteFile(handle, bytes.data(), chunk, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool IsTerminal(int fd) {
  DWORD mode = 0;
  return ::GetConsoleMode(StandardHandle(fd), &mode) != 0;
}

KeyboardInput AwaitKeyboard(int in, std::chrono::milliseconds limit) {
  KeyboardInput got;
  const HANDLE input = StandardHandle(in);
  HANDLE handles[2] = {input, reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(SignalFd()))};
  const DWORD count = SignalFd() >= 0 ? 2 : 1;
  const DWORD result =
      ::WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(std::max<long long>(limit.count(), 0)));
  got.signal = count == 2 && ::WaitForSingleObject(handles[1], 0) == WAIT_OBJECT_0;
  if (result == WAIT_FAILED) {
    got.closed = true;
    return got;
  }
  // Every pending record is taken: mouse, focus and size events signal the
  // input as well and would otherwise keep it signalled.
  DWORD pending = 0;
  while (::GetNumberOfConsoleInputEvents(input, &pending) && pending > 0) {
    INPUT_RECORD records[32];
    DWORD n = 0;
    if (!::ReadConsoleInputW(input, records, 32, &n)) {
      got.closed = true;
      break;
    }
    for (DWORD i = 0; i < n; ++i)
      if (records[i].EventType == KEY_EVENT) AppendKey(got.bytes, records[i].Event.KeyEvent);
  }
  return got;
}

}  // namespace kolven::ctl
