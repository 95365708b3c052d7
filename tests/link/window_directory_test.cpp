// The window directory within one process: the client calls run on a
// thread of their own while the GUI thread serves the published window.
#include "window_directory.h"

#include "deadline_io.h"
#include "local_socket.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolven {
namespace {

using test::OffThread;

class WindowDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.filePath("windows");
    qputenv("KOLVEN_WINDOWS_DIR", folder_.toLocal8Bit());
    window_.setWindowTitle("KOLVEN Slave3");
    window_.setGeometry(115, 410, 772, 75);
    window_.show();
  }
  void TearDown() override { qunsetenv("KOLVEN_WINDOWS_DIR"); }

  // Sends raw bytes to the published socket; true when any answer came back.
  bool RawRequest(const QByteArray& bytes) {
    return OffThread([&] {
      const auto deadline = local::Clock::now() + std::chrono::seconds(2);
      const int fd = local::Connect(publisher_->SocketPath().toStdString(), deadline);
      if (fd < 0) return true;  // counts as a failure of the test below
      deadline_io::SendAll(fd, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), deadline);
      const bool answered = local::ReadLine(fd, 512, deadline).has_value();
      ::close(fd);
      return answered;
    });
  }

  QTemporaryDir dir_;
  QString folder_;
  QWidget window_{nullptr, Qt::FramelessWindowHint};
  WindowPublisher* publisher_ = new WindowPublisher(&window_, "TDedEzaForm");
};

TEST_F(WindowDirectoryTest, FindReadMoveAndClose) {
  ASSERT_TRUE(publisher_->Publish()) << publisher_->ErrorString().toStdString();
  EXPECT_EQ(QFileInfo(publisher_->SocketPath()).absolutePath(), folder_);
  EXPECT_EQ(QFileInfo(folder_).permissions() & 0x0077, 0);  // no group/other bits

  const auto ref = OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); });
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->caption, "KOLVEN Slave3");
  EXPECT_EQ(ref->pid, QCoreApplication::applicationPid());
  EXPECT_TRUE(OffThread([] { return FindWindow("TDedEzaForm", QString()); }).has_value());
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave4"); }).has_value());
  EXPECT_FALSE(OffThread([] { return FindWindow("TKolvenForm", "KOLVEN Slave3"); }).has_value());

  EXPECT_EQ(OffThread([&] { return GetWindowRect(*ref); }), QRect(115, 410, 772, 75));
  EXPECT_TRUE(OffThread([&] { return MoveWindow(*ref, QRect(10, 279, 800, 120), true); }));
  EXPECT_EQ(window_.frameGeometry(), QRect(10, 279, 800, 120));
  EXPECT_EQ(OffThread([&] { return GetWindowRect(*ref); }), QRect(10, 279, 800, 120));

  EXPECT_TRUE(OffThread([&] { return PostCloseMessage(*ref); }));
  EXPECT_TRUE(test::WaitUntil([&] { return !window_.isVisible(); }, std::chrono::seconds(10)));
}

TEST_F(WindowDirectoryTest, CaptionsNeverLeaveTheFolderAndChangesRepublish) {
  const QString evil = QStringLiteral("../../etc/x\n/スレーブ %s");
  window_.setWindowTitle(evil);
  ASSERT_TRUE(publisher_->Publish());
  EXPECT_EQ(QFileInfo(publisher_->SocketPath()).absolutePath(), folder_);
  const auto ref = OffThread([&] { return FindWindow("TDedEzaForm", evil); });
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(ref->caption, evil);

  window_.setWindowTitle("KOLVEN Slave5");
  EXPECT_FALSE(OffThread([&] { return FindWindow("TDedEzaForm", evil); }).has_value());
  EXPECT_TRUE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave5"); }).has_value());
  EXPECT_EQ(QDir(folder_).entryList(QDir::System | QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(WindowDirectoryTest, WithdrawRemovesTheEntry) {
  ASSERT_TRUE(publisher_->Publish());
  const QString path = publisher_->SocketPath();
  EXPECT_TRUE(QFileInfo::exists(path));
  delete publisher_;
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", QString()); }).has_value());
}

TEST_F(WindowDirectoryTest, StaleEntryIsNotFoundAndRemoved) {
  ASSERT_TRUE(publisher_->Publish());
  const std::string path = publisher_->SocketPath().toStdString();
  publisher_->Withdraw();
  // A socket file nobody listens on, under the same name (as a crash leaves it).
  const int fd = local::Listen(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(path)));
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); }).has_value());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

