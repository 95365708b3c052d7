// What the port map of every platform shares: the entries' names and the
// folder that holds the entries.
#include <cctype>
#include <cstdlib>

#include "config_folder.h"
#include "port_map.h"

namespace kolven {

unsigned PortEntryNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 8) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  unsigned n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return n;
}

bool IsPortEntryName(const std::string& name) { return PortEntryNumber(name) != 0; }

std::string PortsDirectory() {
  if (const char* dir = std::getenv("KOLVEN_PORTS_DIR"); dir && *dir) return dir;
  return UserConfigFolder() + "/ports";
}

}  // namespace kolven
