/*
 * Checks the arithmetic that places windows, on plain FormMetrics and ScreenMetrics values instead
 * of real windows. A typical test writes a settings file, lets a load function change the form in
 * place and compares its fields; the save tests read the written keys back. The main window uses
 * keys starting with Win, other forms use their own name as prefix. Loading settles the size
 * before the position is pulled back on screen, and that pull-back applies with a single monitor
 * only.
 */
#include "placement.h"

#include "ini_file.h"
#include "test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

namespace kolven {
namespace {

constexpr ScreenMetrics kOneMonitor{1920, 1080, 1};
constexpr ScreenMetrics kTwoMonitors{1920, 1080, 2};

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // A fresh settings file holding `general` as its [General] section.
  IniFile Settings(const std::string& general = "") {
    // Each call rewrites this same file, so a table case does not see the keys of the case before
    // it.
    const std::string path = dir_.filePath("KolvenUtl.INI").toStdString();
    test::WriteAll(path, "[General]\n" + general);
    return IniFile(path);
  }
  // The start position 115, 410 differs from what the load tests expect, so a load that left it
  // unchanged would fail.
  static FormMetrics MainForm(std::int32_t width = 800, std::int32_t height = 200) {
    FormMetrics form;
    form.left = 115;
    form.top = 410;
    form.width = width;
    form.height = height;
    return form;
  }
  QTemporaryDir dir_;
};

// Halves round away from zero: 401 * 144 / 96 is 601.5 and gives 602, its negative -602. 100000 *
// 100000 needs more than 32 bits on the way. A result out of range is clamped to the nearest
// limit, and a zero divisor gives -1.
TEST(MulDivTest, RoundsToNearestInSixtyFourBits) {
  struct Case {
    std::int32_t a, b, c, expected;
  } cases[] = {
      {400, 144, 96, 600},
      {600, 96, 144, 400},
      {401, 144, 96, 602},
      {-401, 144, 96, -602},
      {1, 1, 2, 1},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {-1, 1, 2, -1},
      {5, 3, -2, -8},
      {100000, 100000, 100000, 100000},
      {7, 0, 96, 0},
      {1, 1, 0, -1},
      {INT32_MAX, 4, 2, INT32_MAX},
      {INT32_MIN, 4, 2, INT32_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
  }
}

TEST_F(PlacementTest, NoSettingsCentresTheDesignedWindow) {
  FormMetrics form = MainForm();
  LoadFormPlacement(form, kOneMonitor, Settings(), 0, 0);
  EXPECT_EQ(form.left, 560);
  EXPECT_EQ(form.top, 440);
  EXPECT_EQ(form.width, 800);
  EXPECT_EQ(form.height, 200);
  EXPECT_EQ(form.state, kStateNormal);
}

TEST_F(PlacementTest, CentringTruncatesTowardZero) {
  FormMetrics odd = MainForm(801, 201);
  LoadFormPlacement(odd, kOneMonitor, Settings(), 0, 0);
  EXPECT_EQ(odd.left, 559);  // 1119 / 2
  EXPECT_EQ(odd.top, 439);
  FormMetrics wide = MainForm(2001, 1101);  // larger than the screen
  // Two monitors switch off the pull-back, which would hide the centring result: with one, -40
  // would become 0 and then 1920 - 2001 = -81.
  LoadFormPlacement(wide, kTwoMonitors, Settings(), 0, 0);
  EXPECT_EQ(wide.left, -40);  // -81 / 2, not -41
  EXPECT_EQ(wide.top, -10);
}

// A negative left or top moves to 0 first; only then does an edge past the right or bottom move
// the window back. 1900 + 800 passes 1920, so left becomes 1120; a 2000-wide window goes from -10
// to 0 and then to -80. With left at 2147483647 the sum with the width exceeds 32 bits and must
// not wrap.
TEST_F(PlacementTest, OneMonitorKeepsTheWindowOnScreen) {
  struct Case {
    const char* name;
    std::string stored;
    ScreenMetrics screen;
    std::int32_t width, height, left, top;
  } cases[] = {
      {"negative left, one monitor", "WinLeft=-50\nWinTop=10\n", kOneMonitor, 800, 200, 0, 10},
      {"negative left, two monitors", "WinLeft=-50\nWinTop=10\n", kTwoMonitors, 800, 200, -50, 10},
      {"negative top", "WinLeft=10\nWinTop=-5\n", kOneMonitor, 800, 200, 10, 0},
      {"right edge beyond", "WinLeft=1900\nWinTop=10\n", kOneMonitor, 800, 200, 1120, 10},
      {"bottom edge beyond", "WinLeft=0\nWinTop=1000\n", kOneMonitor, 800, 200, 0, 880},
      {"right edge beyond, two monitors", "WinLeft=1900\nWinTop=10\n", kTwoMonitors, 800, 200, 1900, 10},
      // The tests run once in order: a window wider than the screen ends left of it.
      {"wider than the screen", "WinLeft=-10\nWinTop=-10\n", kOneMonitor, 2000, 1200, -80, -120},
      {"far beyond 32 bits", "WinLeft=2147483647\nWinTop=0\n", kOneMonitor, 800, 200, 1120, 0},
  };
  for (const Case& c : cases) {
    FormMetrics form = MainForm(c.width, c.height);
    LoadFormPlacement(form, c.screen, Settings(c.stored), 0, 0);
    EXPECT_EQ(form.left, c.left) << c.name;
    EXPECT_EQ(form.top, c.top) << c.name;
  }
}

// A desktop whose primary monitor (1920 x 1080) sits right of a 1280-wide
// one at (1280, 120): centring and the pull-back use the primary monitor's
// own origin. With one monitor at such an origin (a single monitor a
// desktop placed away from (0, 0)) the pull-back keeps windows on it.
TEST_F(PlacementTest, PlacementUsesThePrimaryScreensOrigin) {
  // The last two numbers are the primary screen's origin, so it spans 1280 to 3200 across and 120
  // to 1200 down.
  constexpr ScreenMetrics kOffsetPrimary{1920, 1080, 2, 1280, 120};
  constexpr ScreenMetrics kOffsetSingle{1920, 1080, 1, 1280, 120};
  struct Case {
    const char* name;
    std::string stored;
    ScreenMetrics screen;
    std::int32_t left, top;
  } cases[] = {
      {"first start, centred on the primary", "", kOffsetPrimary, 1280 + 560, 120 + 440},
      {"stored on the other monitor is kept", "WinLeft=100\nWinTop=50\n", kOffsetPrimary, 100, 50},
      {"left of the only monitor", "WinLeft=100\nWinTop=50\n", kOffsetSingle, 1280, 120},
      {"beyond its right and bottom", "WinLeft=3000\nWinTop=1100\n", kOffsetSingle, 1280 + 1120, 120 + 880},
  };
  for (const Case& c : cases) {
    FormMetrics form = MainForm();
    LoadFormPlacement(form, c.screen, Settings(c.stored), 0, 0);
    EXPECT_EQ(form.left, c.left) << c.name;
    EXPECT_EQ(form.top, c.top) << c.name;
  }
  FormMetrics list = MainForm(400, 400);
  list.name = QStringLiteral("InfoForm");
  LoadFormBounds(list, kOffsetSingle, Settings(), 0, 0, 400, 400);
  EXPECT_EQ(list.left, 1280);
  EXPECT_EQ(list.top, 120);
}

// The low byte of 258 (0x102) is 2, hence maximized. -1 leaves 255, which like 7 is no known state
// and falls back to normal.
TEST_F(PlacementTest, WindowStateTakesTheLowByteAndOddValuesAreNormal) {
  struct Case {
    const char* stored;
    std::int32_t state;
  } cases[] = {{"2", kStateMaximized}, {"1", kStateMinimized}, {"0", kStateNormal},  {"258", kStateMaximized},
               {"7", kStateNormal},    {"-1", kStateNormal},   {"two", kStateNormal}};
  for (const Case& c : cases) {
    FormMetrics form = MainForm();
    LoadFormPlacement(form, kOneMonitor, Settings(std::string("WinState=") + c.stored + "\n"), 0, 0);
    EXPECT_EQ(form.state, c.state) << c.stored;
  }
}

// A default above zero turns on the restore of its own dimension only. For a scaling form both
// stored and default sizes count as 96 dpi values: 500 * 144 / 96 is 750, and 640 * 120 / 96 is
// 800.
TEST_F(PlacementTest, SizesRestoredOnlyWhenAskedAndScaledForScalingForms) {
  const std::string stored = "WinLeft=0\nWinTop=0\nWinWidth=500\nWinHeight=300\n";
  struct Case {
    const char* name;
    std::string settings;
    bool scaled;
    std::int32_t dpi, defaultWidth, defaultHeight, width, height;
  } cases[] = {
      {"zero defaults ignore the stored sizes", stored, false, 96, 0, 0, 800, 200},
      {"a width default restores the width only", stored, false, 96, 640, 0, 500, 200},
      {"a scaling form at 144 dpi scales the stored sizes", stored, true, 144, 640, 480, 750, 450},
      {"nothing stored: the defaults, scaled at 120 dpi", "", true, 120, 640, 480, 800, 600},
  };
  for (const Case& c : cases) {
    FormMetrics form = MainForm();
    form.scaled = c.scaled;
    form.dpi = c.dpi;
    LoadFormPlacement(form, kOneMonitor, Settings(c.settings), c.defaultWidth, c.defaultHeight);
    EXPECT_EQ(form.width, c.width) << c.name;
    EXPECT_EQ(form.height, c.height) << c.name;
  }
}

TEST_F(PlacementTest, SaveStoresStateAndNormalBounds) {
  struct Case {
    const char* name;
    std::int32_t state;
    std::int32_t stored;
  } cases[] = {{"normal", kStateNormal, 0}, {"maximized", kStateMaximized, 2}, {"minimized", kStateMinimized, 0}};
  for (const Case& c : cases) {
    // No case expects the 1 written here, so a save that skipped the state key would show.
    IniFile ini = Settings("WinState=1\n");
    FormMetrics form = MainForm();  // normal bounds 115, 410, 800 x 200
    form.state = c.state;
    ASSERT_TRUE(SaveFormPlacement(form, ini));
    EXPECT_EQ(ini.ReadInteger("General", "WinState", -1), c.stored) << c.name;
    EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), 115) << c.name;
    EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), 410) << c.name;
    EXPECT_EQ(ini.ReadInteger("General", "WinWidth", -1), 800) << c.name;
    EXPECT_EQ(ini.ReadInteger("General", "WinHeight", -1), 200) << c.name;
  }
}

