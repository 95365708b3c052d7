// Slave monitor management with real KolvenSlv processes: started, stacked,
// followed and closed by the real KolvenUtl window (offscreen).
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <signal.h>

#include <algorithm>
#include <vector>

#include "form_fixture.h"
#include "launcher.h"
#include "process_running_linux.h"
#include "slave_monitors.h"
#include "window_directory.h"

namespace kolven::test {
namespace {

constexpr int kSlaveHeight = 75;

class SlaveManagement : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    // The slave processes keep their settings files here, not beside the binary.
    qputenv("KOLVEN_SETTINGS_DIR", dir_.filePath(QStringLiteral("settings")).toLocal8Bit());
  }
  void TearDown() override {
    // Whatever a test left running: ask to close, then make sure.
    for (int n = 0; n <= kMaxSlaves; ++n)
      while (auto w = FindWindow(kSlaveWindowClass, n ? SlaveCaption(n) : QString())) {
        ::kill(static_cast<pid_t>(w->pid), SIGKILL);
        WaitUntil([&] { return !ProcessRunning(w->pid); }, 2s);
      }
    qunsetenv("KOLVEN_SETTINGS_DIR");
    FormTest::TearDown();
  }

  std::unique_ptr<TestForm> ShowForm(int storedSlaves = 0) {
    WriteSetting("RmtSlaves", std::to_string(storedSlaves));
    auto form = NewForm();
    form->Timer1->stop();
    form->move(100, 100);
    form->show();
    // The slave start posted once the window is on screen runs when the
    // event loop turns after that.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QCoreApplication::processEvents();
    return form;
  }

  // Slave n's window, or nothing.
  static std::optional<WindowRef> Slave(int n) { return FindWindow(kSlaveWindowClass, SlaveCaption(n)); }

  static QRect RectOf(int n) {
    auto w = Slave(n);
    return w ? GetWindowRect(*w).value_or(QRect()) : QRect();
  }

  void ExpectStacked(TKolvenForm& form, std::initializer_list<int> slaves) {
    for (int n : slaves)
      EXPECT_TRUE(WaitUntil([&] { return RectOf(n) == SlaveSlot(form.frameGeometry(), n, kSlaveHeight); }, 3s))
          << "slave " << n << " at " << RectOf(n).x() << "," << RectOf(n).y() << " " << RectOf(n).width() << "x"
          << RectOf(n).height();
  }

  void Choose(TKolvenForm& form, int count) {
    form.SlvComboBox->setCurrentIndex(count);
    form.SlvComboBoxChange();
  }

  static void WaitGone(qint64 pid) {
    EXPECT_TRUE(WaitUntil([&] { return !ProcessRunning(pid); }, 5s)) << pid;
  }

  // A slave monitor started by hand (or by another master).
  static qint64 StartByHand(int n) {
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/KolvenSlv");
    EXPECT_TRUE(LaunchProgram(program, {QStringLiteral("-%1").arg(n)}, QString(), 1, kSlaveStartTimeoutMs));
    auto w = Slave(n);
    EXPECT_TRUE(w.has_value()) << n;
    return w ? w->pid : 0;
  }
};

TEST(SlaveSlots, ColumnUnderTheMasterKeepsEachSlavesHeight) {
  const QRect master(40, 100, 772, 179);
  EXPECT_EQ(SlaveSlot(master, 1, 120), QRect(40, 279, 772, 120));
  EXPECT_EQ(SlaveSlot(master, 2, 120), QRect(40, 399, 772, 120));
  EXPECT_EQ(SlaveSlot(master, 7, 75), QRect(40, 279 + 6 * 75, 772, 75));
  EXPECT_EQ(SlaveCaption(3), "KOLVEN Slave3");
}

