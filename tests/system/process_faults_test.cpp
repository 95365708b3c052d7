// Faults between processes: two masters at once on one port and one settings file, and another user
// trying the window directory.
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ini_file.h"
#include "kolven_form.h"
#include "launcher.h"
#include "process_running_linux.h"
#include "recorder.h"
#include "serial.h"
#include "slave_monitors.h"
#include "system_support.h"
#include "window_directory.h"

namespace kolven::systest {
namespace {

using namespace std::chrono_literals;

QString SlaveProgram() { return QCoreApplication::applicationDirPath() + QStringLiteral("/KolvenSlv"); }
std::optional<WindowRef> Slave(int n) {
  return OffThread([n] { return FindWindow(kSlaveWindowClass, SlaveCaption(n)); });
}
QRect RectOf(int n) {
  return OffThread([n]() -> QRect {
    auto w = FindWindow(kSlaveWindowClass, SlaveCaption(n));
    return w ? GetWindowRect(*w).value_or(QRect()) : QRect();
  });
}
// Socket files of the window directory, one per published window.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*.win")}, QDir::System | QDir::Files | QDir::Hidden);
}

class ProcessFaults : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folders_.valid()); }
  void TearDown() override {
    for (qint64 pid : started_) {
      ::kill(static_cast<pid_t>(pid), SIGCONT);
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    for (qint64 pid : started_) WaitUntil([&] { return !ProcessRunning(pid); }, 5s);
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
  }
  PrivateFolders folders_;
  BoxCloser boxes_;
  std::vector<qint64> started_;  // slave monitors to clean up
};

// ------------------------------------------------------ two masters at once

// A master window in a process of its own (this program in child mode),
// driven by lines on its standard input.
class MasterProcess {
 public:
  explicit MasterProcess(const QString& settings) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(SelfProgram(), {QStringLiteral("--child=master-host"), settings});
  }
  ~MasterProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  // The next line of output, or "" after `ms`.
  std::string Line(int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine()) {
      if (clock.elapsed() > ms || !process_.waitForReadyRead(static_cast<int>(ms - clock.elapsed()))) return {};
    }
    return process_.readLine().trimmed().toStdString();
  }
  void Send(const char* command) {
    process_.write(command);
    process_.write("\n");
    process_.waitForBytesWritten(5000);
  }
  // "<port open> <status text> <ticks>" of the window now.
  struct State {
    bool open = false;
    std::string text;
    int ticks = -1;
  };
  State Query() {
    Send("state");
    const std::string line = Line();
    State s;
    char text[16] = {};
    int open = 0;
    if (std::sscanf(line.c_str(), "STATE %d %15s %d", &open, text, &s.ticks) == 3) {
      s.open = open != 0;
      s.text = text;
    }
    return s;
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
};

