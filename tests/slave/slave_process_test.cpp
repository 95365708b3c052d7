// The real KolvenSlv program as a master sees it: started with "-3", found in
// the window directory by class and caption, measured, moved and closed.
#include <QFile>

#include "launcher.h"
#include "slave_fixture.h"
#include "window_directory.h"

namespace kolven::test {
namespace {

using SlaveProcess = SlaveTest;

// The process has ended: no longer listed, or a zombie waiting for its reaper.
bool ProcessGone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  const qsizetype paren = line.lastIndexOf(')');
  return paren < 0 || line.mid(paren + 2, 1) == "Z";
}

TEST_F(SlaveProcess, StartedWithMinus3ItIsFoundMovedAndClosedByItsWindow) {
  // A copy of the program in the test's folder keeps its settings file there.
  const QString program = dir_.filePath(QStringLiteral("KolvenSlv"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVEN_SLV_EXE), program));
  sim::Recorder& unit = StartUnit(4);
  StorePort(3, 4);

  ASSERT_TRUE(LaunchProgram(program, {QStringLiteral("-3")}, dir_.path(), 1, 30000));
  std::optional<WindowRef> window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        window = FindWindow(QStringLiteral("TDedEzaForm"), QStringLiteral("KOLVEN Slave3"));
        return window.has_value();
      },
      20s));
  EXPECT_EQ(window->className, "TDedEzaForm");
  EXPECT_EQ(window->caption, "KOLVEN Slave3");
  EXPECT_FALSE(FindWindow(QStringLiteral("TDedEzaForm"), QStringLiteral("KOLVEN Slave1")).has_value());
  // Its own settings file named the port: open at the idle rate.
  EXPECT_TRUE(unit.WaitForHostRate(9600, 5000ms));

  const std::optional<QRect> designed = GetWindowRect(*window);
  ASSERT_TRUE(designed.has_value());
  EXPECT_EQ(designed->size(), QSize(772, 75));

  // The master stacks it: its left and width, the slave's own height.
  const QRect placed(140, 279, 772, designed->height());
  ASSERT_TRUE(MoveWindow(*window, placed, true));
  EXPECT_EQ(GetWindowRect(*window), placed);

  ASSERT_TRUE(PostCloseMessage(*window));
  ASSERT_TRUE(WaitUntil([&] { return ProcessGone(window->pid); }, 20s));
  EXPECT_FALSE(FindWindow(QStringLiteral("TDedEzaForm"), QStringLiteral("KOLVEN Slave3")).has_value());

  // The close ran the form's close handler: port and the imposed placement stored.
  const IniFile ini = Settings(3);
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 0), 4);
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), 140);
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), 279);
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", -1), 772);
  // No session was active: nothing was sent.
  EXPECT_EQ(unit.transcript().CommandCount("Q"), 0u);
}

}  // namespace
}  // namespace kolven::test