// Rounding makes the round trip inexact: 601 is stored as 401, which loads at 144 dpi as 602.
TEST_F(PlacementTest, SaveOfAScalingFormStoresSizesAt96Dpi) {
  IniFile ini = Settings();
  FormMetrics form = MainForm(601, 300);
  form.scaled = true;
  form.dpi = 144;
  ASSERT_TRUE(SaveFormPlacement(form, ini));
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", -1), 401);  // 400.67 rounded
  EXPECT_EQ(ini.ReadInteger("General", "WinHeight", -1), 200);
}

TEST_F(PlacementTest, ProgramListAt144DpiOpens600By600AndStores400) {
  FormMetrics info;
  info.name = "InfoForm";
  info.width = 300;
  info.height = 250;
  info.scaled = true;
  info.dpi = 144;
  IniFile ini = Settings();
  // Only the size is scaled, 400 * 144 / 96 = 600; the position 300, 350 is used as given.
  LoadFormBounds(info, kOneMonitor, ini, 200 + 100, 300 + 50, 400, 400);
  EXPECT_EQ(info.left, 300);
  EXPECT_EQ(info.top, 350);
  EXPECT_EQ(info.width, 600);
  EXPECT_EQ(info.height, 600);
  ASSERT_TRUE(SaveFormBounds(info, ini));
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormLeft", -1), 300);
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormTop", -1), 350);
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormWidth", -1), 400);
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormHeight", -1), 400);
}

