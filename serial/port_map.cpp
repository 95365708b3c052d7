/*
 * Keeps the map from COM numbers to devices as symbolic links in the port directory. ScanPorts
 * lists the links and, when asked to assign numbers, compares them with the devices present and
 * writes links for those not yet named. The lookups go from a number to its link and from the link
 * to its target, a device path or a server address. The directory is read afresh each time, so a
 * changed link counts from the next call.
 */
#include "port_map.h"

#include "port_map_platform.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

#include "serial.h"
#include "server_address.h"

namespace fs = std::filesystem;

namespace kolven {
namespace {

using port_map_detail::Canonical;
using port_map_detail::Exists;
using port_map_detail::ForEachEntry;
using port_map_detail::LastSeen;
using port_map_detail::MarkSeen;
using port_map_detail::PresentSerialDevices;
using port_map_detail::ProcessId;
using port_map_detail::SerialDevice;

// Returns whatever the directory holds, including names that are no port numbers, so callers must
// check the names themselves. A folder that cannot be read gives an empty list.
std::vector<PortEntry> ListEntries() {
  std::vector<PortEntry> out;
  ForEachEntry(PortsDirectory(), [&](const fs::directory_entry& e) {
    std::error_code ec;
    PortEntry entry;
    entry.name = e.path().filename().string();
    entry.device = EntryTarget(e.path().string());
    // A serial server is always there to be chosen: whether it answers is
    // the open's to say, and its number is never given to an adapter.
    entry.present = net::IsServerAddress(entry.device) || Exists(e.path().string());
    if (net::IsServerAddress(entry.device)) entry.description = "RFC 2217 serial server";
    out.push_back(entry);
  });
  return out;
}

// Points COM<n> at `target`, replacing an entry of that number at once.
bool WriteEntry(unsigned n, const std::string& target) {
  std::error_code ec;
  fs::create_directories(PortsDirectory(), ec);
  const fs::path link = fs::path(PortsDirectory()) / ("COM" + std::to_string(n));
  // The link is built under a temporary name and renamed over the old one, so COM<n> is not
  // missing in between. The leading dot keeps PortEntryNumber from taking it for an entry, and the
  // process id keeps two programs apart.
  const fs::path temp =
      fs::path(PortsDirectory()) / (".COM" + std::to_string(n) + ".new." + std::to_string(ProcessId()));
  // A leftover of the same name would make create_symlink fail.
  fs::remove(temp, ec);
  fs::create_symlink(target, temp, ec);
  if (ec) return false;
  fs::rename(temp, link, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

// Gives every present serial device that no entry names a number: the lowest
// free one, else (all sixteen taken) the number of the entry whose device has
// been absent longest. Devices left without a number are listed in `unnumbered`.
void AssignAutomaticNumbers(std::vector<PortEntry>& entries, const std::vector<SerialDevice>& devices,
                            std::vector<std::string>& unnumbered) {
  std::set<unsigned> used;
  std::set<std::string> named;
  for (const auto& e : entries) {
    if (unsigned n = PortEntryNumber(e.name)) used.insert(n);
    named.insert(e.device);
    // Records the resolved path beside the written target, so a device counts as named whether its
    // entry uses a /dev/serial name or the node itself.
    if (std::string c = Canonical(e.device); !c.empty()) named.insert(c);
  }
  for (const auto& d : devices) {
    if (named.count(d.stableId) || named.count(d.node)) continue;
    // With 1, 2 and 4 used this stops at 3; with all of 1 to 16 used it ends above the range, and
    // an absent entry must give up its number.
    unsigned n = 1;
    while (used.count(n)) ++n;
    PortEntry* reused = nullptr;
    if (n > kComPortCount) {
      for (auto& e : entries) {
        const unsigned number = PortEntryNumber(e.name);
        if (e.present || number < 1 || number > kComPortCount) continue;
        // An unknown time is zero and so counts as the oldest; between equal times the first entry
        // listed is kept.
        if (!reused || LastSeen(PortsDirectory() + "/" + e.name) < LastSeen(PortsDirectory() + "/" + reused->name))
          reused = &e;
      }
      if (!reused) {
        unnumbered.push_back(d.node + (d.description.empty() ? "" : " (" + d.description + ")"));
        continue;
      }
      n = PortEntryNumber(reused->name);
    }
    if (!WriteEntry(n, d.stableId)) {  // no writable port directory
      unnumbered.push_back(d.node + (d.description.empty() ? "" : " (" + d.description + ")"));
      continue;
    }
    used.insert(n);
    named.insert(d.stableId);
    const std::string name = "COM" + std::to_string(n);
    // The pointer into entries is still valid, as push_back runs only when nothing is reused.
    // Marking the entry present keeps the next device in this loop from taking it again.
    if (reused) *reused = {name, d.stableId, d.description, true};
    else entries.push_back({name, d.stableId, d.description, true});
  }
}

}  // namespace

std::string PortDevicePath(unsigned port) {
  if (port < 1 || port > kComPortCount) return {};
  // Compares numbers rather than names, so "com4" serves port 4. The first match in directory
  // order wins, whether or not its device is present.
  for (const auto& e : ListEntries())
    if (PortEntryNumber(e.name) == port) return (fs::path(PortsDirectory()) / e.name).string();
  return {};
}

std::string EntryTarget(const std::string& entryPath) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(entryPath, ec);
  if (ec) return entryPath;
  // A server address is not an absolute path, so without its own test it would be joined to the
  // folder below.
  if (target.is_absolute() || net::IsServerAddress(target.string())) return target.string();
  // Works on the text alone, so the device need not exist: "../ttyUSB0" in /a/ports gives
  // /a/ttyUSB0.
  return (fs::path(entryPath).parent_path() / target).lexically_normal().string();
}

std::string PortServer(unsigned port) {
  const std::string entry = PortDevicePath(port);
  if (entry.empty()) return {};
  std::string target = EntryTarget(entry);
  return net::IsServerAddress(target) ? target : std::string();
}

PortScan ScanPorts(bool assignNumbers) {
  PortScan scan;
  auto& entries = scan.entries;
  entries = ListEntries();
  const auto devices = PresentSerialDevices();
  if (assignNumbers) {
    AssignAutomaticNumbers(entries, devices, scan.unnumbered);
    // Runs after the assignment so that new entries are marked too; these times decide which
    // absent entry loses its number later.
    for (const auto& e : entries)
      if (e.present && PortEntryNumber(e.name)) MarkSeen(PortsDirectory() + "/" + e.name);
  }
  for (auto& e : entries) {
    if (!e.description.empty()) continue;
    // Empty for an absent device, which then matches no node and stays without a description.
    std::string c = Canonical(e.device);
    for (const auto& d : devices)
      if (d.node == c) e.description = d.description;
    if (e.description.empty() && c.rfind("/dev/pts/", 0) == 0) e.description = "Pseudo-terminal";
  }
  return scan;
}

std::vector<PortEntry> ScanPortEntries() { return ScanPorts(true).entries; }

}  // namespace kolven
