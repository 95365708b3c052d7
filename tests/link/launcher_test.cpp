// The launcher with real processes (the test program link_idle_child).
#include "launcher.h"

#include "local_socket.h"
#include "process_running_linux.h"
#include "test_support.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolven {
namespace {

// What the child wrote to its report file.
struct ChildReport {
  // Stays 0 until a child has reported, which the tests use as the sign that nothing was started.
  qint64 pid = 0;
  QString cwd;
  QStringList args;
  bool idle = false;
};

// Reads the whole file afresh on each call. A missing file gives an empty report, so callers can
// poll before the child has written anything.
ChildReport ParseReport(const QString& path) {
  ChildReport report;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return report;
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QString text = QString::fromUtf8(line);
    if (text.startsWith("pid:")) report.pid = text.mid(4).toLongLong();
    if (text.startsWith("cwd:")) report.cwd = text.mid(4);
    // An empty argument arrives as a bare "arg:" and is kept as an empty word.
    if (text.startsWith("arg:")) report.args << text.mid(4);
    if (text == "idle") report.idle = true;
  }
  return report;
}

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    report_ = dir_.filePath("report.txt");
    // Started programs inherit the environment, and this is how the child learns where to report.
    qputenv("KOLVEN_TEST_REPORT", report_.toLocal8Bit());
    qunsetenv("KOLVEN_TEST_MODE");
  }
  void TearDown() override {
    // The started programs outlive the launcher: end them here.
    const ChildReport report = ParseReport(report_);
    // Without a report the pid is 0, and kill with 0 addresses the caller's whole process group,
    // so the kill has to stay behind this check.
    if (ProcessRunning(report.pid)) ::kill(static_cast<pid_t>(report.pid), SIGKILL);
    qunsetenv("KOLVEN_TEST_REPORT");
    qunsetenv("KOLVEN_TEST_MODE");
  }
  // For launches that can return before the child has written its report. If none comes in time,
  // the result has pid 0 and the caller's checks fail.
  ChildReport WaitForReport() {
    test::WaitUntil([&] { return ParseReport(report_).pid != 0; }, std::chrono::seconds(10));
    return ParseReport(report_);
  }
  QTemporaryDir dir_;
  QString report_;
};

TEST_F(LauncherTest, WaitsUntilTheProgramIsIdle) {
  qputenv("KOLVEN_TEST_MODE", "late");
  // The child signals after about 300 ms, far below the limit of 60000, so the signal and not the
  // time-out ends the wait.
  ASSERT_TRUE(LaunchProgram(IDLE_CHILD, {"-1"}, QString(), 1, 60000));
  // The child writes "idle" just before it signals: the launcher has waited for it.
  const ChildReport report = ParseReport(report_);
  EXPECT_TRUE(report.idle);
  EXPECT_TRUE(ProcessRunning(report.pid));  // the started program runs on
}

TEST_F(LauncherTest, ReturnsAtTheTimeOutWhenTheProgramNeverSignals) {
  qputenv("KOLVEN_TEST_MODE", "never");
  // Running into the time-out still gives true: the program was started, it only never said it was
  // idle.
  ASSERT_TRUE(LaunchProgram(IDLE_CHILD, {}, QString(), 1, 300));
  // A slow start can take longer than the 300 ms, so the report may not be there yet.
  const ChildReport report = WaitForReport();
  EXPECT_TRUE(ProcessRunning(report.pid));  // the wait did not end by the program's exit
  EXPECT_FALSE(report.idle);
}

// A caller blocked in the wait gets its slices (to keep its window current);
// the wait keeps its length.
TEST_F(LauncherTest, TheWaitRunsTheCallersHookBetweenSlices) {
  qputenv("KOLVEN_TEST_MODE", "never");
  int calls = 0;
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(LaunchProgram(IDLE_CHILD, {}, QString(), 1, 1000, nullptr, [&] { ++calls; }));
  EXPECT_GE(clock.elapsed(), 1000);
  // A busy machine stretches the slices and lowers the count, so only one call is certain.
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 1000 / kWaitSliceMs) << "a slice lasts at least kWaitSliceMs";
  // Waiting for the report also gives TearDown a pid; without one the child would run on after the
  // test.
  EXPECT_FALSE(WaitForReport().idle);
}

