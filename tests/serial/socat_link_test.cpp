// A recorder on another machine, reached through a network serial server:
// the README's socat recipe, both ends on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_fixture.h"
#include "serial.h"
#include "support/ser2net_server.h"

namespace kolven {
namespace {

using test::PollUntil;
using testing::PrivatePortMap;
using testing::Pty;

// A program run for the length of a test, in a session of its own.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Child() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Whether something listens on loopback TCP `port` (without connecting: a
// connection would take the server's one client place).
bool Listening(const std::string& port) {
  char needle[32];
  std::snprintf(needle, sizeof needle, "0100007F:%04X 00000000:0000 0A", std::stoi(port));
  FILE* f = ::fopen("/proc/net/tcp", "r");
  if (!f) return false;
  bool found = false;
  char line[512];
  while (!found && ::fgets(line, sizeof line, f)) found = std::strstr(line, needle) != nullptr;
  ::fclose(f);
  return found;
}

TEST(NetworkPort, ASocatLinkReachesARecorderOnAnotherMachine) {
  if (::access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "socat is not installed (scripts/setup.sh)";
  PrivatePortMap map;
  Pty recorder;  // the recorder's serial port on the other machine
  const std::string port = std::to_string(test::FreeLoopbackPort());
  // The other machine: its serial port served on TCP.
  Child server({"/usr/bin/socat", "TCP-LISTEN:" + port + ",bind=127.0.0.1,reuseaddr",
                "FILE:" + recorder.slavePath() + ",rawer"});
  ASSERT_TRUE(PollUntil([&] { return Listening(port); }, std::chrono::seconds(10))) << "socat does not listen";
  // This machine: a pty published as COM7 that carries the line over TCP.
  const std::string link = map.dir() + "/COM7";
  Child client({"/usr/bin/socat", "PTY,link=" + link + ",rawer", "TCP:127.0.0.1:" + port});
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