// At 125 % and 150 % a logical row is 1.25 or 1.5 device rows: stacked in
// logical pixels, roundings add up to device rows left empty between the
// windows. Each window is checked where Qt puts it on the device (its top
// mapped and rounded, its height scaled and rounded), against the device row
// under the window above it as that one landed.
TEST(SlaveSlots, NoDeviceRowIsLeftEmptyAndAtMostOneIsCoveredTwiceAtAnyScale) {
  for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
    for (const int origin : {0, 1080}) {
      const ScreenAxis axis{scale, origin};
      for (int masterTop = origin; masterTop < origin + 12; ++masterTop) {
        for (const int masterHeight : {179, 178}) {
          for (const int height : {75, 73, 120}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", origin " << origin << ", master at " << masterTop
                                            << " " << masterHeight << " high, slaves " << height);
            const QRect master(40, masterTop, 772, masterHeight);
            int below = axis.ToDevice(master.top()) + axis.HeightToDevice(master.height());
            for (int n = 1; n <= kMaxSlaves; ++n) {
              const QRect slot = SlaveSlot(master, n, height, axis);
              ASSERT_EQ(slot.left(), 40);
              ASSERT_EQ(slot.width(), 772);
              ASSERT_EQ(slot.height(), height);
              const int top = axis.ToDevice(slot.top());
              ASSERT_LE(top, below) << "slave " << n << ": a gap of " << top - below << " device rows";
              ASSERT_GE(top, below - 1) << "slave " << n << ": " << below - top << " device rows covered twice";
              below = top + axis.HeightToDevice(height);
            }
          }
        }
      }
    }
  }
}

TEST_F(SlaveManagement, ThreeSlavesStartInOrderDirectlyUnderTheMaster) {
  auto form = ShowForm();
  EXPECT_FALSE(FindWindow(kSlaveWindowClass, QString()));
  Choose(*form, 3);
  std::vector<qint64> pids;
  for (int n = 1; n <= 3; ++n) {
    auto w = Slave(n);
    ASSERT_TRUE(w) << n;
    pids.push_back(w->pid);
  }
  EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));  // started one after the other
  EXPECT_FALSE(Slave(4));
  ExpectStacked(*form, {1, 2, 3});
  EXPECT_EQ(RectOf(1).top(), form->frameGeometry().bottom() + 1);
}

TEST_F(SlaveManagement, ACountChangeRestartsTheWholeSet) {
  auto form = ShowForm();
  Choose(*form, 3);
  std::vector<qint64> old;
  for (int n = 1; n <= 3; ++n) old.push_back(Slave(n).value_or(WindowRef{}).pid);

  Choose(*form, 1);
  for (qint64 pid : old) WaitGone(pid);
  auto fresh = Slave(1);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(std::count(old.begin(), old.end(), fresh->pid), 0);  // a new process
  EXPECT_FALSE(Slave(2));
  EXPECT_FALSE(Slave(3));
  ExpectStacked(*form, {1});

  Choose(*form, 0);  // "無し"
  WaitGone(fresh->pid);
  EXPECT_FALSE(FindWindow(kSlaveWindowClass, QString()));
}

TEST_F(SlaveManagement, StartUpClosesLeftoversAndStartsTheStoredCount) {
  std::vector<qint64> leftovers{StartByHand(1), StartByHand(2), StartByHand(5)};
  auto form = ShowForm(2);
  EXPECT_EQ(form->SlvComboBox->currentIndex(), 2);
  ASSERT_TRUE(WaitUntil([&] { return Slave(2).has_value() && !ProcessRunning(leftovers[1]); }, 10s));
  for (qint64 pid : leftovers) WaitGone(pid);
  EXPECT_FALSE(Slave(5));
  ExpectStacked(*form, {1, 2});
}

TEST_F(SlaveManagement, TheColumnFollowsTheMasterAndKeepsEmptySlots) {
  auto form = ShowForm();
  Choose(*form, 3);
  ExpectStacked(*form, {1, 2, 3});

  auto second = Slave(2);
  ASSERT_TRUE(second);
  ASSERT_TRUE(PostCloseMessage(*second));  // closed by its user
  WaitGone(second->pid);

  form->move(30, 60);
  ExpectStacked(*form, {1, 3});
  EXPECT_FALSE(Slave(2));
  EXPECT_EQ(RectOf(3).top(), form->frameGeometry().bottom() + 1 + 2 * kSlaveHeight);
}

