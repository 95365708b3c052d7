/*
 * Keeps COM numbers as symbolic links named COMn in one folder, so a device's number outlasts the
 * run. ScanPortEntries lists the links, finds the serial devices in sysfs, creates links for those
 * not yet named and fills in descriptions; PortDevicePath only looks a number up. The folder is
 * read anew on each call and nothing is cached, so a device without a link gets a number only
 * through a scan.
 */
#include "port_map.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "serial.h"

namespace fs = std::filesystem;

namespace kolven {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

// "COM12" (any case) -> 12; 0 when the name is not COM followed by digits.
unsigned ComNumberOf(const std::string& name) {
  // At most five digits fit, so n cannot overflow. COM0 gives 0 and so counts as no port name.
  if (name.size() < 4 || name.size() > 8) return 0;
  for (int i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  unsigned n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return n;
}

std::string ReadFirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;  // follows links: a dangling link is absent
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  auto c = fs::canonical(path, ec);
  return ec ? std::string() : c.string();
}

struct SerialDevice {
  std::string node;      // /dev/ttyUSB0
  std::string stableId;  // /dev/serial/by-id/... when there is one, else node
  std::string description;
};

// Describes a tty from sysfs: the USB product name or the driver's name.
std::string DescribeTty(const fs::path& ttyDir) {
  std::error_code ec;
  fs::path dev = fs::canonical(ttyDir / "device", ec);
  if (ec) return {};
  // The product name sits on a parent of the tty's device folder, so the search climbs to the
  // first one that has it.
  for (fs::path p = dev; p.has_relative_path() && p != p.root_path(); p = p.parent_path()) {
    std::string product = ReadFirstLine(p / "product");
    if (!product.empty()) return product;
  }
  std::string driver = fs::read_symlink(dev / "driver", ec).filename().string();
  return ec ? std::string("Serial port") : driver;
}

// Present serial devices: ttys with a hardware device behind them. Legacy
// 8250 placeholders without hardware report type 0 and are skipped.
std::vector<SerialDevice> PresentSerialDevices() {
  const fs::path classDir = EnvOr("KOLVEN_SYSFS_TTY", "/sys/class/tty");
  std::vector<SerialDevice> out;
  std::error_code ec;
  // A missing folder sets ec and gives an empty list instead of throwing.
  for (const auto& e : fs::directory_iterator(classDir, ec)) {
    const fs::path dir = e.path();
    if (!fs::exists(dir / "device", ec)) continue;
    std::string type = ReadFirstLine(dir / "type");
    if (type == "0") continue;
    SerialDevice d;
    d.node = "/dev/" + dir.filename().string();
    d.stableId = d.node;
    d.description = DescribeTty(dir);
    out.push_back(d);
  }
  const std::string byId = "/dev/serial/by-id";
  for (const auto& e : fs::directory_iterator(byId, ec)) {
    std::string target = Canonical(e.path().string());
    // The by-id link stays the same when the device returns under another node, so it is preferred
    // for new entries.
    for (auto& d : out)
      if (d.node == target) d.stableId = e.path().string();
  }
  // Fixes the order in which numbers are handed out; it is by text, so ttyUSB10 comes before
  // ttyUSB2.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.node < b.node; });
  return out;
}

std::vector<PortEntry> ListEntries() {
  std::vector<PortEntry> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(PortsDirectory(), ec)) {
    PortEntry entry;
    entry.name = e.path().filename().string();
    auto target = fs::read_symlink(e.path(), ec);
    // An entry that is not a link stands for itself. A relative target counts from the ports
    // folder.
    entry.device = ec ? e.path().string() : target.string();
    if (!ec && target.is_relative()) entry.device = (e.path().parent_path() / target).string();
    entry.present = Exists(e.path().string());
    out.push_back(entry);
  }
  return out;
}

// Gives every present serial device that no entry names the lowest free number.
void AssignAutomaticNumbers(std::vector<PortEntry>& entries, const std::vector<SerialDevice>& devices) {
  // Numbers of absent devices count as used, so an unplugged device keeps its own. With COM1 and
  // COM3 taken, the next device gets COM2.
  std::set<unsigned> used;
  std::set<std::string> named;
  for (const auto& e : entries) {
    if (unsigned n = ComNumberOf(e.name)) used.insert(n);
    // Both the target as written and the resolved node are noted, so a device is recognised by
    // either name.
    named.insert(e.device);
    if (std::string c = Canonical(e.device); !c.empty()) named.insert(c);
  }
  for (const auto& d : devices) {
    if (named.count(d.stableId) || named.count(d.node)) continue;
    unsigned n = 1;
    while (used.count(n)) ++n;
    // No number is left for the remaining devices either.
    if (n > kComPortCount) return;
    std::error_code ec;
    fs::create_directories(PortsDirectory(), ec);
    const fs::path link = fs::path(PortsDirectory()) / ("COM" + std::to_string(n));
    fs::create_symlink(d.stableId, link, ec);
    if (ec) continue;  // no writable port directory: the device stays unnumbered
    used.insert(n);
    entries.push_back({link.filename().string(), d.stableId, d.description, true});
  }
}

}  // namespace

std::string PortsDirectory() {
  if (const char* dir = std::getenv("KOLVEN_PORTS_DIR"); dir && *dir) return dir;
  // Falls back from XDG_CONFIG_HOME to .config under HOME, or under /tmp without HOME.
  std::string config = EnvOr("XDG_CONFIG_HOME", EnvOr("HOME", "/tmp") + "/.config");
  return config + "/kolven/ports";
}

std::string PortDevicePath(unsigned port) {
  if (port < 1 || port > kComPortCount) return {};
  // Returns the link's own path, not its target, whether or not the device is present.
  for (const auto& e : ListEntries())
    if (ComNumberOf(e.name) == port) return (fs::path(PortsDirectory()) / e.name).string();
  return {};
}

std::vector<PortEntry> ScanPortEntries() {
  auto entries = ListEntries();
  const auto devices = PresentSerialDevices();
  AssignAutomaticNumbers(entries, devices);
  for (auto& e : entries) {
    if (!e.description.empty()) continue;
    // An absent device resolves to an empty path and gets no description from here.
    std::string c = Canonical(e.device);
    for (const auto& d : devices)
      if (d.node == c) e.description = d.description;
    if (e.description.empty() && c.rfind("/dev/pts/", 0) == 0) e.description = "Pseudo-terminal";
  }
  return entries;
}

}  // namespace kolven
