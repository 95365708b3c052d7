// The programs on a Wayland session, as GNOME and KDE Plasma users have it:
// a real compositor (headless sway) with XWayland, started by
// wayland_world.sh; the test and the programs run as the session's user.
// With no platform chosen the programs are X11 clients of XWayland, where
// their placement works; forced onto native Wayland, where a client never
// learns where its windows are, they keep the positions stored before.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>

#include "ini_file.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

// A window of the session as the compositor has it.
struct SessionWindow {
  qint64 pid = 0;
  QString name;
  QString shell;  // "xwayland" for an X11 client, "xdg_shell" for a native one
};

// Every window of the session (`swaymsg -t get_tree`), floating or tiled.
QList<SessionWindow> SessionWindows() {
  QProcess query;
  query.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), qEnvironmentVariable("WAYLAND_WORLD_SWAYSOCK"),
                                          QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")});
  if (!query.waitForFinished(5000)) return {};
  QList<SessionWindow> windows;
  QList<QJsonObject> nodes{QJsonDocument::fromJson(query.readAllStandardOutput()).object()};
  while (!nodes.isEmpty()) {
    const QJsonObject node = nodes.takeLast();
    if (node.contains(QStringLiteral("shell")))
      windows.push_back({node.value(QStringLiteral("pid")).toInteger(), node.value(QStringLiteral("name")).toString(),
                         node.value(QStringLiteral("shell")).toString()});
    for (const char* list : {"nodes", "floating_nodes"})
      for (const QJsonValue child : node.value(QString::fromLatin1(list)).toArray()) nodes.push_back(child.toObject());
  }
  return windows;
}

// The window captioned `name`, once the compositor shows it.
std::optional<SessionWindow> WaitForWindow(const QString& name) {
  std::optional<SessionWindow> found;
  WaitUntil(
      [&] {
        for (const SessionWindow& w : SessionWindows())
          if (w.name == name) found = w;
        return found.has_value();
      },
      30s);
  return found;
}

// The Qt platform plug-in process `pid` loaded: "xcb", "wayland" or empty.
QString PlatformOf(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = maps.readAll();
  if (text.contains("libqxcb.so")) return QStringLiteral("xcb");
  if (text.contains("libqwayland")) return QStringLiteral("wayland");
  return {};
}

