// The port map on Windows, where the system numbers the serial ports itself:
// port n is \\.\COM<n>, for every number the system gives (USB adapters
// often get COM17 and above). The list is the system's serial-port registry
// (HARDWARE\DEVICEMAP\SERIALCOMM), with the adapters' friendly names from
// the device manager's Ports class where it has them. Network serial servers
// have no device: they are kept in the settings file ports.ini in the port
// directory, section [Ports], e.g. COM20=rfc2217://192.168.1.20:7000.
#include <windows.h>  // first: the headers below build on it

#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <map>

#include "ini_file.h"
#include "port_map.h"
#include "serial.h"
#include "server_address.h"
#include "wide_text_win32.h"

namespace kolven {
namespace {

constexpr char kServersSection[] = "Ports";

IniFile ServersFile() { return IniFile(PortsDirectory() + "/ports.ini"); }

std::string EntryName(unsigned port) { return "COM" + std::to_string(port); }

// A string value of an open registry key; empty when it has none.
std::string RegistryText(HKEY key, const wchar_t* name) {
  wchar_t value[256] = {};
  DWORD type = 0;
  DWORD size = sizeof value - sizeof(wchar_t);  // room for the terminator the registry may leave out
  if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return WideToUtf8(value);
}

// "USB Serial Port (COM3)" -> "USB Serial Port": the list adds the port's name itself.
std::string WithoutPortName(std::string name, const std::string& port) {
  const std::string suffix = " (" + port + ")";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  return name;
}

// The friendly names of the present devices of the Ports class, by port name.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
  HDEVINFO devices = ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; ::SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
    HKEY key = ::SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    const std::string port = RegistryText(key, L"PortName");
    ::RegCloseKey(key);
    wchar_t friendly[256] = {};
    if (port.empty() || !::SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                             reinterpret_cast<BYTE*>(friendly),
                                                             sizeof friendly - sizeof(wchar_t), nullptr))
      continue;
    names[port] = WithoutPortName(WideToUtf8(friendly), port);
  }
  ::SetupDiDestroyDeviceInfoList(devices);
  return names;
}

// The serial ports the system lists now: port name -> its device.
std::map<unsigned, PortEntry> SystemPorts() {
  std::map<unsigned, PortEntry> ports;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    wchar_t device[256] = {};
    wchar_t port[64] = {};
    DWORD deviceSize = 255;
    DWORD portSize = sizeof port - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        ::RegEnumValueW(key, i, device, &deviceSize, nullptr, &type, reinterpret_cast<BYTE*>(port), &portSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string name = WideToUtf8(port);
    const unsigned n = PortEntryNumber(name);
    if (n == 0 || n > kComPortCount) continue;
    ports[n] = {name, WideToUtf8(device), {}, true};
  }
  ::RegCloseKey(key);
  return ports;
}

}  // namespace

std::string PortDevicePath(unsigned port) {
  if (port < 1 || port > kComPortCount) return {};
  if (std::string server = PortServer(port); !server.empty()) return server;
  return "\\\\.\\" + EntryName(port);
}

std::string EntryTarget(const std::string& entryPath) { return entryPath; }

std::string PortServer(unsigned port) {
  if (port < 1 || port > kComPortCount) return {};
  std::string target = ServersFile().ReadString(kServersSection, EntryName(port), "");
  return net::IsServerAddress(target) ? target : std::string();
}

PortScan ScanPorts(bool) {
  std::map<unsigned, PortEntry> byNumber = SystemPorts();
  const auto names = FriendlyNames();
  for (auto& [n, entry] : byNumber)
    if (auto it = names.find(entry.name); it != names.end()) entry.description = it->second;
  // A network entry takes its number from a device of that number: the open
  // goes to the server as well.
  const IniFile servers = ServersFile();
  for (unsigned n = 1; n <= kComPortCount; ++n) {
    std::string target = servers.ReadString(kServersSection, EntryName(n), "");
    if (net::IsServerAddress(target)) byNumber[n] = {EntryName(n), target, "RFC 2217 serial server", true};
  }
  PortScan scan;
  for (auto& [n, entry] : byNumber) scan.entries.push_back(std::move(entry));
  return scan;
}

std::vector<PortEntry> ScanPortEntries() { return ScanPorts(true).entries; }

}  // namespace kolven
