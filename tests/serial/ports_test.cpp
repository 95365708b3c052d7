// The COM port list over a private port map.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "com_ports.h"
#include "fake_devices.h"
#include "port_map.h"
#include "pty_fixture.h"
#include "serial.h"

namespace kolven {
namespace {

using testing::FakeDevices;
using testing::PrivatePortMap;
using testing::Pty;

// Where entry COM<n> leads, or "" when there is none.
std::string Resolve(const PrivatePortMap& map, unsigned n) {
  std::error_code ec;
  auto c = std::filesystem::canonical(map.dir() + "/COM" + std::to_string(n), ec);
  return ec ? std::string() : c.string();
}

int EntryCount(const PrivatePortMap& map) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(map.dir())) n += IsPortEntryName(e.path().filename());
  return n;
}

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
  struct Case {
    const char* entry;
    int number;
  } numbers[] = {{"3", 3}, {"12: USB Serial Port ", 12}, {"none", 0}, {"", 0}, {"3x", 0}, {"-2", -2}};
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

TEST(ComPorts, OnlyExactComNamesAreEntries) {
  PrivatePortMap map;
  Pty a;
  for (const char* name : {"COM3", "COM3.old", "COM4.tmp.77.0", ".COM5.new.12", "COMx", "COM"})
    map.link(name, a.slavePath());
  std::vector<std::string> list;
  EXPECT_EQ(EnumComPorts(&list, false), 1);
  EXPECT_EQ(list, std::vector<std::string>{"3"});
  EXPECT_TRUE(PortDevicePath(5).empty());
}

TEST(PortMap, OnlyCountingGivesNoNumbers) {
  PrivatePortMap map;
  FakeDevices devices(map.sysfs());
  devices.plug("ttyUSB0", 1, "A1");
  EXPECT_EQ(EnumComPorts(nullptr, false), 0);
  EXPECT_EQ(EntryCount(map), 0) << "counting wrote a link";
  std::vector<std::string> list;
  EXPECT_EQ(EnumComPorts(&list, false), 1);
  EXPECT_EQ(EnumComPorts(nullptr, false), 1);
}

// Adapters with a serial number follow their by-id name to any socket;
// identical ones without keep their number by the socket they sit in.
TEST(PortMap, IdenticalAdaptersKeepTheirNumbersBySocket) {
  PrivatePortMap map;
  FakeDevices devices(map.sysfs());
  devices.plug("ttyUSB0", 1);
  devices.plug("ttyUSB1", 2);
  devices.plug("ttyUSB2", 3, "FT123");
  ScanPortEntries();
  ASSERT_EQ(Resolve(map, 1), devices.node("ttyUSB0"));
  ASSERT_EQ(Resolve(map, 2), devices.node("ttyUSB1"));
  ASSERT_EQ(Resolve(map, 3), devices.node("ttyUSB2"));

  // Everything unplugged and plugged back in another order.
  devices.unplug("ttyUSB0", 1);
  devices.unplug("ttyUSB1", 2);
  devices.unplug("ttyUSB2", 3);
  devices.plug("ttyUSB0", 2);
  devices.plug("ttyUSB1", 4, "FT123");
  devices.plug("ttyUSB2", 1);
  std::vector<std::string> list;
  EXPECT_EQ(EnumComPorts(&list, false), 3);
  EXPECT_EQ(list, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Resolve(map, 1), devices.node("ttyUSB2")) << "socket 1";
  EXPECT_EQ(Resolve(map, 2), devices.node("ttyUSB0")) << "socket 2";
  EXPECT_EQ(Resolve(map, 3), devices.node("ttyUSB1")) << "the adapter with a serial number, in another socket";
  EXPECT_EQ(EntryCount(map), 3);
}

// With all sixteen numbers taken, a new adapter takes the number whose device
// has been away longest; with all sixteen present it gets none and is named.
TEST(PortMap, WhenAllNumbersAreTakenTheLongestAbsentIsReused) {
  PrivatePortMap map;
  FakeDevices devices(map.sysfs());
  for (unsigned n = 1; n <= kComPortCount; ++n) {
    const std::string link = map.dir() + "/COM" + std::to_string(n);
    std::filesystem::create_symlink(map.sysfs() + "/gone" + std::to_string(n), link);
    // Last seen n hours ago for COM1..16, except COM7, seen 30 hours ago.
    const time_t hoursAgo = n == 7 ? 30 : static_cast<time_t>(n);
    struct timespec when[2] = {{::time(nullptr) - hoursAgo * 3600, 0}, {::time(nullptr) - hoursAgo * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), when, AT_SYMLINK_NOFOLLOW), 0);
  }
  devices.plug("ttyUSB0", 1, "NEW1");
  std::vector<std::string> list, unnumbered;
  EXPECT_EQ(EnumComPorts(&list, false, &unnumbered), 1);
  EXPECT_EQ(list, std::vector<std::string>{"7"});
  EXPECT_TRUE(unnumbered.empty());
  EXPECT_EQ(Resolve(map, 7), devices.node("ttyUSB0"));

  devices.plug("ttyUSB1", 2, "NEW2");  // next longest absent: COM16 (16 hours)
  EXPECT_EQ(EnumComPorts(&list, false, &unnumbered), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"7", "16"}));

  // Every number leads to a present device: the next adapter is told about.
  for (unsigned n = 1; n <= kComPortCount; ++n)
    if (n != 7 && n != 16) std::ofstream(map.sysfs() + "/gone" + std::to_string(n)) << "";
  devices.plug("ttyUSB2", 3, "NEW3");
  EXPECT_EQ(EnumComPorts(&list, false, &unnumbered), 16);
  ASSERT_EQ(unnumbered.size(), 1u);
  EXPECT_NE(unnumbered[0].find("ttyUSB2"), std::string::npos) << unnumbered[0];
  EXPECT_EQ(EntryCount(map), 16);
}

}  // namespace
}  // namespace kolven