TEST_F(SlaveManagement, AKilledOrStoppedSlaveDoesNotHoldUpTheColumn) {
  auto form = ShowForm();
  Choose(*form, 3);
  ExpectStacked(*form, {1, 2, 3});
  auto killed = Slave(2);
  ASSERT_TRUE(killed);
  ::kill(static_cast<pid_t>(killed->pid), SIGKILL);  // its socket file stays behind
  WaitGone(killed->pid);
  form->move(50, 70);
  ExpectStacked(*form, {1, 3});
  EXPECT_FALSE(Slave(2));  // the stale entry is gone

  auto stopped = Slave(3);
  ASSERT_TRUE(stopped);
  ::kill(static_cast<pid_t>(stopped->pid), SIGSTOP);  // alive but deaf
  form->move(60, 80);                                 // bounded by the window directory's time-out
  ExpectStacked(*form, {1});
  ::kill(static_cast<pid_t>(stopped->pid), SIGCONT);
  form->move(70, 90);
  ExpectStacked(*form, {1, 3});
}

TEST_F(SlaveManagement, ExitClosesOnlyTheMastersCount) {
  auto form = ShowForm();
  Choose(*form, 2);
  const qint64 one = Slave(1)->pid, two = Slave(2)->pid;
  const qint64 five = StartByHand(5);
  form->close();
  WaitGone(one);
  WaitGone(two);
  EXPECT_TRUE(ProcessRunning(five));
  EXPECT_TRUE(Slave(5));
  EXPECT_EQ(Settings().ReadInteger("Option", "RmtSlaves", -9), 2);
}

TEST_F(SlaveManagement, AMissingSlaveProgramStartsNothingAndDoesNotHang) {
  auto form = ShowForm();
  BoxCloser boxes;  // the failed starts are told
  SlaveMonitors missing(
      dir_.filePath(QStringLiteral("no-such-program")), [&] { return form->frameGeometry(); }, [] { return 3; },
      nullptr);
  missing.Restart();
  EXPECT_FALSE(FindWindow(kSlaveWindowClass, QString()));
  EXPECT_EQ(boxes.texts.size(), 1);
}

// While a slave starts the master blocks, but its hook keeps running: a
// slave program that takes a second and never signals idle for input.
TEST_F(SlaveManagement, ARestartRunsTheMastersHookWhileASlaveStarts) {
  const QString slow = dir_.filePath(QStringLiteral("slow-slave"));
  {
    QFile script(slow);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexec sleep 1\n");
  }
  ASSERT_TRUE(QFile::setPermissions(slow, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  int calls = 0;
  SlaveMonitors slaves(
      slow, [] { return QRect(0, 0, 772, 179); }, [] { return 1; }, [&] { ++calls; });
  slaves.Restart();
  EXPECT_GE(calls, 1) << "the master's hook ran during the start";
}

TEST_F(SlaveManagement, SlavesThatCannotStartAreToldInOneBox) {
  BoxCloser boxes;
  const QString missing = dir_.filePath(QStringLiteral("no such dir/KolvenSlv"));
  int count = 3;
  SlaveMonitors slaves(
      missing, [] { return QRect(0, 0, 772, 179); }, [&] { return count; }, nullptr);
  slaves.Restart();
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.captions, QStringList{"エラー"});
  const QString& text = boxes.texts[0];
  EXPECT_TRUE(text.startsWith(QStringLiteral("スレーブモニタ 1, 2, 3 を起動できませんでした。"))) << text.toStdString();
  EXPECT_TRUE(text.contains(missing));
  EXPECT_GT(text.split('\n').size(), 2) << "with the reason: " << text.toStdString();
  EXPECT_FALSE(text.split('\n').last().isEmpty());

  count = 0;  // nothing to start: no box
  slaves.Restart();
  EXPECT_EQ(boxes.texts.size(), 1);
}

}  // namespace
}  // namespace kolven::test
