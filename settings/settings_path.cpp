#include "settings_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "config_folder.h"

namespace kolven {
namespace {

bool FolderWritable(const QString& dir) {
  return !dir.isEmpty() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

// True for the folder the programs are installed to: the settings of an
// installed program belong to its user, even where root could write there.
bool IsInstallFolder(const QString& dir) {
  const QString installed = QFileInfo(QStringLiteral(KOLVEN_INSTALL_BINDIR)).canonicalFilePath();
  return !installed.isEmpty() && QFileInfo(dir).canonicalFilePath() == installed;
}

// The file `fileName` in `dir`; where it does not exist but a file whose name
// differs only in letter case does (KolvenUtl.ini copied from Windows), that
// one, so that settings are read from and written back to the file found.
QString SettingsFileIn(const QString& dir, const QString& fileName) {
  const QDir folder(dir);
  if (QFileInfo::exists(folder.filePath(fileName))) return folder.filePath(fileName);
  const QStringList names = folder.entryList({fileName}, QDir::Files, QDir::Name);  // filters ignore case
  for (const QString& name : names) {
    if (name.compare(fileName, Qt::CaseInsensitive) == 0) return folder.filePath(name);
  }
  return folder.filePath(fileName);
}

}  // namespace

QString SettingsFilePathIn(const QString& executableDir, const QString& baseName) {
  const QString fileName = baseName + ".INI";
  if (FolderWritable(executableDir) && !IsInstallFolder(executableDir)) return SettingsFileIn(executableDir, fileName);
  const QString config = QString::fromLocal8Bit(UserConfigFolder().c_str());
  QDir().mkpath(config);
  return SettingsFileIn(config, fileName);
}

QString SettingsFilePath(const QString& baseName) {
  const QString folder = qEnvironmentVariable(kSettingsDirVariable);
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    return SettingsFileIn(folder, baseName + ".INI");
  }
  return SettingsFilePathIn(QCoreApplication::applicationDirPath(), baseName);
}

}  // namespace kolven
