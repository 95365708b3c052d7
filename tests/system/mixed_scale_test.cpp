// Two monitors of different scale, as a laptop at 200 % beside an external
// screen at 100 % (x_world.sh --monitors mixed): the front panel opens on
// the laptop at twice its size in device pixels, run after run, keeps its
// stored placement (logical pixels of its screen), and its ✕ closes it where
// the user sees it.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include "glyph_button.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "support/system_line.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

// Runs an X tool and returns what it printed.
QString XTool(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  return process.waitForFinished(5000) ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// Window `id` in device pixels, as the X server has it.
QRect DeviceRect(const QString& id) {
  const QString text = XTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  const auto value = [&](const char* label) {
    const QRegularExpressionMatch match =
        QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(text);
    return match.hasMatch() ? match.captured(1).toInt() : -100000;
  };
  return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"));
}

class MixedScale : public testing::Test {
 protected:
  void SetUp() override {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || screens.size() != 2 ||
        screens[0]->devicePixelRatio() == screens[1]->devicePixelRatio())
      GTEST_SKIP() << "needs the mixed-scale X server of x_world.sh --monitors mixed";
    ASSERT_TRUE(folders_.valid());
    laptop_ = QGuiApplication::primaryScreen();
    ASSERT_EQ(laptop_->devicePixelRatio(), 2.0);
    program_ = folders_.Path(QStringLiteral("KolvenUtl"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KOLVEN_UTL_EXE), program_));
  }

  // The centre of the ✕ in the front panel's window, in logical pixels,
  // from a window of the same kind in this process (never shown).
  QPoint ExitButtonCentre() const {
    test::SystemLine line;
    TKolvenForm probe(folders_.Path(QStringLiteral("probe.INI")), line.io, line.pacer);
    return probe.ExitButton->mapTo(&probe, probe.ExitButton->rect().center());
  }

  // Starts the front panel, waits until it is shown, and closes it by a
  // click on its ✕ (where a scale of 2 puts it on the device). Returns the
  // window's device rectangle while it was open.
  QRect RunAndCloseByItsExitButton() {
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(program_, {});
    EXPECT_TRUE(program.waitForStarted(10000));
    QString window;
    QRect device;
    // Shown, and at the size the laptop's scale gives it (while Qt still
    // has it on the other screen it may first come up at its logical size).
    const bool shown = WaitUntil(
        [&] {
          const QStringList windows =
              XTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--pid"), QString::number(program.processId())})
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
          if (windows.size() != 1) return false;
          window = windows.front();
          device = DeviceRect(window);
          return device.size() == QSize(2 * TKolvenForm::kClientWidth, 2 * TKolvenForm::kClientHeight);
        },
        20s);
    EXPECT_TRUE(shown) << "shown at " << device.width() << "x" << device.height();
    const QPoint exit = ExitButtonCentre() * 2;
    XTool(QStringLiteral("xdotool"),
          {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(exit.x()),
           QString::number(exit.y()), QStringLiteral("click"), QStringLiteral("1")});
    const bool closed = program.waitForFinished(20000);
    EXPECT_TRUE(closed) << "a click on the ✕ did not close the program";
    if (!closed) {
      program.kill();
      program.waitForFinished(10000);
    }
    return device;
  }

  QRect Stored() const {
    const IniFile ini(QDir(folders_.settings()).filePath(QStringLiteral("KolvenUtl.INI")).toStdString());
    return QRect(ini.ReadInteger("General", "WinLeft", -1), ini.ReadInteger("General", "WinTop", -1),
                 ini.ReadInteger("General", "WinWidth", -1), ini.ReadInteger("General", "WinHeight", -1));
  }

  PrivateFolders folders_;
  QScreen* laptop_ = nullptr;
  QString program_;
};

TEST_F(MixedScale, ThePanelKeepsItsSizeAndPlacementRunAfterRunAndItsExitButtonCloses) {
  // First start: centred on the laptop, in its logical pixels.
  const QRect first = RunAndCloseByItsExitButton();
  const QRect area = laptop_->geometry();
  const QRect centred(area.x() + (area.width() - TKolvenForm::kClientWidth) / 2,
                      area.y() + (area.height() - TKolvenForm::kClientHeight) / 2, TKolvenForm::kClientWidth,
                      TKolvenForm::kClientHeight);
  EXPECT_EQ(Stored(), centred);
  // The stored logical position is where the window was on the device: the
  // laptop's logical origin is its device origin, each logical pixel two.
  EXPECT_EQ(first.topLeft(), area.topLeft() + (centred.topLeft() - area.topLeft()) * 2);

  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    EXPECT_EQ(RunAndCloseByItsExitButton(), first) << "not where and as large as the first run";
    EXPECT_EQ(Stored(), centred) << "the stored placement changed";
  }
}

}  // namespace
}  // namespace kolven::systest
