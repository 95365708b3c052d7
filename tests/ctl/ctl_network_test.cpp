// The real KolvenCtl program against the emulated recorder behind a real
// RFC 2217 server (ser2net on loopback), reached through a port entry that
// names the server: the whole program list, the port report, and a busy or
// absent server in the port's own words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "com_port_io.h"
#include "ctl_child.h"
#include "kolven_contract.h"
#include "recorder.h"
#include "support/recorder_unit.h"
#include "support/ser2net_server.h"

namespace kolven::ctl::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class CtlNetwork : public ::testing::Test {
 protected:
  static constexpr unsigned kUnitPort = 1;  // the emulator's pty, served by ser2net
  static constexpr unsigned kPort = 5;      // the entry naming the server

  void SetUp() override {
    if (!kolven::test::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh)";
    char dir[] = "/tmp/kolven-ctl-net-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    const std::string ports = dir_ + "/ports", unitPorts = dir_ + "/unit";
    for (const auto& d : {ports, unitPorts, dir_ + "/no-sysfs"}) fs::create_directories(d);
    unit_ = kolven::test::StartRecorder(kUnitPort, unitPorts);
    server_ = std::make_unique<kolven::test::Ser2net>(unitPorts + "/COM1", kolven::test::Ser2net::CharDelay::Off);
    ASSERT_TRUE(server_->running());
    fs::create_symlink(server_->address(), ports + "/COM5");
    setenv("KOLVEN_PORTS_DIR", ports.c_str(), 1);
    setenv("KOLVEN_SYSFS_TTY", (dir_ + "/no-sysfs").c_str(), 1);
    env_ = ChildEnvironment({"KOLVEN_PORTS_DIR=" + ports, "KOLVEN_SYSFS_TTY=" + dir_ + "/no-sysfs"});
  }
  void TearDown() override {
    server_.reset();
    unit_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  ChildResult Ctl(const std::vector<std::string>& args) { return RunCtl(args, env_); }

  std::string dir_;
  std::vector<std::string> env_;
  std::unique_ptr<sim::Recorder> unit_;
  std::unique_ptr<kolven::test::Ser2net> server_;
};

TEST_F(CtlNetwork, ListThroughTheServerGivesTheWholeListAtTheRightRates) {
  const ChildResult r = Ctl({"--port", "5", "list", "--format", "csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::size_t records = 0;
  for (char c : r.out) records += c == '\n';
  EXPECT_EQ(records, 1u + 64u + 4u) << r.out;  // the header, 64 programs, 4 sequences
  EXPECT_NE(r.out.find("program,1,yes,1,\"00:01:15\",\"01:  1: 00:01:15 \"\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sequence,4,yes,12,\"00-00-30\",\"S4: 12: 00-00-30\"\n"), std::string::npos) << r.out;

  // "E" was heard at 9600 bit/s, the list requests and "Q" at 57600.
  std::size_t requests = 0;
  for (const auto& e : unit_->transcript().Entries()) {
    if (e.kind == sim::TranscriptEntry::Kind::Ignored) ADD_FAILURE() << "garbled: " << e.Format();
    if (e.kind != sim::TranscriptEntry::Kind::Command) continue;
    EXPECT_EQ(e.rate, e.text == "E" ? sim::kIdleRate : sim::kSessionRate) << e.Format();
    requests += e.text[0] == 'L';
  }
  EXPECT_EQ(requests, 64u + 4u);
  EXPECT_TRUE(unit_->transcript().WaitForCommand("Q", 5s));
  EXPECT_TRUE(unit_->WaitForRemote(false, 5s));
}

TEST_F(CtlNetwork, PortsNamesTheServerAndABusyOrAbsentServerIsStatusThree) {
  ChildResult r = Ctl({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "COM5  " + server_->address() + "  RFC 2217 serial server  free\n");

  ComPortIo holder;  // another client holds the server's one place
  ASSERT_TRUE(holder.Open(kPort, kRateIdle, 0)) << holder.LastError();
  r = Ctl({"--port", "5", "list"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "KolvenCtl: COM5 is in use by another program (" + server_->address() + ": Port already in use).\n");
  EXPECT_EQ(r.out, "");
  holder.Close(kPort);

  server_->Kill();
  r = Ctl({"--port", "5", "version"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "KolvenCtl: COM5 is not found (" + server_->address() +
                       ": Connection refused). Check the device's connection and choose the port again.\n");
}

}  // namespace
}  // namespace kolven::ctl::test
