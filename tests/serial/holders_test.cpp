// A port held by another program is busy, however that program holds it, and
// a failed open leaves the other program's line as it was. The tests run as
// root in CI, where TIOCEXCL alone lets a second open through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "pty_fixture.h"
#include "serial.h"
#include "serial_holders.h"
#include "serial_internal.h"

namespace kolven {
namespace {

using test::PollUntil;
using testing::PrivatePortMap;
using testing::Pty;

// Another program on the device: a child process that opens it, sets it up
// with `prepare` and says so through a pipe; once the device's bytes are
// queued for it, it says so again, then waits for word to read them.
class OtherHolder {
 public:
  // `notMine` is a descriptor the child must not keep (the line's other end).
  template <class Prepare>
  OtherHolder(const std::string& device, int notMine, Prepare prepare) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      ::close(notMine);
      int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
      termios t{};
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(fd, TCSANOW, &t);
      prepare(fd);
      char c = 'o';
      [[maybe_unused]] ssize_t o = ::write(ready[1], &c, 1);
      // Wait until the device's bytes are queued for us, then report.
      int queued = 0;
      while (::ioctl(fd, FIONREAD, &queued) == 0 && queued < 4) ::usleep(1000);
      c = 'r';
      [[maybe_unused]] ssize_t w = ::write(ready[1], &c, 1);
      [[maybe_unused]] ssize_t r = ::read(go[0], &c, 1);
      char got[4] = {};
      ::ioctl(fd, FIONREAD, &queued);
      bool kept = queued == 4 && ::read(fd, got, 4) == 4 && std::string(got, 4) == "keep";
      ::_exit(kept ? 0 : 3);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ready_ = ready[0];
    go_ = go[1];
    char c;
    opened_ = ::read(ready_, &c, 1) == 1;
  }
  ~OtherHolder() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(ready_);
    ::close(go_);
  }
  // Blocks until the holder has the device's bytes queued.
  bool opened() const { return opened_; }
  bool waitReady() {
    char c;
    return ::read(ready_, &c, 1) == 1;
  }
  // Lets the holder read; true when it got exactly the bytes the device sent.
  bool keptItsData() {
    char c = 'g';
    if (::write(go_, &c, 1) != 1) return false;
    int status = 0;
    waited_ = ::waitpid(pid_, &status, 0) == pid_;
    return waited_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1, go_ = -1;
  bool waited_ = false;
  bool opened_ = false;
};

class HolderTest : public ::testing::Test {
 protected:
  void SetUp() override { map.link("COM1", pty.slavePath()); }
  void TearDown() override { ComClose(1); }
  PrivatePortMap map;
  Pty pty;
};

TEST_F(HolderTest, APortHeldByAnotherProgramIsBusyAndItsDataStays) {
  struct Case {
    const char* holder;
    void (*prepare)(int fd);
    const char* reason;
  } cases[] = {
      {"plain open, no lock", [](int) {}, "open in"},
      {"TIOCEXCL only", [](int fd) { ::ioctl(fd, TIOCEXCL); }, "exclusively"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder);
    OtherHolder other(pty.slavePath(), pty.fd(), c.prepare);
    ASSERT_TRUE(other.opened());
    pty.send("keep");
    ASSERT_TRUE(other.waitReady());
    EXPECT_FALSE(ComOpen(1, 12, 0));
    EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
    EXPECT_NE(ComLastError().find(c.reason), std::string::npos) << ComLastError();
    EXPECT_TRUE(other.keptItsData()) << "the failed open took or flushed the holder's bytes";
  }
  ASSERT_TRUE(ComOpen(1, 12, 0)) << "free again once the holder is gone: " << ComLastError();
}

// The holder's exclusive flag must survive our failed open and close.
TEST_F(HolderTest, AFailedOpenLeavesTheHoldersExclusiveFlag) {
  OtherHolder other(pty.slavePath(), pty.fd(), [](int fd) { ::ioctl(fd, TIOCEXCL); });
  ASSERT_TRUE(other.opened());
  pty.send("keep");
  ASSERT_TRUE(other.waitReady());
  EXPECT_FALSE(ComOpen(1, 12, 0));
  ComClose(1);
  int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // root passes TIOCEXCL
  ASSERT_GE(fd, 0);
  int exclusive = 0;
  EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  ::close(fd);
  EXPECT_TRUE(other.keptItsData());
}

// A process that holds only a UUCP lock file (as many serial programs do).
TEST_F(HolderTest, ALiveLockFileMakesThePortBusyAStaleOneDoesNot) {
  const std::string lockFile = map.locks() + "/" + serial_detail::LockFileName(pty.slavePath());
  pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::pause();
    ::_exit(0);
  }
  std::ofstream(lockFile) << std::string(6, ' ') << sleeper << "\n";
  EXPECT_FALSE(ComOpen(1, 12, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  EXPECT_NE(ComLastError().find("lock file"), std::string::npos) << ComLastError();

  // Killed but not reaped (a zombie, as under an init that does not reap):
  // it holds nothing any more.
  ::kill(sleeper, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(sleeper), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(ComOpen(1, 12, 0)) << "a lock of a dead process is stale: " << ComLastError();
  ComClose(1);
  ::waitpid(sleeper, nullptr, 0);
  ASSERT_TRUE(ComOpen(1, 12, 0)) << ComLastError();
  EXPECT_EQ(serial_detail::ReadLockPid(lockFile), ::getpid()) << "the open takes the lock";
  ComClose(1);
  EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the close gives the lock back";
}

TEST_F(HolderTest, OurLockKeepsOtherProcessesOutAndAForkedCopyDoesNotDropIt) {
  ASSERT_TRUE(ComOpen(1, 12, 0));
  const std::string lockFile = map.locks() + "/" + serial_detail::LockFileName(pty.slavePath());
  ASSERT_EQ(serial_detail::ReadLockPid(lockFile), ::getpid());
  pid_t child = ::fork();
  if (child == 0) {
    ComClose(1);  // the child's copy of the table: must not remove the parent's lock
    ::_exit(0);
  }
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(serial_detail::ReadLockPid(lockFile), ::getpid());
}

TEST(UucpLock, NamesAndPidFormats) {
  EXPECT_EQ(serial_detail::LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(serial_detail::LockFileName("/dev/pts/3"), "LCK..pts_3");
  testing::TempDir dir;
  const std::string ascii = dir.path() + "/a", binary = dir.path() + "/b", junk = dir.path() + "/c";
  std::ofstream(ascii) << "      4321\n";
  const std::int32_t pid = 987;
  std::ofstream(binary, std::ios::binary).write(reinterpret_cast<const char*>(&pid), sizeof pid);
  std::ofstream(junk) << "not a pid\n";
  EXPECT_EQ(serial_detail::ReadLockPid(ascii), 4321);
  EXPECT_EQ(serial_detail::ReadLockPid(binary), 987);
  EXPECT_EQ(serial_detail::ReadLockPid(junk), 0);
  EXPECT_EQ(serial_detail::ReadLockPid(dir.path() + "/missing"), 0);
}

// Debian's serial terminal program holding the port.
TEST_F(HolderTest, ASerialTerminalProgramHoldsThePort) {
  if (::access("/usr/bin/picocom", X_OK) != 0) GTEST_SKIP() << "picocom is not installed (scripts/setup.sh)";
  int out[2], in[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(in), 0);
  const std::string device = pty.slavePath();
  pid_t picocom = ::fork();
  if (picocom == 0) {
    ::setsid();  // picocom signals its own process group when it quits
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execl("/usr/bin/picocom", "picocom", "-q", "-b", "9600", device.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // picocom has the port once a lock attempt of ours fails (or, for a user
  // other than root, once its exclusive mode keeps us out).
  const bool held = PollUntil(
      [&] {
        int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno == EBUSY;
        bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return locked;
      },
      std::chrono::seconds(10));
  if (!held) {
    std::string said;
    char buf[256];
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    int status = 0;
    const bool ended = ::waitpid(picocom, &status, WNOHANG) == picocom;
    if (!ended) {
      ::kill(picocom, SIGKILL);
      ::waitpid(picocom, nullptr, 0);
    }
    ::close(in[1]);
    ::close(out[0]);
    FAIL() << "picocom never held " << device << (ended ? " (it ended)" : " (still running)") << "; it said: " << said;
  }
  EXPECT_FALSE(ComOpen(1, 12, 0));
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  EXPECT_NE(ComLastError().find("picocom"), std::string::npos) << ComLastError();
  pty.send("keep\r");
  std::string seen;
  PollUntil(
      [&] {
        pollfd p{out[0], POLLIN, 0};
        char buf[64];
        if (::poll(&p, 1, 10) > 0) {
          ssize_t n = ::read(out[0], buf, sizeof buf);
          if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
        }
        return seen.find("keep") != std::string::npos;
      },
      std::chrono::seconds(10));
  EXPECT_NE(seen.find("keep"), std::string::npos) << "picocom did not get the device's bytes: " << seen;
  ::kill(picocom, SIGTERM);
  ::waitpid(picocom, nullptr, 0);
  ::close(in[1]);
  ::close(out[0]);
}

}  // namespace
}  // namespace kolven