class WaylandSession : public testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("WAYLAND_WORLD_SOCKET"))
      GTEST_SKIP() << "needs the Wayland session of tests/desktop/wayland_world.sh";
    ASSERT_TRUE(folders_.valid());
    for (const char* name : {"KolvenUtl", "KolvenSlv"}) {
      const QString copy = folders_.Path(QString::fromLatin1(name));
      ASSERT_TRUE(QFile::copy(
          QString::fromLatin1(std::strcmp(name, "KolvenUtl") == 0 ? KOLVEN_UTL_EXE : KOLVEN_SLV_EXE), copy));
    }
  }

  // The session's environment as its desktop hands it to a program: both
  // displays offered, the session type, and `platform` as QT_QPA_PLATFORM
  // (none when empty).
  QProcessEnvironment SessionEnvironment(const QString& platform) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), qEnvironmentVariable("WAYLAND_WORLD_SOCKET"));
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("WAYLAND_WORLD_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), qEnvironmentVariable("WAYLAND_WORLD_RUNTIME"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return env;
  }

  void Start(QProcess& program, const char* name, const QStringList& arguments, const QString& platform) {
    Start(program, name, arguments, SessionEnvironment(platform));
  }
  void Start(QProcess& program, const char* name, const QStringList& arguments, const QProcessEnvironment& env) {
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(folders_.Path(QString::fromLatin1(name)), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  // Ends `program` as the desktop session would (its user's close: settings written).
  static void EndSession(QProcess& program) {
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
  }

  IniFile Settings(const char* base) const {
    return IniFile(QDir(folders_.settings()).filePath(QString::fromLatin1(base) + ".INI").toStdString());
  }

  PrivateFolders folders_;
};

TEST_F(WaylandSession, WithNoPlatformChosenThePanelAndItsSlaveMonitorsAreXWaylandClients) {
  ASSERT_TRUE(Settings("KolvenUtl").WriteInteger("Option", "RmtSlaves", 2));
  QProcess master;
  Start(master, "KolvenUtl", {}, QString());
  for (const QString& caption :
       {QStringLiteral("KOLVEN Utility"), QStringLiteral("KOLVEN Slave1"), QStringLiteral("KOLVEN Slave2")}) {
    SCOPED_TRACE(caption.toStdString());
    const std::optional<SessionWindow> window = WaitForWindow(caption);
    ASSERT_TRUE(window.has_value()) << "not shown";
    EXPECT_EQ(window->shell.toStdString(), "xwayland");
    EXPECT_EQ(PlatformOf(window->pid).toStdString(), "xcb");
  }
  EndSession(master);
}

TEST_F(WaylandSession, AnExplicitChoiceOfNativeWaylandWins) {
  QProcess slave;
  Start(slave, "KolvenSlv", {QStringLiteral("-1")}, QStringLiteral("wayland"));
  const std::optional<SessionWindow> window = WaitForWindow(QStringLiteral("KOLVEN Slave1"));
  ASSERT_TRUE(window.has_value()) << "not shown";
  EXPECT_EQ(window->shell.toStdString(), "xdg_shell");
  EXPECT_EQ(PlatformOf(slave.processId()).toStdString(), "wayland");
  EndSession(slave);
}

// A stale DISPLAY, naming an X server that is not there, ends no program:
// it falls back to the session's Wayland.
TEST_F(WaylandSession, AnUnreachableXDisplayFallsBackToWayland) {
  ASSERT_FALSE(QFile::exists(QStringLiteral("/tmp/.X11-unix/X249")));
  QProcessEnvironment env = SessionEnvironment(QString());
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":249"));
  QProcess slave;
  Start(slave, "KolvenSlv", {QStringLiteral("-1")}, env);
  const std::optional<SessionWindow> window = WaitForWindow(QStringLiteral("KOLVEN Slave1"));
  ASSERT_TRUE(window.has_value()) << "not shown; exit code " << slave.exitCode();
  // A native Wayland window (the xcb plugin was loaded and gave up, so the
  // process maps hold both plugins).
  EXPECT_EQ(window->shell.toStdString(), "xdg_shell");
  EndSession(slave);
}

// On native Wayland the window reports a position that is not its own (the
// origin, or where it was first asked to be): what was stored is kept, and
// only what the program knows is written.
TEST_F(WaylandSession, OnNativeWaylandStoredPositionsAreKeptAtClose) {
  const struct {
    const char* program;
    const char* argument;
    const char* settings;
    const char* window;
  } cases[] = {
      {"KolvenSlv", "-1", "KolvenSlv1", "KOLVEN Slave1"},
      {"KolvenUtl", nullptr, "KolvenUtl", "KOLVEN Utility"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    {
      IniFile ini = Settings(c.settings);
      ASSERT_TRUE(ini.WriteInteger("General", "WinLeft", 100));
      ASSERT_TRUE(ini.WriteInteger("General", "WinTop", 229));
      ASSERT_TRUE(ini.WriteInteger("General", "InfoFormLeft", 300));
      ASSERT_TRUE(ini.WriteInteger("General", "InfoFormTop", 350));
      ASSERT_TRUE(ini.WriteInteger("Option", "SerPort", 9));
    }
    QProcess program;
    const QStringList arguments = c.argument ? QStringList{QString::fromLatin1(c.argument)} : QStringList{};
    Start(program, c.program, arguments, QStringLiteral("wayland"));
    const std::optional<SessionWindow> window = WaitForWindow(QString::fromLatin1(c.window));
    ASSERT_TRUE(window.has_value()) << "not shown";
    ASSERT_EQ(window->shell.toStdString(), "xdg_shell");
    ASSERT_TRUE(Settings(c.settings).WriteInteger("Option", "SerPort", 0));  // the close writes it back (9)
    EndSession(program);
    const IniFile ini = Settings(c.settings);
    EXPECT_EQ(ini.ReadInteger("Option", "SerPort", -1), 9) << "the settings were not written at close";
    EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), 100);
    EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), 229);
    EXPECT_EQ(ini.ReadInteger("General", "InfoFormLeft", -1), 300);
    EXPECT_EQ(ini.ReadInteger("General", "InfoFormTop", -1), 350);
  }
}

}  // namespace
}  // namespace kolven::systest
