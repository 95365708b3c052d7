// The programs on a desktop: a real X server with a real window manager
// (openbox), which frames windows, places them and takes its time to show
// them. Started by x_world.sh; see tests/desktop.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include "ded_eza_form.h"
#include "error_box.h"
#include "glyph_button.h"
#include "info_form.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "process_running_linux.h"
#include "recorder.h"
#include "serial.h"
#include "slave_monitors.h"
#include "support/recorder_unit.h"
#include "support/system_line.h"
#include "system_support.h"
#include "window_directory.h"
#include "window_placement.h"

namespace kolven::systest {
namespace {

using namespace std::chrono_literals;

const QColor kFormColour(20, 20, 20);

bool UnderAWindowManager() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

QString SlaveClass() { return QString::fromLatin1(TDedEzaForm::kWindowClass); }

// Runs an X tool and returns what it printed.
QString XTool(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  return process.waitForFinished(5000) ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The rectangle of window `id` itself on the screen, as the X server has it.
QRect WindowOnScreen(WId id) {
  const QString text = XTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
  const auto value = [&](const char* label) {
    const QRegularExpression line(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
    const QRegularExpressionMatch match = line.match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -100000;
  };
  return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

// The outer rectangle of window `id` with the window manager's frame, as the
// X server shows it (what the user sees): the window's own rectangle widened
// by the frame the manager announces. Empty while the window has no frame.
QRect FrameOnScreen(WId id) {
  const QString extents = XTool(QStringLiteral("xprop"),
                                {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_FRAME_EXTENTS")});
  const QRegularExpressionMatch frame =
      QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
  if (!frame.hasMatch()) return {};
  const QRect client = WindowOnScreen(id);
  return client.adjusted(-frame.captured(1).toInt(), -frame.captured(3).toInt(), frame.captured(2).toInt(),
                         frame.captured(4).toInt());
}

class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    if (!UnderAWindowManager()) GTEST_SKIP() << "needs the X server of x_world.sh";
    ASSERT_TRUE(folders_.valid());
  }
  QString SettingsFile(const QString& base) const {
    return QDir(folders_.settings()).filePath(base + QStringLiteral(".INI"));
  }
  // A copy of a program in the test's folder, so that programs it starts
  // from its own folder are the test's.
  QString CopyProgram(const char* path, const char* name) {
    const QString copy = folders_.Path(QString::fromLatin1(name));
    EXPECT_TRUE(QFile::copy(QString::fromLatin1(path), copy));
    return copy;
  }

  PrivateFolders folders_;
  test::SystemLine line_;  // the forms' ports and clock
};

// The program-list window keeps the outer rectangle stored for it, frame
// included, run after run: the window manager's frame neither grows it nor
// moves it, and a run that never shows the window leaves it as it was.
TEST_F(Desktop, ProgramListKeepsItsStoredBoundsRunAfterRun) {
  const QString settings = SettingsFile(QStringLiteral("KolvenUtl"));
  {
    IniFile ini(settings.toStdString());
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormLeft", 100));
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormTop", 50));
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormWidth", 400));
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormHeight", 400));
  }
  const auto stored = [&] {
    const IniFile ini(settings.toStdString());
    return QRect(ini.ReadInteger("General", "InfoFormLeft", -1), ini.ReadInteger("General", "InfoFormTop", -1),
                 ini.ReadInteger("General", "InfoFormWidth", -1), ini.ReadInteger("General", "InfoFormHeight", -1));
  };
  for (int run = 1; run <= 4; ++run) {
    IniFile ini(settings.toStdString());
    QWidget main(nullptr, Qt::FramelessWindowHint);
    main.setGeometry(300, 300, 200, 100);
    main.show();
    auto* list = new TInfoForm(ini, main, &main);
    list->setWindowTitle(QStringLiteral("プログラム一覧"));
    if (run != 3) {  // the third run never opens the list
      list->ShowInFront();
      const QSize size(MulDiv(400, list->logicalDpiX(), 96), MulDiv(400, list->logicalDpiX(), 96));
      // On screen with the window manager's frame round it, the frame on the
      // stored rectangle (the frame is more than the window inside it).
      QRect frame;
      EXPECT_TRUE(WaitUntil(
          [&] {
            frame = FrameOnScreen(list->winId());
            return frame == QRect(QPoint(100, 50), size);
          },
          10s))
          << "run " << run << ": frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
          << frame.height();
    }
    list->close();
    EXPECT_EQ(stored(), QRect(100, 50, 400, 400)) << "run " << run;
  }
}

// A slave monitor shows the watchdog's box when its unit falls silent; a
// close request that arrives meanwhile (the master's count change or exit)
// closes the form and its box together: the window leaves the directory at
// once, the tick stops and the port is not opened again.
TEST_F(Desktop, SlaveWithItsBoxOpenClosesOnAPostedClose) {
  const auto started = test::StartRecorder(4, folders_.ports().toStdString());
  sim::Recorder& unit = *started;
  ASSERT_TRUE(IniFile(SettingsFile(QStringLiteral("KolvenSlv1")).toStdString()).WriteInteger("Option", "SerPort", 4));
  const QString folder = folders_.settings();
  auto* form = new TDedEzaForm(
      QStringLiteral("-1"), [folder](const QString& base) { return QDir(folder).filePath(base + ".INI"); }, line_.io,
      line_.pacer);
  QPointer<TDedEzaForm> alive(form);
  const QWidget* const formAddress = form;
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->show();
  ASSERT_TRUE(WaitUntil([&] { return form->ConnectAction->isEnabled(); }));
  form->ConnectAction->trigger();
  ASSERT_TRUE(form->session().Remote());
  ASSERT_TRUE(WaitUntil([&] { return form->session().RcvTmr() > 0; }));  // the watchdog is armed
  const auto ref = OffThread([] { return FindWindow(SlaveClass(), QStringLiteral("KOLVEN Slave1")); });
  ASSERT_TRUE(ref.has_value());

  // The master's close request comes while the box is open.
  const QWidget* boxParent = nullptr;
  bool posted = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || posted) return;
    boxParent = box->parentWidget();
    posted = PostCloseMessage(*ref);
  });
  watcher.start(5);
  unit.SetMisbehaviour({.silent = true});
  ASSERT_TRUE(WaitUntil([&] { return posted; }, 10s)) << "no box";
  EXPECT_TRUE(WaitUntil([&] { return alive.isNull() && QApplication::activeModalWidget() == nullptr; }, 10s))
      << "the form or its box is still open";
  EXPECT_EQ(boxParent, formAddress) << "the box does not belong to its form";
  EXPECT_FALSE(OffThread([] { return FindWindow(SlaveClass(), QStringLiteral("KOLVEN Slave1")); }).has_value());
  // The session was not taken back to 9600 after the close.
  EXPECT_TRUE(unit.WaitForHostRate(57600, 1000ms));
  const IniFile ini(SettingsFile(QStringLiteral("KolvenSlv1")).toStdString());
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 0), 4);
  for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
}

