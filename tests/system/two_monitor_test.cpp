// A desktop of two monitors side by side, the primary one on the right, not
// at the origin (x_world.sh --monitors 2): a slave monitor's window on its
// first start opens centred on the primary monitor, and a position stored on
// the other monitor is kept as it is.
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include "ded_eza_form.h"
#include "ini_file.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

class TwoMonitors : public testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || QGuiApplication::screens().size() != 2)
      GTEST_SKIP() << "needs the two-monitor X server of x_world.sh --monitors 2";
    ASSERT_TRUE(folders_.valid());
    primary_ = QGuiApplication::primaryScreen()->geometry();
  }
  // Where the X server shows the window captioned `caption` (what the user
  // sees), or an empty rectangle.
  static QRect OnScreen(const QString& caption) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), caption});
    if (!info.waitForFinished(5000)) return {};
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    const auto value = [&](const char* label) {
      const QRegularExpression line(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
      const QRegularExpressionMatch match = line.match(text);
      return match.hasMatch() ? match.captured(1).toInt() : -100000;
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
  }

  // True when the real slave monitor, started as a program, shows its window at `expected`.
  bool OpensAt(const QRect& expected) {
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(KOLVEN_SLV_EXE), {QStringLiteral("-1")});
    EXPECT_TRUE(program.waitForStarted(10000));
    QRect at;
    const bool there = WaitUntil(
        [&] {
          at = OnScreen(QStringLiteral("KOLVEN Slave1"));
          return at == expected;
        },
        20s);
    EXPECT_TRUE(there) << "opened at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    program.kill();
    program.waitForFinished(10000);
    return there;
  }
  void Store(int left, int top) {
    IniFile ini(QDir(folders_.settings()).filePath(QStringLiteral("KolvenSlv1.INI")).toStdString());
    ASSERT_TRUE(ini.WriteInteger("General", "WinLeft", left));
    ASSERT_TRUE(ini.WriteInteger("General", "WinTop", top));
  }
  PrivateFolders folders_;
  QRect primary_;
};

TEST_F(TwoMonitors, FirstStartIsCentredOnThePrimaryMonitorAndAStoredPlaceIsKept) {
  ASSERT_NE(primary_.topLeft(), QPoint(0, 0)) << "the primary monitor should not be at the origin";
  const QSize designed(TDedEzaForm::kClientWidth, TDedEzaForm::kClientHeight);
  const QPoint centred(primary_.x() + (primary_.width() - designed.width()) / 2,
                       primary_.y() + (primary_.height() - designed.height()) / 2);
  EXPECT_TRUE(OpensAt(QRect(centred, designed)));

  // On the other monitor, partly left of the primary one: nothing is adjusted.
  Store(100, 50);
  EXPECT_TRUE(OpensAt(QRect(QPoint(100, 50), designed)));
}

}  // namespace
}  // namespace kolven::systest