TEST_F(PlacementTest, BoundsUseStoredValuesAndKeepOnScreen) {
  FormMetrics info;
  info.name = "InfoForm";
  IniFile ini = Settings("InfoFormLeft=1800\nInfoFormTop=-20\nInfoFormWidth=500\nInfoFormHeight=350\n");
  // The restored width decides the pull-back: 1920 - 500 = 1420, where the default width 400 would
  // give 1520.
  LoadFormBounds(info, kOneMonitor, ini, 10, 10, 400, 400);
  EXPECT_EQ(info.width, 500);
  EXPECT_EQ(info.height, 350);
  EXPECT_EQ(info.left, 1420);
  EXPECT_EQ(info.top, 0);
  FormMetrics twoScreens;
  twoScreens.name = "InfoForm";
  LoadFormBounds(twoScreens, kTwoMonitors, ini, 10, 10, 400, 400);
  EXPECT_EQ(twoScreens.left, 1800);
  EXPECT_EQ(twoScreens.top, -20);
}

// The border flag takes the size out of both directions: loading ignores the stored 900 and the
// default 400, and saving leaves the size keys alone. The position is still loaded and saved.
TEST_F(PlacementTest, DialogBorderFormsKeepTheirSize) {
  FormMetrics about;
  about.name = "AboutBox";
  about.width = 300;
  about.height = 200;
  about.dialogBorder = true;
  IniFile ini = Settings("AboutBoxWidth=900\nAboutBoxHeight=900\n");
  LoadFormBounds(about, kOneMonitor, ini, 40, 50, 400, 400);
  EXPECT_EQ(about.width, 300);
  EXPECT_EQ(about.height, 200);
  EXPECT_EQ(about.left, 40);
  ASSERT_TRUE(SaveFormBounds(about, ini));
  EXPECT_EQ(ini.ReadInteger("General", "AboutBoxLeft", -1), 40);
  EXPECT_EQ(ini.ReadInteger("General", "AboutBoxWidth", -1), 900);  // untouched
}