// The visible windows of process `pid` (through the window manager's
// _NET_WM_PID), as X window ids.
QStringList VisibleWindowsOf(qint64 pid) {
  return XTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(pid)})
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Clicks mouse button `button` at `point` in X window `window`.
void XClick(const QString& window, const QPoint& point, int button) {
  XTool(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
         QString::number(point.y()), QStringLiteral("click"), QString::number(button)});
}

// Presses `key` (an xdotool key name) in the window that has the focus.
void XKey(const QString& key) { XTool(QStringLiteral("xdotool"), {QStringLiteral("key"), key}); }

// Whether process `pid` has the device `path` open.
bool Holds(qint64 pid, const std::string& path) {
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System))
    if (QFile::symLinkTarget(fds.filePath(fd)).toStdString() == path) return true;
  return false;
}

// The centre of a slave monitor's connect button in its window, taken from a
// window of the same kind in this process (never shown, never connected).
QPoint SlaveConnectButtonCentre(const QString& settingsFolder) {
  test::SystemLine line;
  TDedEzaForm probe(
      QStringLiteral("-7"),
      [settingsFolder](const QString& base) { return QDir(settingsFolder).filePath(base + ".INI"); }, line.io,
      line.pacer);
  return probe.BitBtn8->mapTo(&probe, probe.BitBtn8->rect().center());
}