TEST_F(LauncherTest, ReturnsWhenTheProgramExitsEarly) {
  // In this mode the child ends before it writes a report, so the return value is all there is to
  // check. An early exit still counts as started.
  qputenv("KOLVEN_TEST_MODE", "exit");
  // A time-out far beyond the test's own limit: only the exit can end the wait.
  EXPECT_TRUE(LaunchProgram(IDLE_CHILD, {}, QString(), 1, 10 * 60 * 1000));
}

TEST_F(LauncherTest, PathWithSpacesAndArgumentsAsSeparateWords) {
  const QString folder = dir_.filePath("Program Files/KOLVEN");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + "/Kolven Slv";
  // QFile::copy takes the permissions along, so the copy can be executed.
  ASSERT_TRUE(QFile::copy(IDLE_CHILD, program));
  // Words that a shell would split, expand or treat as commands. They arrive unchanged only if
  // each is handed over as an argument of its own, the empty one included.
  const QStringList args = {"-1", "two words", "$HOME", "a;b|c", "\"quoted\"", ""};
  ASSERT_TRUE(LaunchProgram(program, args, QString(), 1, 60000));
  const ChildReport report = ParseReport(report_);
  EXPECT_TRUE(report.idle);
  EXPECT_EQ(report.args, args);
}

TEST_F(LauncherTest, EmptyDirectoryInheritsTheCurrentOne) {
  const QString previous = QDir::currentPath();
  // The child reports its directory with symbolic links resolved, so the expected path must be
  // resolved too.
  const QString here = QDir(dir_.path()).canonicalPath();
  ASSERT_TRUE(QDir::setCurrent(here));
  const bool started = LaunchProgram(IDLE_CHILD, {}, QString(), 1, 60000);
  // Restored before any assertion can leave the test; otherwise later tests would run in a folder
  // that has been removed.
  QDir::setCurrent(previous);
  ASSERT_TRUE(started);
  EXPECT_EQ(ParseReport(report_).cwd, here);
}

TEST_F(LauncherTest, GivenDirectoryIsUsed) {
  const QString there = dir_.filePath("work dir");
  ASSERT_TRUE(QDir().mkpath(there));
  ASSERT_TRUE(LaunchProgram(IDLE_CHILD, {}, there, 1, 60000));
  EXPECT_EQ(ParseReport(report_).cwd, QDir(there).canonicalPath());
}

TEST_F(LauncherTest, ProgramsThatCannotStartGiveFalse) {
  const QString notExecutable = dir_.filePath("plain.txt");
  test::WriteAll(notExecutable.toStdString(), "text");
  EXPECT_FALSE(LaunchProgram(dir_.filePath("missing"), {}, QString(), 1, 60000));
  EXPECT_FALSE(LaunchProgram(notExecutable, {}, QString(), 1, 60000));
  // The program itself is fine here: a missing directory must stop the start, not fall back to the
  // current one.
  EXPECT_FALSE(LaunchProgram(IDLE_CHILD, {}, dir_.filePath("no such dir"), 1, 60000));
  EXPECT_FALSE(LaunchProgram(QString(), {}, QString(), 1, 60000));
  // No pid means that the child did not run in the wrong directory either.
  EXPECT_EQ(ParseReport(report_).pid, 0);
}

TEST(WaitForProcessesToEnd, WaitsForRunningProcessesOnlyAZombieHasEnded) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_FALSE(WaitForProcessesToEnd({child}, 50)) << "a running process ends the wait only at the time-out";
  ::kill(child, SIGKILL);                                            // a zombie until reaped below
  // The killed child keeps its pid until waitpid collects it, so a plain test for the pid's
  // existence would wait to the limit. 999999999 lies above 4194304, the highest pid limit Linux
  // allows, so no process can have it.
  EXPECT_TRUE(WaitForProcessesToEnd({child, 0, 999999999}, 10000));  // the other two never ran
  ::waitpid(child, nullptr, 0);
}