// Where a window cannot know its position (native Wayland reports the
// origin, or where it was first put), the stored position is kept and
// everything else is written as always.
TEST_F(PlacementTest, AnUnknownPositionKeepsTheStoredOneSizeAndStateAreWritten) {
  FormMetrics main = MainForm(772, 179);  // what native Wayland reports: the origin
  main.left = 0;
  main.top = 0;
  main.state = kStateMaximized;
  main.positionKnown = false;
  IniFile ini = Settings("WinLeft=100\nWinTop=229\nWinWidth=5\nWinState=0\n");
  ASSERT_TRUE(SaveFormPlacement(main, ini));
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", -1), 100);
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", -1), 229);
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", -1), 772);
  EXPECT_EQ(ini.ReadInteger("General", "WinHeight", -1), 179);
  EXPECT_EQ(ini.ReadInteger("General", "WinState", -1), kStateMaximized);

  FormMetrics info = MainForm(400, 300);
  // -3 and -30 differ from the read default -1, so a position written by mistake cannot pass for a
  // missing key.
  info.left = -3;
  info.top = -30;
  info.name = "InfoForm";
  info.positionKnown = false;
  ASSERT_TRUE(SaveFormBounds(info, ini));
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormLeft", -1), -1) << "never stored, and not invented";
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormTop", -1), -1);
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormWidth", -1), 400);
  EXPECT_EQ(ini.ReadInteger("General", "InfoFormHeight", -1), 300);
}

// LoadFormBounds needs both defaults above zero: the height default 0 also keeps the stored width
// 500 from being applied. LoadFormPlacement decides for each dimension separately.
TEST_F(PlacementTest, SizeDefaultsOfZeroOrLessLeaveTheSize) {
  FormMetrics info;
  info.name = "InfoForm";
  info.width = 321;
  info.height = 123;
  IniFile ini = Settings("InfoFormWidth=500\nInfoFormHeight=350\n");
  LoadFormBounds(info, kOneMonitor, ini, 0, 0, 400, 0);
  EXPECT_EQ(info.width, 321);
  EXPECT_EQ(info.height, 123);
}

}  // namespace
}  // namespace kolven