// A slave monitor in its own process, with the watchdog's box open (its unit
// fell silent after the connect), closed by the front panel in this process:
// by a count change and by the panel's exit. Each time the slave ends at
// once, box and all, and its port is free for whoever comes next.
TEST_F(Desktop, SlaveProcessWithItsBoxOpenEndsOnTheMastersCountChangeAndExit) {
  const auto started = test::StartRecorder(4, folders_.ports().toStdString(), [](sim::RecorderOptions& o) {
    // The slave closed with its box open never says "Q": the unit leaves
    // remote mode on its own, so that the next slave's connect at 9600 is heard.
    o.remoteTimeoutMs = 2000;
  });
  sim::Recorder& unit = *started;
  ASSERT_TRUE(IniFile(SettingsFile(QStringLiteral("KolvenSlv1")).toStdString()).WriteInteger("Option", "SerPort", 4));
  const QPoint connectButton = SlaveConnectButtonCentre(folders_.settings());

  // Connects slave 1 by a click on its button and silences the unit once
  // its answer is out: the slave's watchdog opens its box. Returns the
  // slave's process id.
  std::size_t connects = 0;
  const auto slaveWithBoxOpen = [&]() -> qint64 {
    const auto slave = FindWindow(QString::fromLatin1(kSlaveWindowClass), SlaveCaption(1));
    if (!slave) return 0;
    unit.SetMisbehaviour({});
    EXPECT_TRUE(unit.WaitForRemote(false, 10000ms));
    EXPECT_TRUE(unit.WaitForHostRate(9600, 5000ms));  // the slave has its port open
    QStringList windows;
    EXPECT_TRUE(WaitUntil([&] { return (windows = VisibleWindowsOf(slave->pid)).size() == 1; }, 10s));
    if (windows.size() != 1) return 0;
    // The window manager may still be moving the window to its slot under
    // the panel, and a click where it was goes astray: click again until the
    // unit hears the connect (a click on a connected slave does nothing).
    ++connects;
    bool heard = false;
    for (int click = 0; click < 5 && !heard; ++click) {
      XClick(windows.front(), connectButton, 1);
      heard = unit.transcript().WaitForCommand("E", 2000ms, connects);
    }
    EXPECT_TRUE(unit.transcript().WaitForSent("C0C", 10000ms, connects))
        << "the click did not connect the slave (connect " << connects << ")";
    unit.SetMisbehaviour({.silent = true});
    EXPECT_TRUE(WaitUntil([&] { return (windows = VisibleWindowsOf(slave->pid)).size() == 2; }, 15s)) << "no box";
    return slave->pid;
  };

  IniFile(SettingsFile(QStringLiteral("KolvenUtl")).toStdString()).WriteInteger("Option", "RmtSlaves", 1);
  auto master = std::make_unique<TKolvenForm>(SettingsFile(QStringLiteral("KolvenUtl")), line_.io, line_.pacer);
  master->show();
  ASSERT_TRUE(
      WaitUntil([] { return FindWindow(QString::fromLatin1(kSlaveWindowClass), SlaveCaption(1)).has_value(); }, 20s));

  const qint64 first = slaveWithBoxOpen();
  ASSERT_NE(first, 0);
  master->SlvComboBox->setCurrentIndex(2);  // one more slave: the set starts again
  master->SlvComboBoxChange();
  EXPECT_TRUE(WaitUntil([&] { return !ProcessRunning(first); }, 5s)) << "the slave with its box open is still running";
  const auto again = FindWindow(QString::fromLatin1(kSlaveWindowClass), SlaveCaption(1));
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->pid, first);
  EXPECT_TRUE(WaitUntil([&] { return Holds(again->pid, unit.PtyPath()); }, 5s))
      << "the restarted slave did not get the port";

  const qint64 second = slaveWithBoxOpen();
  ASSERT_NE(second, 0);
  master->close();
  master.reset();
  EXPECT_TRUE(WaitUntil([&] { return !ProcessRunning(second); }, 5s))
      << "the slave with its box open outlived the master";
  EXPECT_TRUE(ComOpen(4, 9600, 0)) << ComLastError();
  ComClose(4);
  EXPECT_FALSE(FindWindow(QString::fromLatin1(kSlaveWindowClass), QString()).has_value());
}

