// The port list on Windows: the system's serial-port registry (Wine lists
// the ports entered in its Ports key before its server started) and the
// network entries of ports.ini, sorted by number; a ports.ini that is not
// what it should be gives no entry instead of a wrong one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "com_ports.h"
#include "port_map.h"
#include "wine_world.h"

namespace kolven {
namespace {

std::vector<std::string> ListedPorts() {
  std::vector<std::string> list;
  EnumComPorts(&list, true);
  return list;
}

bool Listed(const std::vector<std::string>& list, unsigned port) {
  return ComPortIndexFor(list, static_cast<int>(port)) >= 0;
}

TEST(WinPortList, ListsTheSystemsPortsAndTheNetworkEntriesByNumber) {
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  const auto list = ListedPorts();
  EXPECT_TRUE(Listed(list, world.simPort));
  EXPECT_TRUE(Listed(list, world.highPort));
  EXPECT_TRUE(Listed(list, world.networkPort));
  EXPECT_FALSE(Listed(list, world.missingPort));
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return ComPortNumberOf(a) < ComPortNumberOf(b);
  }));
  const int network = ComPortIndexFor(list, static_cast<int>(world.networkPort));
  ASSERT_GE(network, 0);
  EXPECT_EQ(list[static_cast<std::size_t>(network)], std::to_string(world.networkPort) + ": RFC 2217 serial server ");

  EXPECT_EQ(PortServer(world.simPort), "");
  EXPECT_EQ(PortServer(world.networkPort).rfind("rfc2217://127.0.0.1:", 0), 0u);
  EXPECT_EQ(PortDevicePath(world.highPort), "\\\\.\\COM" + std::to_string(world.highPort));
  EXPECT_EQ(PortDevicePath(0), "");
  EXPECT_EQ(PortDevicePath(kComPortCount + 1), "");
}

// A ports.ini written by hand: every entry of a valid number that names a
// server is listed (whether it answers, or is written well, is the open's to
// say, as on Linux); anything else is no entry.
TEST(WinPortList, EntriesNamingAServerAreListedAndNothingElse) {
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kolven-port-list-test";
  std::filesystem::create_directories(dir);
  {
    std::ofstream ini(dir / "ports.ini", std::ios::binary);
    ini << "[Ports]\r\nCOM21=rfc2217://127.0.0.1:7000\r\nCOM22=/dev/ttyS0\r\nCOM23=rfc2217://\r\n"
           "COM0=rfc2217://127.0.0.1:7001\r\nCOM999=rfc2217://127.0.0.1:7002\r\nnoise\r\n"
        << std::string(5000, 'x') << "\r\nCOM24 = rfc2217://[::1]:7003\r\n";
  }
  const char* before = std::getenv("KOLVEN_PORTS_DIR");
  const std::string saved = before != nullptr ? before : "";
  ASSERT_EQ(::_putenv_s("KOLVEN_PORTS_DIR", dir.string().c_str()), 0);
  const auto list = ListedPorts();
  ::_putenv_s("KOLVEN_PORTS_DIR", saved.c_str());
  std::filesystem::remove_all(dir);

  EXPECT_TRUE(Listed(list, 21));
  EXPECT_FALSE(Listed(list, 22));
  EXPECT_TRUE(Listed(list, 23));
  EXPECT_FALSE(Listed(list, 0));
  EXPECT_TRUE(Listed(list, 24));             // blanks around '=', as in every settings file
  EXPECT_TRUE(Listed(list, world.simPort));  // the system's ports are listed all the same
}

}  // namespace
}  // namespace kolven
