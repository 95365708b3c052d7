// KolvenCtl.exe as a user runs it, in a process of its own, against the
// emulator: through a COM port, a COM port above 16 and an RFC 2217 server.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <thread>

#include "wine_world.h"

namespace kolven {
namespace {

// Starts the command-line program as a child process and judges it by its exit status and by what
// it writes to standard output and standard error. RunCtl creates the process, lets one Drain
// thread per pipe collect the text, and joins both before it returns the Outcome. CtlReach repeats
// the same three commands over three kinds of port, and the CtlWin32 tests cover the port listing
// and the refusals. The port numbers come from test::World(), so tests assert that it is ok before
// they use one.
struct Outcome {
  DWORD status = 0;
  std::string out, err;
};

// Reads a pipe to its end on a thread of its own.
std::thread Drain(HANDLE pipe, std::string& into) {
  // The thread writes through a reference, so the string must outlive it. The loop ends when the
  // last write handle of the pipe is closed and ReadFile fails.
  return std::thread([pipe, &into] {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
    ::CloseHandle(pipe);
  });
}

// Runs KolvenCtl.exe with `args`; its exit status and output. A run that
// has not ended within 60 s is a fault: it is ended and the test fails.
Outcome RunCtl(const std::string& args) {
  // This makes all four pipe ends inheritable; the read ends are then taken out again, so the
  // child receives only the ends it writes to.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  EXPECT_TRUE(::CreatePipe(&outRead, &outWrite, &inherit, 0));
  EXPECT_TRUE(::CreatePipe(&errRead, &errWrite, &inherit, 0));
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = INVALID_HANDLE_VALUE;
  start.hStdOutput = outWrite;
  start.hStdError = errWrite;
  // The quotes keep a program path with blanks in one piece. CreateProcessA takes a non-const
  // buffer, hence a string of its own.
  std::string line = "\"" KOLVEN_CTL_EXE "\" " + args;
  PROCESS_INFORMATION process{};
  Outcome o;
  const bool started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &start, &process);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  // Both write ends are closed here by now; if one stayed open, ReadFile would never see the end
  // and the joins would hang. The reading starts before the wait because a child that fills a pipe
  // blocks until someone empties it.
  std::thread out = Drain(outRead, o.out);
  std::thread err = Drain(errRead, o.err);
  EXPECT_TRUE(started) << line;
  if (started) {
    // Ending a stuck child also closes its pipe ends, which lets the drains finish.
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << line << " did not end";
      ::TerminateProcess(process.hProcess, 99);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::GetExitCodeProcess(process.hProcess, &o.status);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  // Only after both joins are o.out and o.err complete and no longer written to.
  out.join();
  err.join();
  return o;
}

class CtlReach : public ::testing::TestWithParam<unsigned test::WineWorld::*> {
 protected:
  void SetUp() override { ASSERT_TRUE(test::World().ok()); }
  // The parameter is a pointer to a member, so the port number is looked up when the test runs,
  // not when the suite is registered.
  std::string Port() const { return std::to_string(test::World().*GetParam()); }
};

TEST_P(CtlReach, VersionListAndKeysAnswer) {
  const Outcome version = RunCtl("--port " + Port() + " version");
  EXPECT_EQ(version.status, 0u) << version.err;
  // regex_match must cover the whole output: one line such as "1.23" and a bare line feed, with no
  // carriage return.
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(\d\.\d\d\n)"))) << version.out;

  const Outcome list = RunCtl("--port " + Port() + " list --format csv");
  EXPECT_EQ(list.status, 0u) << list.err;
  EXPECT_EQ(list.out.rfind("kind,number,recorded,plays,length,text\n", 0), 0u) << list.out;
  // The leading line feed ties the match to the start of a row.
  EXPECT_NE(list.out.find("\nprogram,64,"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\nsequence,4,"), std::string::npos) << list.out;

  const Outcome keys = RunCtl("--port " + Port() + " key menu");
  EXPECT_EQ(keys.status, 0u) << keys.err;
  EXPECT_EQ(std::count(keys.out.begin(), keys.out.end(), '\n'), 2) << keys.out;
}

INSTANTIATE_TEST_SUITE_P(Win32, CtlReach,
                         ::testing::Values(&test::WineWorld::simPort, &test::WineWorld::highPort,
                                           &test::WineWorld::networkPort),
                         [](const auto& named) {
                           // Names must be unique within the suite. Any parameter other than the
                           // first two gets the last name, so a fourth port needs a branch of its
                           // own.
                           return named.param == &test::WineWorld::simPort    ? std::string("ComPort")
                                  : named.param == &test::WineWorld::highPort ? std::string("ComPortAbove16")
                                                                              : std::string("Rfc2217Server");
                         });

TEST(CtlWin32, PortsListsEveryPortAndAMissingPortIsExplained) {
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  const Outcome ports = RunCtl("ports");
  EXPECT_EQ(ports.status, 0u) << ports.err;
  // The pattern is tied to both ends of a line, and the two blanks after the number keep COM2 from
  // matching COM21.
  for (unsigned n : {world.simPort, world.highPort, world.networkPort})
    EXPECT_TRUE(std::regex_search(ports.out, std::regex("(^|\n)COM" + std::to_string(n) + "  .*  free\n")))
        << ports.out;

  const Outcome missing = RunCtl("--port " + std::to_string(world.missingPort) + " version");
  // Status 3 reports a port that is not there, while 2 below reports arguments that are refused.
  EXPECT_EQ(missing.status, 3u);
  EXPECT_NE(missing.err.find("COM" + std::to_string(world.missingPort) + " is not found"), std::string::npos)
      << missing.err;

  const Outcome bad = RunCtl("--port 256 version");
  EXPECT_EQ(bad.status, 2u);
  EXPECT_NE(bad.err.find("from 1 to 255"), std::string::npos) << bad.err;

  const Outcome versionLine = RunCtl("--version");
  EXPECT_EQ(versionLine.status, 0u);
  EXPECT_EQ(versionLine.out.rfind("KolvenCtl ", 0), 0u) << versionLine.out;
}

TEST(CtlWin32, WatchWithoutAConsoleSaysSo) {
  const test::WineWorld world = test::World();
  ASSERT_TRUE(world.ok());
  // RunCtl gives the child pipes for its output, so watch finds no terminal even though the port
  // exists.
  const Outcome watch = RunCtl("--port " + std::to_string(world.simPort) + " watch");
  EXPECT_EQ(watch.status, 2u);
  EXPECT_NE(watch.err.find("watch needs a terminal"), std::string::npos) << watch.err;
}

}  // namespace
}  // namespace kolven
