// The placement functions on real widgets (offscreen platform).
#include "ini_file.h"
#include "test_support.h"
#include "window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace kolven {
namespace {

// Expected positions are computed from screen_, as the screen size is known only at run time. The
// widgets are frameless, so frameGeometry equals the inner geometry and both compare with the same
// numbers.
class PlacementWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    screen_ = DescribeScreen();
    ASSERT_GT(screen_.width, 0);
  }
  IniFile Settings(const std::string& general = "") {
    const std::string path = dir_.filePath("KolvenSlv1.INI").toStdString();
    test::WriteAll(path, "[General]\n" + general);
    return IniFile(path);
  }
  QTemporaryDir dir_;
  ScreenMetrics screen_;
};

TEST_F(PlacementWidgetTest, DescribesTheWidgetAndTheScreen) {
  QWidget form(nullptr, Qt::FramelessWindowHint);
  form.setObjectName("InfoForm");
  form.setGeometry(30, 40, 250, 120);
  SetFormScaled(form, true);
  const FormMetrics metrics = DescribeForm(form);
  EXPECT_EQ(metrics.left, 30);
  EXPECT_EQ(metrics.top, 40);
  EXPECT_EQ(metrics.width, 250);
  EXPECT_EQ(metrics.height, 120);
  EXPECT_TRUE(metrics.scaled);
  EXPECT_FALSE(metrics.dialogBorder);
  EXPECT_EQ(metrics.dpi, form.logicalDpiX());
  EXPECT_EQ(metrics.name, "InfoForm");
  EXPECT_EQ(screen_.width, QGuiApplication::primaryScreen()->geometry().width());
  EXPECT_EQ(screen_.monitorCount, QGuiApplication::screens().size());
}

TEST_F(PlacementWidgetTest, MainWindowIsCentredAndKeepsItsDesignedSize) {
  QWidget form(nullptr, Qt::FramelessWindowHint);
  form.resize(300, 75);
  // Zero defaults keep the size at 300 x 75. On a screen 800 wide, left would be (800 - 300) / 2 =
  // 250.
  LoadFormPlacement(form, Settings(), 0, 0);
  EXPECT_EQ(form.frameGeometry(), QRect((screen_.width - 300) / 2, (screen_.height - 75) / 2, 300, 75));
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

TEST_F(PlacementWidgetTest, StoredMaximizedStateIsRestoredAndSavedWithNormalBounds) {
  QWidget form(nullptr, Qt::FramelessWindowHint);
  form.resize(300, 75);
  IniFile ini = Settings("WinLeft=20\nWinTop=30\nWinState=2\n");
  LoadFormPlacement(form, ini, 0, 0);
  form.show();
  EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
  // The window is maximized by now, so the save must take the normal bounds and not the current
  // geometry.
  ASSERT_TRUE(SaveFormPlacement(form, ini));
  EXPECT_EQ(ini.ReadInteger("General", "WinState", -1), 2);
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), 20);
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), 30);
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", -1), 300);
  EXPECT_EQ(ini.ReadInteger("General", "WinHeight", -1), 75);
}

TEST_F(PlacementWidgetTest, MinimizedWindowIsSavedAsNormal) {
  QWidget form(nullptr, Qt::FramelessWindowHint);
  // These bounds are set before minimizing and are the ones the save must store.
  form.setGeometry(50, 60, 300, 75);
  form.show();
  form.setWindowState(Qt::WindowMinimized);
  // The stored 1 has to be replaced by 0, so the next load opens a normal window.
  IniFile ini = Settings("WinState=1\n");
  ASSERT_TRUE(SaveFormPlacement(form, ini));
  EXPECT_EQ(ini.ReadInteger("General", "WinState", -1), 0);
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), 50);
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), 60);
}

TEST_F(PlacementWidgetTest, SecondaryWindowBoundsRoundTrip) {
  IniFile ini = Settings();
  {
    QWidget info(nullptr, Qt::FramelessWindowHint);
    info.setObjectName("InfoForm");
    SetFormScaled(info, true);
    // The defaults are 96 dpi sizes: 200 x 150 stays as it is at 96 dpi and would be 300 x 225 at
    // 144.
    LoadFormBounds(info, ini, 60, 70, 200, 150);
    const int dpi = info.logicalDpiX();
    EXPECT_EQ(info.frameGeometry(), QRect(60, 70, MulDiv(200, dpi, 96), MulDiv(150, dpi, 96)));
    // These bounds differ from the defaults of both loads, so the second widget can get them only
    // from the file. At 96 dpi saving and loading leave the numbers unchanged.
    info.setGeometry(80, 90, 210, 160);
    ASSERT_TRUE(SaveFormBounds(info, ini));
  }
  QWidget again(nullptr, Qt::FramelessWindowHint);
  again.setObjectName("InfoForm");
  SetFormScaled(again, true);
  LoadFormBounds(again, ini, 0, 0, 200, 150);
  EXPECT_EQ(again.frameGeometry(), QRect(80, 90, 210, 160));
}

TEST_F(PlacementWidgetTest, DialogBorderFormKeepsItsSize) {
  QWidget about(nullptr, Qt::FramelessWindowHint);
  about.setObjectName("AboutBox");
  about.resize(123, 45);
  SetFormDialogBorder(about, true);
  // No position is stored, so the defaults 10, 20 apply, while neither the stored nor the default
  // 400 touches the size.
  LoadFormBounds(about, Settings("AboutBoxWidth=400\nAboutBoxHeight=400\n"), 10, 20, 400, 400);
  EXPECT_EQ(about.frameGeometry(), QRect(10, 20, 123, 45));
}

}  // namespace
}  // namespace kolven
