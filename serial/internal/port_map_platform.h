// What the port map asks of the platform: the serial devices present on the
// machine and the stable names they can be reached by (port_map_linux.cpp
// here), and the times kept on the entries (port_map_posix.cpp). port_map.cpp
// keeps the map itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kolven::port_map_detail {

struct SerialDevice {
  std::string node;      // /dev/ttyUSB0
  std::string stableId;  // the name that reaches this device alone, else node
  std::string description;
  std::string usbIdentity;  // vendor:product:serial of the USB device, empty when not USB
  bool hasSerialNumber = false;
};

// The serial devices present now, sorted by node, each with its stable name.
std::vector<SerialDevice> PresentSerialDevices();

// Whether something exists at `path`, links followed: a dangling link is absent.
bool Exists(const std::string& path);

// When the entry `link` last led to a present device: the link's own
// modification time, brought forward by MarkSeen; zero when unknown.
std::chrono::nanoseconds LastSeen(const std::string& link);
void MarkSeen(const std::string& link);

// This process's id, to name its temporary files.
long ProcessId();

// `path` with links and dots resolved, or "" when it leads nowhere.
inline std::string Canonical(const std::string& path) {
  std::error_code ec;
  auto c = std::filesystem::canonical(path, ec);
  return ec ? std::string() : c.string();
}

// Calls `visit` for each entry of the folder `dir`, ending quietly at the
// first error: the range-for form of a directory_iterator throws from its
// increment, and a listing must never end the program.
template <class Visit>
void ForEachEntry(const std::filesystem::path& dir, Visit visit) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) visit(*it);
}

}  // namespace kolven::port_map_detail
