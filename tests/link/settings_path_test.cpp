/*
 * Checks which folder and file name are chosen for a program's settings. A folder named by the
 * settings variable comes first, then the program's own folder if it is writable, then the user's
 * config folder. Within a folder, an existing file whose name differs only in letter case is used.
 * Environment variables belong to the whole process, so the tests clear or restore what they set,
 * or set it in a child process.
 */
#include "settings_path.h"

#include "config_folder.h"

#include "test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolven {
namespace {

TEST(SettingsPathTest, BesideTheExecutableWhenItsFolderIsWritable) {
  QTemporaryDir exeDir;
  ASSERT_TRUE(exeDir.isValid());
  EXPECT_EQ(SettingsFilePathIn(exeDir.path(), "KolvenSlv3"), exeDir.filePath("KolvenSlv3.INI"));
  EXPECT_EQ(SettingsFilePath("KolvenUtl"), QDir(QCoreApplication::applicationDirPath()).filePath("KolvenUtl.INI"));
}

TEST(SettingsPathTest, UserConfigFolderWhenTheExecutableFolderIsReadOnly) {
  QTemporaryDir exeDir;
  QTemporaryDir home;
  ASSERT_TRUE(exeDir.isValid() && home.isValid());
  const QString config = home.filePath("config");
  ASSERT_EQ(::chmod(exeDir.path().toLocal8Bit().constData(), 0555), 0);
  // The child may run as another user, who must be able to create the config folder in here.
  ASSERT_EQ(::chmod(home.path().toLocal8Bit().constData(), 0777), 0);
  // Root is not held back by mode 0555, hence the unprivileged child. Its exit status tells the
  // failures apart: 1 is a wrong path, 2 a folder that was not created.
  const int readOnlyStatus = test::RunInChild(
      [&] {
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        const QString path = SettingsFilePathIn(exeDir.path(), "KolvenUtl");
        if (path != config + "/kolven/KolvenUtl.INI") return 1;
        return QFileInfo(config + "/kolven").isDir() ? 0 : 2;
      },
      /*unprivileged=*/true);
  ::chmod(exeDir.path().toLocal8Bit().constData(), 0700);
  EXPECT_EQ(readOnlyStatus, 0);
}

TEST(SettingsPathTest, AnInstalledProgramKeepsItsSettingsInTheConfigFolder) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
  // Nothing here makes the install folder read-only; the config folder is expected for this path
  // all the same.
  const QString path = SettingsFilePathIn(QStringLiteral(KOLVEN_INSTALL_BINDIR), "KolvenUtl");
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(path, home.path() + "/kolven/KolvenUtl.INI");
}

// The one config folder the settings, the port map and the emulator share.
TEST(UserConfigFolderTest, FollowsXdgConfigHomeWhenAbsoluteElseTheHomeFolder) {
  // The entry lives in static storage that a later lookup may overwrite; the table copies pw_dir
  // before UserConfigFolder runs.
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const struct {
    const char* xdg;   // nullptr: unset
    const char* home;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"/x/conf", "/h", "/x/conf/kolven"},
      {"relative/conf", "/h", "/h/.config/kolven"},  // a relative one is ignored
      {"", "/h", "/h/.config/kolven"},
      {nullptr, "/h", "/h/.config/kolven"},
      {nullptr, nullptr, std::string(user->pw_dir) + "/.config/kolven"},
  };
  const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME"), savedHome = qgetenv("HOME");
  for (const auto& c : cases) {
    c.xdg ? qputenv("XDG_CONFIG_HOME", c.xdg) : qunsetenv("XDG_CONFIG_HOME");
    c.home ? qputenv("HOME", c.home) : qunsetenv("HOME");
    EXPECT_EQ(UserConfigFolder(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
  qputenv("XDG_CONFIG_HOME", savedXdg);
  // qgetenv returns a null array for an unset variable, which the qputenv above would have left
  // set but empty.
  if (savedXdg.isNull()) qunsetenv("XDG_CONFIG_HOME");
  qputenv("HOME", savedHome);
}

TEST(SettingsPathTest, SettingsFolderVariableWins) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Neither level of this path exists yet, so the lookup has to create both.
  const QString nested = folder.filePath("settings/here");
  qputenv(kSettingsDirVariable, nested.toLocal8Bit());
  const QString path = SettingsFilePath("KolvenSlv2");
  qunsetenv(kSettingsDirVariable);
  EXPECT_EQ(path, nested + "/KolvenSlv2.INI");
  EXPECT_TRUE(QFileInfo(nested).isDir());
}

TEST(SettingsPathTest, AFileNamedInAnotherLetterCaseIsFoundAndKept) {
  QTemporaryDir exeDir;
  ASSERT_TRUE(exeDir.isValid());
  test::WriteAll(exeDir.filePath("KolvenUtl.ini").toStdString(), "[Option]\nSerPort=3\n");
  test::WriteAll(exeDir.filePath("KolvenSlv2.INI.bak").toStdString(), "");
  EXPECT_EQ(SettingsFilePathIn(exeDir.path(), "KolvenUtl"), exeDir.filePath("KolvenUtl.ini"));
  // The .bak file is no match, so the standard name comes back although no such file exists.
  EXPECT_EQ(SettingsFilePathIn(exeDir.path(), "KolvenSlv2"), exeDir.filePath("KolvenSlv2.INI"))
      << "only the whole name counts";
  // The exact name wins over another case.
  test::WriteAll(exeDir.filePath("KolvenUtl.INI").toStdString(), "");
  // Both spellings exist from here on, which needs a case-sensitive file system.
  EXPECT_EQ(SettingsFilePathIn(exeDir.path(), "KolvenUtl"), exeDir.filePath("KolvenUtl.INI"));

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  test::WriteAll(folder.filePath("kolvenslv5.ini").toStdString(), "");
  qputenv(kSettingsDirVariable, folder.path().toLocal8Bit());
  const QString path = SettingsFilePath("KolvenSlv5");
  qunsetenv(kSettingsDirVariable);
  EXPECT_EQ(path, folder.filePath("kolvenslv5.ini"));
}

}  // namespace
}  // namespace kolven