// The front panel's lists and boxes open over the panel, as the window
// manager frames it: the real program's slave count list, its about box,
// opened from its popup menu twice, and an error box such as the watchdog's.
TEST_F(Desktop, BoxesOpenOverTheFrontPanel) {
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(CopyProgram(KOLVEN_UTL_EXE, "KolvenUtl"), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  QStringList windows;
  ASSERT_TRUE(WaitUntil([&] { return (windows = VisibleWindowsOf(program.processId())).size() == 1; }, 20s));
  const QString panelWindow = windows.front();
  QRect panel;
  ASSERT_TRUE(WaitUntil([&] { return (panel = FrameOnScreen(panelWindow.toULongLong())).isValid(); }, 10s));
  // The slave count selector's list opens at the selector, not where the
  // panel would be if it sat in the screen's corner.
  const QPoint selector(310, 143);
  XClick(panelWindow, selector, 1);
  QRect list;
  EXPECT_TRUE(WaitUntil(
      [&] {
        windows = VisibleWindowsOf(program.processId());
        windows.removeAll(panelWindow);
        return windows.size() == 1 && (list = WindowOnScreen(windows.front().toULongLong())).isValid();
      },
      10s))
      << "no list";
  EXPECT_LT((list.topLeft() - (panel.topLeft() + selector)).manhattanLength(), 300)
      << "list at " << list.x() << "," << list.y() << ", panel at " << panel.x() << "," << panel.y();
  XKey(QStringLiteral("Escape"));
  EXPECT_TRUE(WaitUntil([&] { return VisibleWindowsOf(program.processId()).size() == 1; }, 10s));

  for (int opening = 1; opening <= 2; ++opening) {
    // The popup menu, from the panel's background. A click that comes while
    // the last box is still going away may be lost: click again then.
    QStringList menu;
    for (int click = 0; click < 5 && menu.size() != 1; ++click) {
      XClick(panelWindow, QPoint(500, 150), 3);
      WaitUntil(
          [&] {
            menu = VisibleWindowsOf(program.processId());
            menu.removeAll(panelWindow);
            return menu.size() == 1;
          },
          2s);
    }
    ASSERT_EQ(menu.size(), 1) << "opening " << opening << ": no popup menu";
    XKey(QStringLiteral("a"));  // "バージョン情報(&A)"
    QRect box;
    EXPECT_TRUE(WaitUntil(
        [&] {
          windows = VisibleWindowsOf(program.processId());
          windows.removeAll(panelWindow);
          windows.removeAll(menu.front());
          return windows.size() == 1 && (box = FrameOnScreen(windows.front().toULongLong())).isValid();
        },
        10s))
        << "opening " << opening << ": no about box";
    EXPECT_TRUE(panel.contains(box.center())) << "opening " << opening << ": box at " << box.x() << "," << box.y()
                                              << ", panel at " << panel.x() << "," << panel.y();
    XKey(QStringLiteral("Return"));  // its OK button
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindowsOf(program.processId()).size() == 1; }, 10s));
  }
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  EXPECT_TRUE(program.waitForFinished(20000));

  TKolvenForm master(SettingsFile(QStringLiteral("KolvenUtl")), line_.io, line_.pacer);
  master.show();
  ASSERT_TRUE(WaitUntil([&] { return FrameOnScreen(master.winId()).isValid(); }, 10s));
  panel = FrameOnScreen(master.winId());
  QRect box;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    box = FrameOnScreen(modal->winId());
    if (box.isValid()) modal->close();
  });
  watcher.start(20);
  ShowErrorBox(QStringLiteral("応答がありません"), QString(), &master);  // returns once the watcher closed it
  EXPECT_TRUE(panel.contains(box.center())) << "error box at " << box.x() << "," << box.y();
}

