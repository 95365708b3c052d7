// The port map: how COM port numbers 1..16 reach tty devices.
//
// Explicit entries are symbolic links named COM<n> (any letter case) in the
// port directory, e.g. COM3 -> /dev/ttyUSB0. The port directory is
// $KOLVEN_PORTS_DIR when set, else kolven/ports under the user's config folder
// ($XDG_CONFIG_HOME or ~/.config). Serial devices present on the machine
// (sysfs class tty) that no entry names get the lowest free number and an
// entry of their own, made from their stable /dev/serial/by-id name where
// that names the adapter alone, else from /dev/serial/by-path (the socket it
// is plugged into), so a USB adapter keeps its number when plugged in again.
// When all sixteen numbers are taken, a new device takes the number of the
// entry whose device has been absent longest.
//
// An entry may also name a network serial server instead of a device: its
// link's target is then "rfc2217://HOST:PORT" (ComPortIo reaches it over
// TCP). Such an entry is always present and keeps its number.
#pragma once

#include <string>
#include <vector>

namespace kolven {

// The port directory in use (not created).
std::string PortsDirectory();

// The device path of port `port` (the entry's link, resolved by the open), or
// an empty text when the port number is out of range or has no entry.
std::string PortDevicePath(unsigned port);

// What the entry at `entryPath` points at: a server address as written, a
// device path made absolute against the entry's folder; the path itself when
// it is no link.
std::string EntryTarget(const std::string& entryPath);

// The "rfc2217://HOST:PORT" port `port` names, or an empty text when its
// entry names a device (or there is none).
std::string PortServer(unsigned port);

struct PortEntry {
  std::string name;         // entry name as found, e.g. "COM3" or "com4" or "LPT1"
  std::string device;       // what it points at
  std::string description;  // human-readable device description, may be empty
  bool present = false;     // the device exists right now
};

struct PortScan {
  std::vector<PortEntry> entries;       // in directory order
  std::vector<std::string> unnumbered;  // present devices left without a number ("/dev/ttyUSB3 (name)")
};

// Every entry of the port directory; with `assignNumbers` after giving
// present unnamed serial devices their automatic numbers (this writes links),
// without it as the directory stands.
PortScan ScanPorts(bool assignNumbers);

// ScanPorts(true).entries.
std::vector<PortEntry> ScanPortEntries();

// Whether a name in the port directory is an entry: exactly COM and digits,
// in any letter case.
bool IsPortEntryName(const std::string& name);

// The number of an entry name ("COM12", any case, -> 12); 0 when the name is
// not exactly COM followed by at most five digits ("COM3.old" and temporary
// links are not entries).
unsigned PortEntryNumber(const std::string& name);

}  // namespace kolven
