// The KolvenSim program as a person runs it: a real process.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_port.h"

// Runs the simulator as a real child process and checks its exit codes, its printed text, the
// links it publishes and its end at SIGTERM. Each test gets a fresh temporary directory for the
// captured output. Spawn stores the child's pid, Wait reaps the child and clears the pid, and
// TearDown kills a child that was never waited for. Output is complete only after Wait.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using kolven::sim::test::HostPort;
namespace fs = std::filesystem;

class KolvenSimProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char dir[] = "/tmp/kolven-simproc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    // A failed ASSERT can leave the child running; it is killed and reaped before its directory
    // goes.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }
  // Starts KolvenSim with `args`, its output going to a file.
  void Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), KOLVEN_SIM_EXE);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until posix_spawn
    // returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = dir_ + "/out.txt";
    // Truncating keeps text from an earlier Spawn in the same test from satisfying a later check.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ASSERT_EQ(posix_spawn(&pid_, KOLVEN_SIM_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // A reaped pid may be reused by the system, so TearDown must not signal it.
    pid_ = -1;
    // Death by a signal gives -1, which no exit code (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() const {
    std::ifstream in(dir_ + "/out.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits, with a bound, until `path` exists (or is gone, for `present` false).
  static bool WaitForPath(const std::string& path, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      // Tests the link itself, not its target; with ec a missing path counts as absent instead of
      // throwing.
      if (fs::is_symlink(path, ec) == present) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::string dir_;
  pid_t pid_ = -1;
};

TEST_F(KolvenSimProcess, HelpExplainsAndBadOptionsFail) {
  Spawn({"--help"});
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(Output().find("--units"), std::string::npos);
  EXPECT_NE(Output().find("picocom"), std::string::npos);
  Spawn({"--port", "99"});
  EXPECT_EQ(Wait(), 2);
  EXPECT_NE(Output().find("--port"), std::string::npos);
}

TEST_F(KolvenSimProcess, PublishesUnitsAnswersAndCleansUpAtSigterm) {
  Spawn({"--ports-dir", dir_, "--port", "2", "--units", "3", "--dmx", "off"});
  for (const char* name : {"/COM2", "/COM3", "/COM4"}) ASSERT_TRUE(WaitForPath(dir_ + name, true)) << name;
  HostPort host;
  ASSERT_TRUE(host.Open(dir_ + "/COM4", B9600));
  // The unit samples the rate every few ms; repeat the poll until it answers.
  std::optional<std::string> reply;
  for (int i = 0; i < 50 && !reply; ++i) {
    host.Write("?\r");
    reply = host.ReadLine(100ms);
  }
  EXPECT_EQ(reply, ":000000");
  host.Close();
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  // Zero means the program handled SIGTERM and exited normally; being killed by it would give -1.
  EXPECT_EQ(Wait(), 0);
  for (const char* name : {"/COM2", "/COM3", "/COM4"}) EXPECT_FALSE(fs::is_symlink(dir_ + name)) << name;
  const std::string out = Output();
  EXPECT_NE(out.find("COM2 (master)"), std::string::npos) << out;
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
}

}  // namespace