// The real front panel from the keyboard alone, against emulated recorders on
// COM2 and COM5: the focus starts on the port selector (nothing to connect
// to yet), whose list opens with Alt+Down and chooses COM5; Tab goes on to
// connect; Space connects and leaves the focus on disconnect, so a second
// Space disconnects instead of ending the program; the recorder keys reach
// the unit from anywhere in the window; Tab reaches the slave count, whose
// list opens and closes without a choice; Shift+F10 opens the popup menu.
TEST_F(Desktop, KeyboardAloneChoosesAPortConnectsPressesKeysAndDisconnects) {
  const auto other = test::StartRecorder(2, folders_.ports().toStdString());
  const auto started =
      test::StartRecorder(5, folders_.ports().toStdString(), [](sim::RecorderOptions& o) { o.answerAfterMs = 20; });
  sim::Recorder& unit = *started;
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(CopyProgram(KOLVEN_UTL_EXE, "KolvenUtl"), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  const qint64 pid = program.processId();
  QStringList windows;
  ASSERT_TRUE(WaitUntil([&] { return (windows = VisibleWindowsOf(pid)).size() == 1; }, 20s));
  const QString panelWindow = windows.front();
  ASSERT_TRUE(WaitUntil([&] { return FrameOnScreen(panelWindow.toULongLong()).isValid(); }, 10s));
  const auto running = [&] { return program.state() == QProcess::Running; };

  // The list a key opened: the one window of the program besides the panel.
  const auto openList = [&](QRect* list) {
    return WaitUntil(
        [&] {
          windows = VisibleWindowsOf(pid);
          windows.removeAll(panelWindow);
          return windows.size() == 1 && (*list = WindowOnScreen(windows.front().toULongLong())).isValid();
        },
        10s);
  };
  const auto listClosed = [&] { return WaitUntil([&] { return VisibleWindowsOf(pid).size() == 1; }, 10s); };

  // The focus starts on the port selector; the window manager may take a
  // moment to give the window the keyboard, so the key is repeated until the
  // list opens.
  QRect portList;
  bool opened = false;
  for (int press = 0; press < 5 && !opened; ++press) {
    XKey(QStringLiteral("alt+Down"));
    opened = WaitUntil([&] { return VisibleWindowsOf(pid).size() == 2; }, 2s);
  }
  ASSERT_TRUE(opened) << "Alt+Down did not open the port list";
  ASSERT_TRUE(openList(&portList));
  XKey(QStringLiteral("End"));  // COM5, the last of COM2 and COM5
  XKey(QStringLiteral("Return"));
  ASSERT_TRUE(listClosed());
  ASSERT_TRUE(WaitUntil([&] { return Holds(pid, unit.PtyPath()); }, 10s)) << "COM5 was not opened";
  EXPECT_FALSE(Holds(pid, other->PtyPath()));

  XKey(QStringLiteral("Tab"));  // on to connect, now that a port is open
  XKey(QStringLiteral("space"));
  ASSERT_TRUE(unit.WaitForRemote(true, 10000ms)) << "Space on connect did not connect";

  // The focus moved to disconnect, never on to the exit button.
  XKey(QStringLiteral("space"));
  ASSERT_TRUE(unit.WaitForRemote(false, 10000ms)) << "the second Space did not disconnect";
  EXPECT_TRUE(running()) << "the second Space ended the program";
  XKey(QStringLiteral("space"));  // back on connect
  ASSERT_TRUE(unit.WaitForRemote(true, 10000ms)) << "the third Space did not connect again";

  // The recorder keys, with the focus on disconnect.
  for (const auto& [key, command] :
       {std::pair{"F5", "K4"}, std::pair{"Left", "K5"}, std::pair{"Right", "K6"}, std::pair{"Return", "K7"},
        std::pair{"F9", "K3"}, std::pair{"F10", "K2"}, std::pair{"F11", "K1"}}) {
    XKey(QString::fromLatin1(key));
    EXPECT_TRUE(unit.transcript().WaitForCommand(command, 5000ms)) << key << " did not reach the recorder";
  }

  // Tab reaches the slave count: its list is the longer one (None and 1..7).
  XKey(QStringLiteral("Tab"));
  XKey(QStringLiteral("alt+Down"));
  QRect slaveList;
  ASSERT_TRUE(openList(&slaveList)) << "Tab did not reach the slave count";
  EXPECT_GT(slaveList.height(), portList.height());
  XKey(QStringLiteral("Escape"));
  ASSERT_TRUE(listClosed());

  // Shift+F10 opens the popup menu; its L lists the programs, in a window
  // that Escape closes.
  XKey(QStringLiteral("shift+F10"));
  QRect menu;
  ASSERT_TRUE(openList(&menu)) << "Shift+F10 did not open the popup menu";
  XKey(QStringLiteral("l"));
  ASSERT_TRUE(unit.transcript().WaitForCommand("LS4", 10000ms)) << "the program list was not asked for";
  QRect programs;
  ASSERT_TRUE(WaitUntil(
      [&] {
        windows = VisibleWindowsOf(pid);
        windows.removeAll(panelWindow);
        return windows.size() == 1 && (programs = WindowOnScreen(windows.front().toULongLong())).height() > 200;
      },
      10s))
      << "no program list";
  XKey(QStringLiteral("Escape"));
  ASSERT_TRUE(listClosed()) << "Escape did not close the program list";

  // Back to disconnect, and Space.
  XKey(QStringLiteral("shift+Tab"));
  XKey(QStringLiteral("space"));
  EXPECT_TRUE(unit.WaitForRemote(false, 10000ms)) << "Space on disconnect did not disconnect";
  EXPECT_TRUE(unit.transcript().WaitForCommand("Q", 5000ms, 2));
  EXPECT_TRUE(running());
  EXPECT_EQ(unit.transcript().CommandCount("K4"), 1U) << "a key went to the unit twice";

  ::kill(static_cast<pid_t>(pid), SIGTERM);
  EXPECT_TRUE(program.waitForFinished(20000));
}

// Grabs a rectangle of the screen as it is shown now.
QImage Grab(const QRect& rect) {
  return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

int PixelsOf(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += QColor(image.pixel(x, y)) == colour ? 1 : 0;
  return count;
}

// The front panel is drawn before its slave monitors start, also when a
// slave never becomes idle for input (the master waits for it, blocked); and
// a SIGTERM (the desktop session ending) closes the master as its user
// would: settings and placement written.
TEST_F(Desktop, MasterIsDrawnWhileASlaveStartsAndCloseOnSigterm) {
  const QString master = CopyProgram(KOLVEN_UTL_EXE, "KolvenUtl");
  const QString started = folders_.Path(QStringLiteral("slave-started"));
  {  // A slave program that never signals idle for input.
    QFile fake(folders_.Path(QStringLiteral("KolvenSlv")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\necho $$ > \"" + QFile::encodeName(started) + ".tmp\"\nmv \"" + QFile::encodeName(started) +
               ".tmp\" \"" + QFile::encodeName(started) + "\"\nexec sleep 60\n");
    fake.close();
    ASSERT_TRUE(fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  const QString settings = SettingsFile(QStringLiteral("KolvenUtl"));
  ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("Option", "RmtSlaves", 1));

  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(master, {});
  ASSERT_TRUE(program.waitForStarted(10000));
  ASSERT_TRUE(WaitUntil([&] { return QFile::exists(started); }, 20s)) << "the slave was not started";

  // Centred on the screen when nothing is stored; blocked in the slave's start now.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect panel(screen.x() + (screen.width() - 772) / 2, screen.y() + (screen.height() - 179) / 2, 772, 179);
  const QImage shown = Grab(panel);
  // The dark grey round the black panel: the ears alone are 2 x 30 x 179 pixels.
  EXPECT_GT(PixelsOf(shown, kFormColour), 8000) << "the front panel is not drawn";
  shown.save(folders_.Path(QStringLiteral("panel.png")));

  ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
  QFile pidFile(started);
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const pid_t slave = static_cast<pid_t>(pidFile.readAll().trimmed().toInt());
  ASSERT_GT(slave, 0);
  ::kill(slave, SIGKILL);  // the start ends; the master gets to the signal
  ASSERT_TRUE(program.waitForFinished(20000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  const IniFile ini(settings.toStdString());
  EXPECT_EQ(ini.ReadInteger("Option", "RmtSlaves", -1), 1);
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), panel.x());
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), panel.y());
  EXPECT_EQ(ini.ReadInteger("General", "WinState", -1), 0);
}

// The X window that has the keyboard focus, as the window manager announces it.
QString ActiveWindow() { return XTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(); }

// After the start the front panel has the keyboard focus (the recorder's
// keys reach it), also when the slave monitors it started appeared after it
// and each was given the focus by the window manager as it did. At 100, 125
// and 150 % the slaves sit in a column under the panel in device pixels: no
// row left empty between two windows, at most one covered by both.
TEST_F(Desktop, FrontPanelHasTheFocusAfterStartingItsSlaveMonitorsStackedWithoutGaps) {
  const QString master = CopyProgram(KOLVEN_UTL_EXE, "KolvenUtl");
  CopyProgram(KOLVEN_SLV_EXE, "KolvenSlv");
  const QString settings = SettingsFile(QStringLiteral("KolvenUtl"));
  ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("Option", "RmtSlaves", 3));
  for (const char* scale : {"1", "1.25", "1.5"}) {
    // High enough on the screen for the column of three at every scale.
    ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("General", "WinLeft", 101));
    ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("General", "WinTop", 33));
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));  // the slaves inherit it
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(master, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    QStringList panel;
    ASSERT_TRUE(WaitUntil([&] { return (panel = VisibleWindowsOf(program.processId())).size() == 1; }, 20s));
    // The device rows of the panel and slaves 1..3 (empty while one is missing).
    const auto column = [&] {
      std::vector<QRect> rects{WindowOnScreen(panel.front().toULongLong())};
      for (int n = 1; n <= 3; ++n) {
        const QStringList slave =
            XTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--name"), QStringLiteral("^KOLVEN Slave%1$").arg(n)})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (slave.size() != 1) return std::vector<QRect>{};
        rects.push_back(WindowOnScreen(slave.front().toULongLong()));
      }
      return rects;
    };
    std::vector<QRect> rects;
    const auto stacked = [&] {
      rects = column();
      if (rects.empty()) return false;
      for (std::size_t i = 1; i < rects.size(); ++i) {
        const int below = rects[i - 1].top() + rects[i - 1].height();  // the first row under the window above
        if (rects[i].top() > below || rects[i].top() < below - 1 || rects[i].left() != rects[0].left() ||
            rects[i].width() != rects[0].width())
          return false;
      }
      return true;
    };
    QString shown;
    EXPECT_TRUE(WaitUntil(stacked, 30s)) << "not stacked: " << [&] {
      for (const QRect& r : rects)
        shown += QStringLiteral("%1,%2 %3x%4; ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
      return shown.toStdString();
    }();
    QString active;
    EXPECT_TRUE(WaitUntil([&] { return (active = ActiveWindow()) == panel.front(); }, 10s))
        << "the focus is in window " << active.toStdString() << ", not in the panel " << panel.front().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(20000));
    ASSERT_TRUE(WaitUntil([&] { return !FindWindow(SlaveClass(), QString()).has_value(); }, 20s));
  }
}

