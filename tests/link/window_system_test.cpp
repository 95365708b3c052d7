// The window system the programs ask for: XWayland when a Wayland session
// offers an X display and the user chose nothing, else Wayland; the user's
// choice otherwise. The choice reaches the programs' own windows only.
#include "window_system.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace kolven {
namespace {

TEST(WindowSystem, XcbWithWaylandToFallBackOnOnlyWhenAnXDisplayIsOfferedAndNoPlatformWasChosen) {
  const QStringList none;
  const struct {
    const char* name;
    QByteArray chosen;
    QByteArray display;
    QStringList arguments;
    QByteArray expected;
  } cases[] = {
      {"Wayland session with XWayland, nothing chosen", "", ":0", none, "xcb;wayland"},
      {"X11 session", "", ":1", {QStringLiteral("-3")}, "xcb;wayland"},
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

// Notes the display variables as a program started for a URL would inherit them.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QByteArray platform = "unset";
  QByteArray noMitShm = "unset";
  int calls = 0;
 public slots:
  void open(const QUrl&) {
    ++calls;
    platform = qgetenv("QT_QPA_PLATFORM");
    noMitShm = qgetenv("QT_XCB_NO_MITSHM");
  }
};

// The choice is made for this process and the slave monitors it starts; a
// program opened for a URL (the browser) gets the environment as it was.
TEST(WindowSystem, TheChoiceReachesTheOwnWindowsOnly) {
  const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray savedDisplay = qgetenv("DISPLAY");
  const QByteArray savedMitShm = qgetenv("QT_XCB_NO_MITSHM");
  qunsetenv("QT_QPA_PLATFORM");
  qunsetenv("QT_XCB_NO_MITSHM");
  qputenv("DISPLAY", ":7");
  char program[] = "KolvenUtl";
  char* argv[] = {program, nullptr};
  ChooseDisplayPlatform(1, argv);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb;wayland");
  EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), "1");

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("kolven-test"), &catcher, "open");
  EXPECT_TRUE(OpenWithDesktop(QUrl(QStringLiteral("kolven-test:page"))));
  QDesktopServices::unsetUrlHandler(QStringLiteral("kolven-test"));
  EXPECT_EQ(catcher.calls, 1);
  EXPECT_TRUE(catcher.platform.isNull()) << catcher.platform.constData();
  EXPECT_TRUE(catcher.noMitShm.isNull()) << catcher.noMitShm.constData();
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb;wayland") << "the own windows keep the choice";
  EXPECT_EQ(qgetenv("QT_XCB_NO_MITSHM"), "1");

  // What the user chose stays, for the own windows and for the others alike.
  qputenv("QT_QPA_PLATFORM", "wayland");
  ChooseDisplayPlatform(1, argv);
  EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "wayland");

  qputenv("QT_QPA_PLATFORM", savedPlatform);
  qputenv("DISPLAY", savedDisplay);
  if (savedMitShm.isNull()) qunsetenv("QT_XCB_NO_MITSHM");
  else qputenv("QT_XCB_NO_MITSHM", savedMitShm);
}

}  // namespace
}  // namespace kolven

#include "window_system_test.moc"