TEST(WaitForProcessesToEnd, RunsTheCallersHookBetweenSlicesAndStillEndsWithTheProcess) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  int calls = 0;
  // The first slice's hook ends the process: the wait ends then, long before its limit.
  EXPECT_TRUE(WaitForProcessesToEnd({child}, 600000, [&] {
    // Only the first call kills. Further slices may pass before the process is gone, so the count
    // below has a lower bound only.
    if (++calls == 1) ::kill(child, SIGKILL);
  }));
  EXPECT_GE(calls, 1);
  ::waitpid(child, nullptr, 0);
}

TEST(ShortcutTest, LastExtensionDecidesInAnyCase) {
  // Only the end of the last path component counts: the folder in "/a.lnk/prog" does not, "/a/lnk"
  // lacks the dot, and "/a/.lnk" is all extension and does.
  struct Case {
    const char* path;
    bool shortcut;
  } cases[] = {{"/a/KolvenSlv.lnk", true}, {"/a/KolvenSlv.LNK", true},  {"/a/KolvenSlv.LnK", true},
               {"/a/x.lnk.exe", false},    {"/a/lnk", false},           {"/a.lnk/prog", false},
               {"/a/.lnk", true},          {"/a/KolvenSlv.EXE", false}, {"relative.lnk", true},
               {"/a/x.lnkx", false}};
  for (const Case& c : cases) EXPECT_EQ(IsShortcutPath(c.path), c.shortcut) << c.path;
}

TEST(ShortcutTest, ExecLineSplitsIntoWordsWithoutAShell) {
  // Field codes such as %f and %U vanish, and a word made of nothing else vanishes with them.
  // Inside a word only the code goes, so "x%iy" becomes "xy", while "%%" stands for one percent
  // sign. A quoted empty word stays a word.
  struct Case {
    const char* exec;
    QStringList words;
  } cases[] = {
      {"prog -1", {"prog", "-1"}},
      {"\"/opt/Program Files/prog\" \"two words\"", {"/opt/Program Files/prog", "two words"}},
      {"prog \"a \\\"q\\\" b\" $HOME;x", {"prog", "a \"q\" b", "$HOME;x"}},
      {"prog %f %U 100%% x%iy", {"prog", "100%", "xy"}},
      {"  prog   spaced  ", {"prog", "spaced"}},
      {"prog \"\"", {"prog", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const auto words = SplitExecLine(c.exec);
    // An empty line gives an empty list, which is still a value; no value at all means that the
    // line could not be split.
    ASSERT_TRUE(words.has_value()) << c.exec;
    EXPECT_EQ(*words, c.words) << c.exec;
  }
  EXPECT_FALSE(SplitExecLine("prog \"unbalanced").has_value());
}

TEST_F(LauncherTest, DesktopEntryShortcutReplacesArgumentsAndDirectory) {
  const QString folder = dir_.filePath("Program Files");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString program = folder + "/Kolven Slv";
  ASSERT_TRUE(QFile::copy(IDLE_CHILD, program));
  const QString shortcut = dir_.filePath("Slave 2.Lnk");
  test::WriteAll(shortcut.toStdString(), "# made by hand\r\n[Desktop Entry]\r\nType=Application\r\nExec=\"" +
                                             program.toStdString() +
                                             "\" -2 \"two words\" %f\r\nPath=" + folder.toStdString() + "\r\n");
  // The caller's arguments and directory must both lose against the entry's Exec and Path, so
  // neither "-7" nor "dropped" may show up in the report.
  ASSERT_TRUE(LaunchProgram(shortcut, {"-7", "dropped"}, dir_.path(), 1, 60000));
  const ChildReport report = ParseReport(report_);
  EXPECT_EQ(report.args, QStringList({"-2", "two words"}));
  EXPECT_EQ(report.cwd, QDir(folder).canonicalPath());
}

TEST_F(LauncherTest, SymbolicLinkShortcutStartsItsTargetWithoutArguments) {
  const QString shortcut = dir_.filePath("slave.lnk");
  ASSERT_TRUE(QFile::link(IDLE_CHILD, shortcut));
  // The link carries no arguments of its own, and the caller's "-3" is dropped as for a desktop
  // entry.
  ASSERT_TRUE(LaunchProgram(shortcut, {"-3"}, QString(), 1, 60000));
  EXPECT_TRUE(ParseReport(report_).args.isEmpty());
}

TEST_F(LauncherTest, UnusableShortcutsGiveFalse) {
  const QString noExec = dir_.filePath("empty.lnk");
  test::WriteAll(noExec.toStdString(), "[Desktop Entry]\nName=nothing\n");
  const QString garbage = dir_.filePath("garbage.lnk");
  // The length is given because the first byte is zero; without it the string would be empty.
  test::WriteAll(garbage.toStdString(), std::string("\0\x01\x02\xff", 4));
  EXPECT_FALSE(LaunchProgram(noExec, {}, QString(), 1, 60000));
  EXPECT_FALSE(LaunchProgram(garbage, {}, QString(), 1, 60000));
  EXPECT_FALSE(LaunchProgram(dir_.filePath("missing.lnk"), {}, QString(), 1, 60000));
  const QString dangling = dir_.filePath("dangling.lnk");
  // The link is created although its target does not exist, so the shortcut is there but leads
  // nowhere.
  ASSERT_TRUE(QFile::link(dir_.filePath("gone"), dangling));
  EXPECT_FALSE(LaunchProgram(dangling, {}, QString(), 1, 60000));
}

// Receives what the desktop opener would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // Has to be a slot: setUrlHandler finds it by its name through the meta-object, which is also
  // why the class needs Q_OBJECT and the file includes its moc output at the end.
  void open(const QUrl& url) { urls << url; }
};

TEST_F(LauncherTest, NonPositiveTimeOutHandsThePathToTheDesktop) {
  UrlCatcher catcher;
  // The handler applies to the whole process and points to a local object, so it is unset before
  // the first ASSERT can leave the test.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  const QString document = dir_.filePath("read me.txt");
  test::WriteAll(document.toStdString(), "text");
  EXPECT_TRUE(LaunchProgram(document, {"ignored"}, QString(), 1, 0));
  EXPECT_TRUE(LaunchProgram(document, {}, QString(), 1, -5));
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.urls.size(), 2);
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(document));
  EXPECT_EQ(ParseReport(report_).pid, 0);  // nothing was started directly
}

