// A recorder on another machine, reached through a network serial server:
// the README's socat recipe, both ends on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pty_fixture.h"
#include "serial.h"
#include "support/child_process.h"
#include "support/ser2net_server.h"

namespace kolven {
namespace {

using test::ChildProcess;
using test::PollUntil;
using testing::PrivatePortMap;
using testing::Pty;

TEST(SocatLink, ASocatLinkReachesARecorderOnAnotherMachine) {
  if (::access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed (scripts/setup.sh)";
  PrivatePortMap map;
  Pty recorder;  // the recorder's serial port on the other machine
  const int tcpPort = test::FreeLoopbackPort();
  const std::string port = std::to_string(tcpPort);
  // The other machine: its serial port served on TCP.
  std::string error;
  ChildProcess server;
  ASSERT_TRUE(server.Start(
      "/usr/bin/socat", {"TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr", "FILE:" + recorder.slavePath() + ",rawer"},
      {}, nullptr, nullptr, &error))
      << error;
  ASSERT_TRUE(PollUntil([&] { return test::ListeningOnLoopback(tcpPort); }, std::chrono::seconds(10)))
      << "socat does not listen";
  // This machine: a pty published as COM7 that carries the line over TCP.
  const std::string link = map.dir() + "/COM7";
  ChildProcess client;
  ASSERT_TRUE(client.Start("/usr/bin/socat", {"PTY,link=" + link + ",rawer", "TCP:127.0.0.1:" + port}, {}, nullptr,
                           nullptr, &error))
      << error;
  ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(link); }, std::chrono::seconds(10)));

  ASSERT_TRUE(ComOpen(7, 12, 0)) << ComLastError();
  ASSERT_NE(ComWrite(7, "E\r"), 0);
  EXPECT_EQ(recorder.receive(2, std::chrono::seconds(10)), "E\r");
  recorder.send(":800000\r");
  std::string got;
  PollUntil(
      [&] {
        while (ComRxCount(7) > 0) {
          int c = ComReadByte(7);
          if (c >= 0) got.push_back(static_cast<char>(c));
        }
        return got.size() >= 8;
      },
      std::chrono::seconds(10));
  EXPECT_EQ(got, ":800000\r");
  ComClose(7);
}

}  // namespace
}  // namespace kolven
