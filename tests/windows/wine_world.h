// The world the Windows suites run in (tests/windows/wine_world.sh): which
// COM numbers reach the emulator, and whether the program runs under Wine.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "ini_file.h"
#include "port_io.h"
#include "port_wait.h"

namespace kolven::test {

struct WineWorld {
  unsigned simPort = 0;      // the emulator through a dosdevices link
  unsigned highPort = 0;     // the same above COM16
  unsigned networkPort = 0;  // the emulator through ser2net on loopback
  unsigned missingPort = 0;  // no device
  bool ok() const { return simPort != 0 && highPort != 0 && networkPort != 0 && missingPort != 0; }
};

// Read from the world.ini that $KOLVEN_WINE_WORLD names.
inline WineWorld World() {
  const char* file = std::getenv("KOLVEN_WINE_WORLD");
  const IniFile ini(file != nullptr ? file : "");
  auto number = [&](const char* key) { return static_cast<unsigned>(ini.ReadInteger("World", key, 0)); };
  return {number("SimPort"), number("HighPort"), number("NetworkPort"), number("MissingPort")};
}

// Wine's ntdll has an export that Windows' lacks.
inline bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The next line the recorder sends on `port` (without its CR), waiting on
// the port's descriptor up to `limit`; empty when none came in time.
inline std::string ReadLine(PortIo& io, unsigned port, std::chrono::milliseconds limit) {
  host::PortWait wait;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  for (;;) {
    for (std::int32_t c = io.ReadByte(port); c >= 0; c = io.ReadByte(port)) {
      if (c == '\r') return line;
      if (c != '\n') line += static_cast<char>(c);
    }
    if (wait.Await(io.Descriptor(port), deadline) == host::WaitEnd::Deadline) return {};
  }
}

}  // namespace kolven::test
