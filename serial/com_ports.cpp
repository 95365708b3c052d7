/*
 * Builds the port list for a selector and finds entries in it again by number. EnumComPorts scans
 * the port map, turns the usable entries into text and sorts them by the number read back from
 * that text. ComPortIndexFor relies on the same reading, so the number must stay in front of the
 * first colon.
 */
#include "com_ports.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "port_map.h"

namespace kolven {
namespace {

// The friendly name as the system would show it, e.g. "USB Serial Port (COM3)".
std::string FriendlyName(const PortEntry& e) {
  std::string description = e.description.empty() ? "Serial port" : e.description;
  return description + " (" + e.name + ")";
}

}  // namespace

int ComPortNumberOf(const std::string& entry) {
  std::string_view number(entry);
  number = number.substr(0, number.find(':'));
  int value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole text before the colon must be digits: "3: USB" gives 3, while "3 : USB" or a number
  // too large for int gives 0.
  if (ec != std::errc() || end != number.data() + number.size() || number.empty()) return 0;
  return value;
}

int CompareComPortNumbers(const std::vector<std::string>& list, int i1, int i2) {
  return ComPortNumberOf(list[static_cast<std::size_t>(i1)]) - ComPortNumberOf(list[static_cast<std::size_t>(i2)]);
}

int EnumComPorts(std::vector<std::string>* destination, bool withNames, std::vector<std::string>* unnumbered) {
  std::vector<std::string> list;
  PortScan scan = ScanPorts(destination != nullptr);  // only counting writes nothing
  if (unnumbered) *unnumbered = scan.unnumbered;
  for (const PortEntry& e : scan.entries) {
    if (!e.present || !IsPortEntryName(e.name)) continue;
    std::string entry = e.name.substr(3);
    if (withNames) {
      std::string friendly = FriendlyName(e);
      // "USB Serial Port (COM3)" becomes "3: USB Serial Port " with its trailing space; an entry
      // named "com3" has no such mark and keeps its suffix.
      entry += ": " + friendly.substr(0, friendly.find("(COM"));
    }
    list.push_back(std::move(entry));
  }
  std::vector<int> order(list.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so "COM3" and "com3" stay in scan order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return CompareComPortNumbers(list, a, b) < 0; });
  if (destination) {
    destination->clear();
    for (int i : order) destination->push_back(list[static_cast<std::size_t>(i)]);
  }
  return static_cast<int>(list.size());
}

int ComPortIndexFor(const std::vector<std::string>& items, int port) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Unreadable text counts as 0, so port 0 must not be compared by number.
    if (port > 0 && ComPortNumberOf(items[i]) == port) return static_cast<int>(i);
    if (port == 0 && items[i] == "none") return static_cast<int>(i);
  }
  return -1;
}

}  // namespace kolven