TEST_F(ProcessFaults, TwoMastersOnOnePortTheSecondShowsNGBothCloseIntoOneCompleteFile) {
  constexpr unsigned kPort = 9;
  sim::RecorderOptions options;
  options.port = kPort;
  options.portsDir = folders_.ports().toStdString();
  sim::Recorder unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();
  const QString settings = QDir(folders_.settings()).filePath(QStringLiteral("KolvenUtl.INI"));
  ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(kPort)));

  MasterProcess first(settings);
  ASSERT_EQ(first.Line(), "READY");
  ASSERT_TRUE(unit.WaitForHostRate(sim::kIdleRate, 2000ms));  // the first holds the port
  MasterProcess second(settings);
  ASSERT_EQ(second.Line(), "READY");

  // Both answer and both ticks run; only the first has the port.
  MasterProcess::State a = first.Query(), b = second.Query();
  ASSERT_TRUE(WaitUntil(
      [&] {
        a = first.Query();
        b = second.Query();
        return a.text == "OK" && b.text == "NG";
      },
      10s))
      << a.text << " / " << b.text;
  EXPECT_TRUE(a.open);
  EXPECT_FALSE(b.open);
  const MasterProcess::State a2 = first.Query(), b2 = second.Query();
  EXPECT_TRUE(WaitUntil([&] { return first.Query().ticks > a2.ticks && second.Query().ticks > b2.ticks; }))
      << "a tick stopped";

  // Both close at once; each writes the file key by key.
  first.Send("close");
  second.Send("close");
  EXPECT_EQ(first.Line(), "CLOSED");
  EXPECT_EQ(second.Line(), "CLOSED");
  for (MasterProcess* m : {&first, &second}) {
    ASSERT_TRUE(m->process().waitForFinished(10000));
    EXPECT_EQ(m->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m->process().exitCode(), 0);
  }
  // A whole file: only whole lines, every key once, no temporary file left.
  // Each close rewrites the file key by key; the writers of one folder take
  // turns, so neither loses a key the other wrote meanwhile.
  const std::string content = ReadAll(settings);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back(), '\n');
  for (const QString& line : QString::fromStdString(content).split('\n', Qt::SkipEmptyParts))
    EXPECT_TRUE(line.startsWith('[') ? line.endsWith(']') : line.count('=') == 1) << line.toStdString();
  for (const char* key : {"SerPort=", "RmtSlaves=", "WinLeft=", "WinTop=", "WinWidth=", "WinHeight=", "WinState="}) {
    std::size_t count = 0;
    for (std::size_t at = content.find(key); at != std::string::npos; at = content.find(key, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << key << " in\n" << content;
  }
  // Both store the port the file held; that key is in every version of the file.
  EXPECT_EQ(IniFile(settings.toStdString()).ReadInteger("Option", "SerPort", 0), static_cast<int>(kPort));
  EXPECT_EQ(QDir(folders_.settings()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList{QStringLiteral("KolvenUtl.INI")});
}

// --------------------------------------------- another user and the directory

// Runs `body` in a forked child as user "nobody" (only system calls after
// the fork); returns its exit status or -signal.
int AsNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(200);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// A local socket connection to `path`, or -1 with errno set.
int ConnectTo(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Bytes read from `fd` until end of stream or `ms` of silence.
std::string Drain(int fd, int ms) {
  std::string got;
  char buf[256];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, ms) > 0) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

class ForeignUser : public ProcessFaults {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
    ProcessFaults::SetUp();
  }
  // Slave monitor n started by hand, published in the private folder.
  WindowRef StartSlave(int n) {
    EXPECT_TRUE(LaunchProgram(SlaveProgram(), {QStringLiteral("-%1").arg(n)}, QString(), 1, kSlaveStartTimeoutMs));
    auto w = Slave(n);
    EXPECT_TRUE(w.has_value());
    if (w) started_.push_back(w->pid);
    return w.value_or(WindowRef{});
  }
};

TEST_F(ForeignUser, CannotListOrReachThePrivateFolderAndIsRefusedByTheWindowIfItCould) {
  const WindowRef slave = StartSlave(1);
  ASSERT_FALSE(slave.socketPath.isEmpty());
  const std::string folder = QFile::encodeName(folders_.windows()).toStdString();
  const std::string socket = QFile::encodeName(slave.socketPath).toStdString();

  // The folder is 0700: nobody can neither list it nor connect inside it.
  const int blocked = AsNobody([&] {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 || errno != EACCES) return 1;
    if (ConnectTo(socket) >= 0 || errno != EACCES) return 2;
    return 0;
  });
  EXPECT_EQ(blocked, 0) << "1 = listed the folder, 2 = reached the socket";

  // Had it been opened to others, the window still refuses a foreign peer.
  ASSERT_EQ(::chmod(folder.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
  const int refused = AsNobody([&] {
    const int fd = ConnectTo(socket);
    if (fd < 0) return 3;
    static const char kWho[] = "WHO\n";
    if (::send(fd, kWho, sizeof kWho - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kWho - 1))
      return 0;  // dropped at once
    const std::string answer = Drain(fd, 3000);
    ::close(fd);
    return answer.empty() ? 0 : 4;
  });
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  EXPECT_EQ(refused, 0) << "3 = could not connect, 4 = the window answered another user";

  // The window is still there for its own user.
  EXPECT_TRUE(EventLoopTurns());
  const auto again = Slave(1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->pid, slave.pid);
  EXPECT_TRUE(RectOf(1).isValid());
}

// A window impostor of user "nobody" in a folder it prepared: it answers
// every connection as slave monitor 1 and reports how many request bytes it
// ever received.
struct Impostor {
  pid_t pid = -1;
  int stop = -1;    // closing it ends the impostor
  int result = -1;  // the impostor writes its count here
};

Impostor StartImpostor(const std::string& socketPath, const std::string& answer) {
  int control[2], result[2], ready[2];
  if (::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(control[1]);
    ::close(result[0]);
    ::close(ready[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(200);
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 8) != 0) ::_exit(201);
    ::fchmod(server, 0777);
    ::chmod(socketPath.c_str(), 0777);
    if (::write(ready[1], "R", 1) != 1) ::_exit(202);
    long requestBytes = 0;
    for (;;) {
      pollfd p[2] = {{server, POLLIN, 0}, {control[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) break;
      const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      pollfd q{peer, POLLIN, 0};
      char buf[128];
      if (::poll(&q, 1, 1000) > 0) {
        const ssize_t n = ::read(peer, buf, sizeof buf);
        if (n > 0) requestBytes += n;
      }
      if (::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) {
        // the peer went away without asking
      }
      ::close(peer);
    }
    const std::string count = std::to_string(requestBytes);
    if (::write(result[1], count.data(), count.size()) < 0) ::_exit(203);
    ::_exit(0);
  }
  ::close(control[0]);
  ::close(result[1]);
  ::close(ready[1]);
  char r = 0;
  pollfd p{ready[0], POLLIN, 0};
  const bool up = ::poll(&p, 1, 5000) > 0 && ::read(ready[0], &r, 1) == 1;
  ::close(ready[0]);
  if (!up) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return {};
  }
  return {pid, control[1], result[0]};
}

// Ends the impostor; returns the request bytes it received, or -1.
long StopImpostor(Impostor& impostor) {
  ::close(impostor.stop);
  const std::string count = Drain(impostor.result, 5000);
  ::close(impostor.result);
  ::kill(impostor.pid, SIGKILL);  // gone already, unless it hung
  ::waitpid(impostor.pid, nullptr, 0);
  return count.empty() ? -1 : std::stol(count);
}

QString Hash16(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

enum class Prepared { OwnedByNobody, OpenToAll };
class PreparedFolder : public ForeignUser, public testing::WithParamInterface<Prepared> {};

TEST_P(PreparedFolder, IsRefusedByThePublisherAndItsImpostorByTheFinder) {
  const QString folder = folders_.Path(QStringLiteral("prepared"));
  const std::string path = QFile::encodeName(folder).toStdString();
  ASSERT_EQ(::mkdir(path.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  if (GetParam() == Prepared::OwnedByNobody) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);  // nobody's own folder, open so the test can look in
  }
  qputenv("KOLVEN_WINDOWS_DIR", QFile::encodeName(folder));

  // The real slave monitor does not publish itself there, and still runs:
  // it reports idle for input (after its attempt to publish).
  QLocalServer idle;
  ASSERT_TRUE(idle.listen(folders_.Path(QStringLiteral("idle.sock"))));
  QProcess slave;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kIdleNotifyVariable), idle.fullServerName());
  slave.setProcessEnvironment(env);
  slave.setProcessChannelMode(QProcess::ForwardedChannels);
  slave.start(SlaveProgram(), {QStringLiteral("-1")});
  ASSERT_TRUE(WaitUntil([&] { return idle.hasPendingConnections(); }, std::chrono::milliseconds(kSlaveStartTimeoutMs)));
  EXPECT_EQ(slave.state(), QProcess::Running);
  EXPECT_TRUE(Entries(folder).isEmpty()) << Entries(folder).join(' ').toStdString();
  EXPECT_FALSE(Slave(1));

  // An impostor of another user, posing as slave monitor 1, is not believed,
  // and is not even asked anything.
  const QString className = QString::fromLatin1(kSlaveWindowClass);
  const QString caption = SlaveCaption(1);
  const std::string answer =
      "WIN " + className.toUtf8().toHex().toStdString() + ' ' + caption.toUtf8().toHex().toStdString() + " 4242\n";
  const std::string socket =
      path + '/' + (Hash16(className) + '-' + Hash16(caption) + QStringLiteral("-4242-1.win")).toStdString();
  Impostor impostor = StartImpostor(socket, answer);
  ASSERT_GT(impostor.pid, 0);
  EXPECT_FALSE(Slave(1));
  EXPECT_FALSE(OffThread([] { return FindWindow(kSlaveWindowClass, QString()); }));
  EXPECT_EQ(StopImpostor(impostor), 0) << "the finder talked to another user's socket";
  EXPECT_TRUE(EventLoopTurns());
  EXPECT_EQ(slave.state(), QProcess::Running);
  slave.kill();  // unlisted, it cannot be asked to close
  slave.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Folders, PreparedFolder, testing::Values(Prepared::OwnedByNobody, Prepared::OpenToAll),
                         [](const testing::TestParamInfo<Prepared>& p) {
                           return p.param == Prepared::OwnedByNobody ? "OwnedByNobody" : "OpenToAll";
                         });

}  // namespace
}  // namespace kolven::systest
