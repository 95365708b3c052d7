// The window directory across two real processes: this test finds, reads,
// moves and closes the window of the test program link_window_child.
#include "window_directory.h"

#include "deadline_io.h"
#include "local_socket.h"
#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace kolven {
namespace {

class WindowProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qputenv("KOLVEN_WINDOWS_DIR", dir_.filePath("windows").toLocal8Bit());
  }
  void TearDown() override {
    for (QProcess* child : children_) {
      if (child->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(child->processId()), SIGCONT);
        child->kill();
        child->waitForFinished(5000);
      }
      delete child;
    }
    qunsetenv("KOLVEN_WINDOWS_DIR");
  }
  // Starts a window program; returns its socket path once published.
  QString StartWindow(const QString& className, const QString& caption, QProcess** started = nullptr) {
    auto* child = new QProcess;
    children_.push_back(child);
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(WINDOW_CHILD, {className, caption});
    if (started != nullptr) *started = child;
    if (!child->waitForStarted(10000)) return {};
    while (!child->canReadLine()) {
      if (!child->waitForReadyRead(20000)) return {};
    }
    const QString line = QString::fromUtf8(child->readLine()).trimmed();
    return line.startsWith("PUBLISHED ") ? line.mid(10) : QString();
  }
  QTemporaryDir dir_;
  std::vector<QProcess*> children_;
};

TEST_F(WindowProcessTest, FindReadMoveAndCloseAnotherProcessWindow) {
  QProcess* child = nullptr;
  ASSERT_FALSE(StartWindow("TDedEzaForm", "KOLVEN Slave2", &child).isEmpty());
  ASSERT_FALSE(StartWindow("TDedEzaForm", "KOLVEN Slave1").isEmpty());

  const auto ref = FindWindow("TDedEzaForm", "KOLVEN Slave2");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->pid, child->processId());
  EXPECT_EQ(GetWindowRect(*ref), QRect(115, 410, 772, 75));

  // Stack it under a master at top 100, height 179, keeping its own height.
  const int h = GetWindowRect(*ref)->height();
  ASSERT_TRUE(MoveWindow(*ref, QRect(40, 100 + 179 + 1 * h, 800, h), true));
  EXPECT_EQ(GetWindowRect(*ref), QRect(40, 354, 800, 75));

  ASSERT_TRUE(PostCloseMessage(*ref));
  ASSERT_TRUE(child->waitForFinished(20000));
  EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child->exitCode(), 0);
  EXPECT_FALSE(FindWindow("TDedEzaForm", "KOLVEN Slave2").has_value());
  // The other window is untouched and still found by class alone.
  const auto other = FindWindow("TDedEzaForm", QString());
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->caption, "KOLVEN Slave1");
}

TEST_F(WindowProcessTest, WindowOfAKilledProcessIsNotFoundAndItsEntryRemoved) {
  QProcess* child = nullptr;
  const QString socket = StartWindow("TDedEzaForm", "KOLVEN Slave4", &child);
  ASSERT_FALSE(socket.isEmpty());
  ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
  ASSERT_TRUE(child->waitForFinished(10000));
  ASSERT_TRUE(QFileInfo::exists(socket));  // a crash leaves the socket file
  EXPECT_FALSE(FindWindow("TDedEzaForm", "KOLVEN Slave4").has_value());
  EXPECT_FALSE(QFileInfo::exists(socket));
}

TEST_F(WindowProcessTest, StoppedProcessDoesNotHangTheCaller) {
  QProcess* child = nullptr;
  ASSERT_FALSE(StartWindow("TDedEzaForm", "KOLVEN Slave6", &child).isEmpty());
  const auto ref = FindWindow("TDedEzaForm", "KOLVEN Slave6");
  ASSERT_TRUE(ref.has_value());
  const pid_t pid = static_cast<pid_t>(child->processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  EXPECT_FALSE(GetWindowRect(*ref).has_value());
  EXPECT_FALSE(MoveWindow(*ref, QRect(0, 0, 10, 10), false));
  EXPECT_FALSE(FindWindow("TDedEzaForm", "KOLVEN Slave6").has_value());
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  // Alive again: its entry was kept and it answers.
  EXPECT_TRUE(test::WaitUntil([&] { return GetWindowRect(*ref).has_value(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(FindWindow("TDedEzaForm", "KOLVEN Slave6").has_value());
}

TEST_F(WindowProcessTest, GarbageFromAnotherClientDoesNotDisturbThePublisher) {
  QProcess* child = nullptr;
  const QString socket = StartWindow("TDedEzaForm", "KOLVEN Slave7", &child);
  ASSERT_FALSE(socket.isEmpty());
  for (const std::string& junk :
       {std::string("CLOSE please\n"), std::string(70000, '\x01'), std::string("MOVE 0 0 0 0 0 0\n")}) {
    const auto deadline = local::Clock::now() + std::chrono::seconds(2);
    const int fd = local::Connect(socket.toStdString(), deadline);
    ASSERT_GE(fd, 0);
    deadline_io::SendAll(fd, junk, deadline);
    EXPECT_FALSE(local::ReadLine(fd, 64, deadline).has_value());
    ::close(fd);
  }
  const auto ref = FindWindow("TDedEzaForm", "KOLVEN Slave7");
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(GetWindowRect(*ref), QRect(115, 410, 772, 75));
  EXPECT_EQ(child->state(), QProcess::Running);
}

// A window whose program is busy (here: stopped) for longer than any call
// waits gets its close request all the same: posted at once, delivered when
// its event loop runs again. From the moment it was asked to close it is
// not found any more, so a window started again under the same caption is
// the one found.
TEST_F(WindowProcessTest, CloseRequestToABusyWindowIsDeliveredAfterwards) {
  QProcess* busy = nullptr;
  ASSERT_FALSE(StartWindow("TDedEzaForm", "KOLVEN Slave1", &busy).isEmpty());
  const auto ref = FindWindow("TDedEzaForm", "KOLVEN Slave1");
  ASSERT_TRUE(ref.has_value());
  const pid_t pid = static_cast<pid_t>(busy->processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  EXPECT_TRUE(PostCloseMessage(*ref));
  EXPECT_FALSE(FindWindow("TDedEzaForm", "KOLVEN Slave1").has_value());

  QProcess* again = nullptr;
  ASSERT_FALSE(StartWindow("TDedEzaForm", "KOLVEN Slave1", &again).isEmpty());
  const auto found = FindWindow("TDedEzaForm", "KOLVEN Slave1");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->pid, again->processId());

  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  EXPECT_TRUE(busy->waitForFinished(20000)) << "the posted close was lost";
  EXPECT_EQ(busy->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(again->state(), QProcess::Running);
}

}  // namespace
}  // namespace kolven
