#include "port_report.h"

#include <map>

#include "com_port_io.h"
#include "kolven_contract.h"
#include "port_map.h"
#include "port_problem.h"

namespace kolven::ctl {
namespace {

// The number of an entry name COM<n> (any case) within the port numbers, else 0.
int EntryNumber(const std::string& name) {
  const unsigned n = PortEntryNumber(name);
  return n <= kComPortCount ? static_cast<int>(n) : 0;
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