TEST_F(WindowDirectoryTest, PeerThatNeverAnswersCostsOnlyTheBound) {
  ASSERT_TRUE(publisher_->Publish());
  const std::string path = publisher_->SocketPath().toStdString();
  publisher_->Withdraw();
  // Listening but never accepting: connections succeed, answers never come.
  const int fd = local::Listen(path);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); }).has_value());
  WindowRef ref{QString::fromStdString(path), "TDedEzaForm", "KOLVEN Slave3", 1};
  EXPECT_FALSE(OffThread([&] { return GetWindowRect(ref); }).has_value());
  EXPECT_FALSE(OffThread([&] { return MoveWindow(ref, QRect(1, 2, 3, 4), false); }));
  // A close request is posted: it waits in the socket for the window.
  EXPECT_TRUE(OffThread([&] { return PostCloseMessage(ref); }));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(path)));  // alive, so not removed
  ::close(fd);
  ::unlink(path.c_str());
}

TEST_F(WindowDirectoryTest, MalformedRequestsAreIgnored) {
  ASSERT_TRUE(publisher_->Publish());
  const QByteArray requests[] = {
      "HELLO\n",
      "RECT extra\n",
      "MOVE 1 2 3\n",
      "MOVE a b c d 1\n",
      "MOVE 1 2 -3 4 0\n",
      "MOVE 1 2 3 4 7\n",
      "MOVE 99999999 2 3 4 0\n",
      QByteArray("\0\xff\x01WHO\n", 7),
      QByteArray(100000, 'A'),  // no line end, far beyond any request
      QByteArray(4000, 'B') + "\n",
  };
  for (const QByteArray& request : requests) {
    EXPECT_FALSE(RawRequest(request)) << request.left(30).toStdString();
  }
  EXPECT_EQ(window_.frameGeometry(), QRect(115, 410, 772, 75));
  EXPECT_TRUE(window_.isVisible());
  const auto ref = OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); });
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(OffThread([&] { return GetWindowRect(*ref); }), QRect(115, 410, 772, 75));
}

TEST_F(WindowDirectoryTest, SilentConnectionDoesNotBlockOthers) {
  ASSERT_TRUE(publisher_->Publish());
  const auto deadline = local::Clock::now() + std::chrono::seconds(2);
  const int silent = local::Connect(publisher_->SocketPath().toStdString(), deadline);
  ASSERT_GE(silent, 0);
  const auto ref = OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); });
  ASSERT_TRUE(ref.has_value());
  EXPECT_TRUE(OffThread([&] { return GetWindowRect(*ref); }).has_value());
  // The publisher drops the silent peer after a while: its end reads end-of-stream.
  EXPECT_FALSE(OffThread(
      [&] { return local::ReadLine(silent, 16, local::Clock::now() + std::chrono::seconds(5)).has_value(); }));
  ::close(silent);
}

TEST_F(WindowDirectoryTest, UnsafeFoldersAreRefused) {
  // Open to others.
  ASSERT_TRUE(QDir().mkpath(folder_));
  ASSERT_EQ(::chmod(folder_.toLocal8Bit().constData(), 0755), 0);
  EXPECT_FALSE(publisher_->Publish());
  EXPECT_FALSE(publisher_->ErrorString().isEmpty());
  // A symbolic link to a private folder.
  ASSERT_EQ(::rmdir(folder_.toLocal8Bit().constData()), 0);
  const QString real = dir_.filePath("real");
  ASSERT_EQ(::mkdir(real.toLocal8Bit().constData(), 0700), 0);
  ASSERT_EQ(::symlink(real.toLocal8Bit().constData(), folder_.toLocal8Bit().constData()), 0);
  EXPECT_FALSE(publisher_->Publish());
  // Owned by somebody else (only root can set that up).
  if (::geteuid() == 0) {
    ASSERT_EQ(::unlink(folder_.toLocal8Bit().constData()), 0);
    ASSERT_EQ(::mkdir(folder_.toLocal8Bit().constData(), 0700), 0);
    ASSERT_EQ(::chown(folder_.toLocal8Bit().constData(), 65534, 65534), 0);
    EXPECT_FALSE(publisher_->Publish());
  }
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", QString()); }).has_value());
}