// A slave monitor that cannot publish its window says so in its box, and a
// SIGTERM or SIGHUP still closes it as its user would, box open or not:
// the process ends and its settings are written.
TEST_F(Desktop, SlaveThatCannotPublishSaysSoAndEndsOnSigtermOrSighup) {
  const QString slave = CopyProgram(KOLVEN_SLV_EXE, "KolvenSlv");
  const QString openFolder = folders_.Path(QStringLiteral("open-windows"));
  ASSERT_TRUE(QDir().mkpath(openFolder));
  ASSERT_TRUE(QFile::setPermissions(openFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther));
  for (const int signal : {SIGTERM, SIGHUP}) {
    const int n = signal == SIGTERM ? 2 : 3;
    const QString settings = SettingsFile(QStringLiteral("KolvenSlv%1").arg(n));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOLVEN_WINDOWS_DIR"), openFolder);  // open to others: refused
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(slave, {QStringLiteral("-%1").arg(n)});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The box, named after nothing but its caption, over the slave's window.
    QProcess tree;
    const auto boxShown = [&] {
      tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
      tree.waitForFinished(5000);
      return QString::fromUtf8(tree.readAllStandardOutput()).contains(QStringLiteral("エラー"));
    };
    EXPECT_TRUE(WaitUntil(boxShown, 20s)) << "no box about the window directory";
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
    ASSERT_TRUE(program.waitForFinished(20000)) << "signal " << signal;
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "signal " << signal;
    const IniFile ini(settings.toStdString());
    EXPECT_EQ(ini.ReadInteger("Option", "SerPort", -1), 0) << "signal " << signal;
    EXPECT_NE(ini.ReadInteger("General", "WinLeft", -100000), -100000) << "signal " << signal;
  }
}

}  // namespace
}  // namespace kolven::systest
