/*
 * Decides where a program's INI file lives: the folder named by kSettingsDirVariable, else a
 * writable program folder that is not the install folder, else the user's configuration folder.
 * Folders of the first and last kind are created when missing; the file itself is not.
 */
#include "settings_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace kolven {
namespace {

QString UserConfigFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  return base + "/kolven";
}

bool FolderWritable(const QString& dir) {
  // Creating a file in a folder takes both write and search permission.
  return !dir.isEmpty() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

// True for the folder the programs are installed to: the settings of an
// installed program belong to its user, even where root could write there.
bool IsInstallFolder(const QString& dir) {
  // Resolved paths are compared, so a link to the install folder matches too; a missing install
  // folder matches nothing.
  const QString installed = QFileInfo(QStringLiteral(KOLVEN_INSTALL_BINDIR)).canonicalFilePath();
  return !installed.isEmpty() && QFileInfo(dir).canonicalFilePath() == installed;
}

}  // namespace

QString SettingsFilePathIn(const QString& executableDir, const QString& baseName) {
  const QString fileName = baseName + ".INI";
  if (FolderWritable(executableDir) && !IsInstallFolder(executableDir))
    return QDir(executableDir).filePath(fileName);
  const QString config = UserConfigFolder();
  QDir().mkpath(config);
  return QDir(config).filePath(fileName);
}

QString SettingsFilePath(const QString& baseName) {
  const QString folder = qEnvironmentVariable(kSettingsDirVariable);
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    return QDir(folder).filePath(baseName + ".INI");
  }
  return SettingsFilePathIn(QCoreApplication::applicationDirPath(), baseName);
}

}  // namespace kolven
