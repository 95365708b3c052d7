#include "port_report.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "com_port_io.h"
#include "kolven_contract.h"
#include "port_map.h"
#include "port_problem.h"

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
