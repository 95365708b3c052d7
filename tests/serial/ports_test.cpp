// The COM port list over a private port map.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "com_ports.h"
#include "port_map.h"
#include "pty_fixture.h"

namespace kolven {
namespace {

using testing::Pty;
using testing::PrivatePortMap;

TEST(ComPorts, PresentComEntriesSortedByNumber) {
  PrivatePortMap map;
  Pty a, b, c, d, e;
  map.link("COM12", a.slavePath());
  map.link("COM1", b.slavePath());
  map.link("com4", c.slavePath());
  map.link("COM3", d.slavePath());
  map.link("LPT1", e.slavePath());
  map.link("COM5", "/dev/unplugged-adapter");
  std::vector<std::string> list{"stale"};
  EXPECT_EQ(EnumComPorts(&list, false), 4);
  EXPECT_EQ(list, (std::vector<std::string>{"1", "3", "4", "12"}));
  EXPECT_EQ(EnumComPorts(nullptr, false), 4);
}

TEST(ComPorts, FriendlyNamesAreCutBeforeThePortName) {
  PrivatePortMap map;
  Pty a;
  map.link("COM1", a.slavePath());
  std::vector<std::string> list;
  ASSERT_EQ(EnumComPorts(&list, true), 1);
  EXPECT_EQ(list[0], "1: Pseudo-terminal ");
}

TEST(ComPorts, NoPortDirectoryGivesAnEmptyList) {
  PrivatePortMap map;
  ::setenv("KOLVEN_PORTS_DIR", (map.dir() + "/missing").c_str(), 1);
  std::vector<std::string> list{"old"};
  EXPECT_EQ(EnumComPorts(&list, false), 0);
  EXPECT_TRUE(list.empty());
}

TEST(ComPorts, EntryNumbersAndSelection) {
  struct Case { const char* entry; int number; } numbers[] = {
      {"3", 3}, {"12: USB Serial Port ", 12}, {"none", 0}, {"", 0}, {"3x", 0}, {"-2", -2}};
  for (auto c : numbers) EXPECT_EQ(ComPortNumberOf(c.entry), c.number) << c.entry;

  std::vector<std::string> items{"1", "3", "12"};
  EXPECT_EQ(CompareComPortNumbers(items, 2, 1), 9);
  EXPECT_EQ(ComPortIndexFor(items, 12), 2);
  EXPECT_EQ(ComPortIndexFor(items, 5), -1);
  EXPECT_EQ(ComPortIndexFor(items, 0), -1);
  EXPECT_EQ(ComPortIndexFor(items, -3), -1);
  items.push_back("none");
  EXPECT_EQ(ComPortIndexFor(items, 0), 3);
}

// A fake sysfs tty class: ttyUSB0 with a device behind it, a placeholder
// 8250 port (type 0) and a virtual console without a device.
class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root) : root_(root + "/tty") {
    add("ttyUSB0", "4");
    add("ttyS3", "0");
    std::filesystem::create_directories(root_ + "/tty1");
    ::setenv("KOLVEN_SYSFS_TTY", root_.c_str(), 1);
  }
  void add(const std::string& name, const std::string& type) {
    std::filesystem::create_directories(root_ + "/" + name + "/device");
    std::ofstream(root_ + "/" + name + "/type") << type << "\n";
  }
  void remove(const std::string& name) { std::filesystem::remove_all(root_ + "/" + name); }

 private:
  std::string root_;
};

TEST(PortMap, NewSerialDevicesGetTheLowestFreeNumberOnce) {
  PrivatePortMap map;
  Pty a;
  map.link("COM1", a.slavePath());
  FakeSysfs sysfs(map.sysfs());

  auto find = [&](const std::string& device) {
    for (const auto& e : ScanPortEntries())
      if (e.device == device) return e.name;
    return std::string();
  };
  EXPECT_EQ(find("/dev/ttyUSB0"), "COM2");
  EXPECT_EQ(find("/dev/ttyS3"), "");  // placeholder without hardware
  EXPECT_EQ(find("/dev/tty1"), "");   // no device: not a serial port

  // Unplugged and plugged in again: the same number, no second entry.
  sysfs.remove("ttyUSB0");
  EXPECT_EQ(find("/dev/ttyUSB0"), "COM2");
  sysfs.add("ttyUSB0", "4");
  int entries = 0;
  for (const auto& e : ScanPortEntries()) entries += e.device == "/dev/ttyUSB0";
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(PortDevicePath(2), map.dir() + "/COM2");
}

}  // namespace
}  // namespace kolven
