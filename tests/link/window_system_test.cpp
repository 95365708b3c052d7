// The window system the programs ask for: XWayland when a Wayland session
// offers an X display and the user chose nothing; the user's choice otherwise.
#include "window_system.h"

#include <gtest/gtest.h>

namespace kolven {
namespace {

TEST(WindowSystem, XcbOnlyWhenAnXDisplayIsOfferedAndNoPlatformWasChosen) {
  const QStringList none;
  const struct {
    const char* name;
    QByteArray chosen;
    QByteArray display;
    QStringList arguments;
    QByteArray expected;
  } cases[] = {
      {"Wayland session with XWayland, nothing chosen", "", ":0", none, "xcb"},
      {"X11 session", "", ":1", {QStringLiteral("-3")}, "xcb"},
      {"Wayland chosen in the environment", "wayland", ":0", none, ""},
      {"xcb chosen in the environment", "xcb", ":0", none, ""},
      {"Wayland chosen on the command line", "", ":0", {QStringLiteral("-platform"), QStringLiteral("wayland")}, ""},
      {"the same with two dashes", "", ":0", {QStringLiteral("--platform"), QStringLiteral("wayland")}, ""},
      {"no X display: Qt chooses", "", "", none, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreferredPlatform(c.chosen, c.display, c.arguments), c.expected);
  }
}

TEST(WindowSystem, TheChoiceIsMadeForThisProcessAndTheProgramsItStarts) {
  const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray savedDisplay = qgetenv("DISPLAY");
  qunsetenv("QT_QPA_PLATFORM");
  qputenv("DISPLAY", ":7");
  char program[] = "KolvenUtl";
  char* argv[] = {program, nullptr};
  PreferX11Windows(1, argv);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
  qputenv("QT_QPA_PLATFORM", "wayland");
  PreferX11Windows(1, argv);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");
  qputenv("QT_QPA_PLATFORM", savedPlatform);
  qputenv("DISPLAY", savedDisplay);
}

}  // namespace
}  // namespace kolven
