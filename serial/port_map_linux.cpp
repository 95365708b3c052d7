// The serial devices of a Linux machine: ttys in sysfs (class tty) with a
// hardware device behind them, reached by their /dev/serial names.
#include "port_map_platform.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace kolven::port_map_detail {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string ReadFirstLine(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return line;
}

// The USB device a tty belongs to: the nearest folder above it in sysfs with
// idVendor and idProduct.
fs::path UsbDeviceOf(const fs::path& ttyDir) {
  std::error_code ec;
  fs::path dev = fs::canonical(ttyDir / "device", ec);
  if (ec) return {};
  for (fs::path p = dev; p.has_relative_path() && p != p.root_path(); p = p.parent_path())
    if (fs::exists(p / "idVendor", ec) && fs::exists(p / "idProduct", ec)) return p;
  return {};
}

// Describes a tty from sysfs: the USB product name or the driver's name.
std::string DescribeTty(const fs::path& ttyDir) {
  std::error_code ec;
  fs::path dev = fs::canonical(ttyDir / "device", ec);
  if (ec) return {};
  for (fs::path p = dev; p.has_relative_path() && p != p.root_path(); p = p.parent_path()) {
    std::string product = ReadFirstLine(p / "product");
    if (!product.empty()) return product;
  }
  std::string driver = fs::read_symlink(dev / "driver", ec).filename().string();
  return ec ? std::string("Serial port") : driver;
}

std::string DevRoot() { return EnvOr("KOLVEN_DEV_ROOT", "/dev"); }

// The device each link of a /dev/serial folder leads to.
std::map<std::string, std::string> SerialLinks(const std::string& folder) {
  std::map<std::string, std::string> out;  // canonical device -> link
  ForEachEntry(DevRoot() + "/serial/" + folder, [&](const fs::directory_entry& e) {
    std::string target = Canonical(e.path().string());
    if (!target.empty()) out[target] = e.path().string();
  });
  return out;
}

// Picks the name an entry should point at. /dev/serial/by-id follows an
// adapter to any socket, but only when it names that adapter alone: adapters
// without a serial number, or two with the same one, share a by-id name (and
// udev keeps one link for both). Those are told apart by the socket they are
// plugged into (/dev/serial/by-path), so each keeps its number by its socket.
void ChooseStableIds(std::vector<SerialDevice>& devices) {
  const auto byId = SerialLinks("by-id");
  const auto byPath = SerialLinks("by-path");
  std::map<std::string, int> identities;
  for (const auto& d : devices)
    if (!d.usbIdentity.empty()) ++identities[d.usbIdentity];
  for (auto& d : devices) {
    const std::string node = Canonical(d.node);
    const bool unique = d.usbIdentity.empty() || (d.hasSerialNumber && identities[d.usbIdentity] == 1);
    auto id = byId.find(node);
    auto path = byPath.find(node);
    if (unique && id != byId.end()) d.stableId = id->second;
    else if (path != byPath.end()) d.stableId = path->second;
    else if (id != byId.end()) d.stableId = id->second;
  }
}

}  // namespace

// Present serial devices: ttys with a hardware device behind them. Legacy
// 8250 placeholders without hardware report type 0 and are skipped.
std::vector<SerialDevice> PresentSerialDevices() {
  const fs::path classDir = EnvOr("KOLVEN_SYSFS_TTY", "/sys/class/tty");
  std::vector<SerialDevice> out;
  ForEachEntry(classDir, [&](const fs::directory_entry& e) {
    const fs::path& dir = e.path();
    std::error_code ec;
    if (!fs::exists(dir / "device", ec)) return;
    std::string type = ReadFirstLine(dir / "type");
    if (type == "0") return;
    SerialDevice d;
    d.node = DevRoot() + "/" + dir.filename().string();
    d.stableId = d.node;
    d.description = DescribeTty(dir);
    if (fs::path usb = UsbDeviceOf(dir); !usb.empty()) {
      std::string serial = ReadFirstLine(usb / "serial");
      d.hasSerialNumber = !serial.empty();
      d.usbIdentity = ReadFirstLine(usb / "idVendor") + ":" + ReadFirstLine(usb / "idProduct") + ":" + serial;
    }
    out.push_back(d);
  });
  ChooseStableIds(out);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.node < b.node; });
  return out;
}

}  // namespace kolven::port_map_detail