TEST_F(LauncherTest, NonPositiveTimeOutWithAPathThatDoesNotExistGivesFalse) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  const QString dangling = dir_.filePath("dangling");
  ASSERT_TRUE(QFile::link(dir_.filePath("gone"), dangling));
  // A plain missing file, a link whose target is gone and a path in a missing folder: each must be
  // refused before the desktop is asked, for a zero and for a negative time-out.
  for (const QString& path : {dir_.filePath("missing.txt"), dangling, dir_.filePath("no dir/file")}) {
    for (const int timeout : {0, -5})
      EXPECT_FALSE(LaunchProgram(path, {}, QString(), 1, timeout)) << path.toStdString();
  }
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_TRUE(catcher.urls.isEmpty()) << "nothing handed to the desktop";
}

// The only call of NotifyIdleForInput in this process: it notifies once.
TEST(NotifyIdleTest, ConnectsToTheLauncherOnceAndClearsTheVariable) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("idle").toStdString();
  const int listener = local::Listen(path);
  ASSERT_GE(listener, 0);
  // The variable holds the path of the socket on which the launcher listens; here the test takes
  // the launcher's part.
  qputenv(kIdleNotifyVariable, QByteArray::fromStdString(path));
  NotifyIdleForInput();
  EXPECT_TRUE(qEnvironmentVariableIsEmpty(kIdleNotifyVariable));
  // The listener does not block, so the connection must already be pending when NotifyIdleForInput
  // returns.
  const int first = ::accept(listener, nullptr, nullptr);
  EXPECT_GE(first, 0);
  const auto deadline = local::Clock::now() + std::chrono::seconds(2);
  EXPECT_EQ(local::ReadLine(first, 16, deadline), std::optional<std::string>("idle"));
  ::close(first);
  // Set again so that the missing second connection is due to the earlier call and not to an empty
  // variable.
  qputenv(kIdleNotifyVariable, QByteArray::fromStdString(path));
  NotifyIdleForInput();                                // already notified: no second connection
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // non-blocking: nothing pending
  ::close(listener);
  // The second call may leave the variable set, and programs started later would inherit the path
  // of a closed socket.
  qunsetenv(kIdleNotifyVariable);
}

}  // namespace
}  // namespace kolven

#include "launcher_test.moc"
