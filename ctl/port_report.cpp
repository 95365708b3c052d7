#include "port_report.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "com_port_io.h"
#include "kolven_contract.h"
#include "port_map.h"

namespace kolven::ctl {
namespace {

// The number of an entry name COM<n> (any case) within 1..16, else 0.
int EntryNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 5) return 0;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[static_cast<std::size_t>(i)])) != "COM"[i]) return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n >= 1 && n <= static_cast<int>(kComPortCount) ? n : 0;
}

}  // namespace

std::string PortDevice(int port) {
  const std::string entry = PortDevicePath(static_cast<unsigned>(port));
  return entry.empty() ? entry : EntryTarget(entry);
}

std::string PortProblemText(int port, ComFailure why, const std::string& error, const std::string& device) {
  const std::string name = "COM" + std::to_string(port);
  const std::string detail = device.empty() ? error : device + ": " + error;
  switch (why) {
    case ComFailure::None: return device.empty() ? name : name + " (" + device + ")";
    case ComFailure::InvalidArgument: return "No port is selected";
    case ComFailure::Missing:
      return name + " is not found (" + detail + "). Check the device's connection and choose the port again.";
    case ComFailure::Permission:
      return "No permission to open " + name + " (" + detail +
             "). Add the user to the dialout group (sudo adduser $USER dialout) and log in again.";
    case ComFailure::Busy: return name + " is in use by another program (" + detail + ").";
    case ComFailure::Settings: return name + " cannot be set up for communication (" + detail + ").";
    case ComFailure::Other: break;
  }
  return name + " cannot be opened (" + detail + ").";
}

std::string LastOpenProblem(PortIo& io, int port) {
  return PortProblemText(port, io.LastFailure(), io.LastError(), PortDevice(port));
}

std::string PortsReport() {
  std::map<int, PortEntry> byNumber;  // the first entry of a number wins, as in the port map
  for (PortEntry& e : ScanPortEntries())
    if (const int n = EntryNumber(e.name); n != 0 && !byNumber.count(n)) byNumber.emplace(n, std::move(e));

  std::string out;
  ComPortIo io;
  for (const auto& [n, entry] : byNumber) {
    const auto port = static_cast<unsigned>(n);
    std::string state = "free";
    if (io.Open(port, kRateIdle, 0)) {
      io.Close(port);
    } else {
      state = LastOpenProblem(io, n);
    }
    const std::string description = entry.description.empty() ? "-" : entry.description;
    out += "COM" + std::to_string(n) + "  " + PortDevice(n) + "  " + description + "  " + state + "\n";
  }
  return out;
}

}  // namespace kolven::ctl