// Entries that are not sockets of ours are refused without being asked: a
// symbolic link to a window elsewhere, a plain file. Entries that never
// answer cost one bound for the whole find, not one each, and do not hide
// the real window among them.
TEST_F(WindowDirectoryTest, PlantedEntriesAreRefusedAndCostOneBoundAtMost) {
  ASSERT_TRUE(publisher_->Publish());
  const QString real = publisher_->SocketPath();
  const QString prefix = QFileInfo(real).fileName().section('-', 0, 1) + '-';
  // A window published in another folder, reached through a planted link.
  const QString elsewhere = dir_.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_EQ(::rename(real.toLocal8Bit().constData(), (elsewhere + "/moved.win").toLocal8Bit().constData()), 0);
  ASSERT_EQ(::symlink((elsewhere + "/moved.win").toLocal8Bit().constData(),
                      (folder_ + '/' + prefix + "1-1.win").toLocal8Bit().constData()),
            0);
  test::WriteAll((folder_ + '/' + prefix + "2-1.win").toStdString(), "not a socket");
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); }).has_value());

  // Five sockets that listen but never answer, and the real window after them.
  std::vector<int> deaf;
  for (int i = 0; i < 5; ++i) {
    deaf.push_back(local::Listen((folder_ + '/' + prefix + QString::number(i) + "-0.win").toStdString()));
    ASSERT_GE(deaf.back(), 0);
  }
  ASSERT_TRUE(publisher_->Publish());
  QElapsedTimer clock;
  clock.start();
  const auto found = OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); });
  const qint64 took = clock.elapsed();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->socketPath, publisher_->SocketPath());
  EXPECT_LT(took, 5 * kWindowCallTimeoutMs) << "each deaf entry cost a bound of its own";
  for (const int fd : deaf) ::close(fd);
}

// A folder that is not ours alone is not read by the finder either, even
// when a real window is published in it.
TEST_F(WindowDirectoryTest, FinderRefusesAFolderOpenToOthers) {
  ASSERT_TRUE(publisher_->Publish());
  ASSERT_TRUE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); }).has_value());
  ASSERT_EQ(::chmod(folder_.toLocal8Bit().constData(), 0755), 0);
  EXPECT_FALSE(OffThread([] { return FindWindow("TDedEzaForm", "KOLVEN Slave3"); }).has_value());
  ASSERT_EQ(::chmod(folder_.toLocal8Bit().constData(), 0700), 0);
}

// Without a runtime folder the directory is the user's own cache folder,
// never a name under /tmp that somebody else could create first; only a user
// without a home folder gets one under /tmp, named with the user id.
TEST(WindowsDirectoryTest, WithoutARuntimeFolderItIsInTheUsersCacheFolder) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray cache = qgetenv("XDG_CACHE_HOME");
  const QByteArray overridden = qgetenv("KOLVEN_WINDOWS_DIR");
  const QByteArray home = qgetenv("HOME");
  const auto restore = [](const char* name, const QByteArray& value) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
  };
  qunsetenv("KOLVEN_WINDOWS_DIR");
  qunsetenv("XDG_RUNTIME_DIR");
  qunsetenv("XDG_CACHE_HOME");
  qputenv("HOME", "/");
  EXPECT_EQ(WindowsDirectory(), QStringLiteral("/tmp/kolven-windows-%1").arg(::geteuid()));
  qputenv("HOME", "/home/somebody");
  EXPECT_EQ(WindowsDirectory(), "/home/somebody/.cache/kolven-windows");
  restore("HOME", home);
  qputenv("XDG_CACHE_HOME", "/somewhere/cache");
  EXPECT_EQ(WindowsDirectory(), "/somewhere/cache/kolven-windows");
  qputenv("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(WindowsDirectory(), "/run/user/1000/kolven-windows");
  restore("XDG_RUNTIME_DIR", runtime);
  restore("XDG_CACHE_HOME", cache);
  restore("KOLVEN_WINDOWS_DIR", overridden);
}

}  // namespace
}  // namespace kolven
