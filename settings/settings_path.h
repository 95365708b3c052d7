// Where a program keeps its settings file.
#pragma once

#include <QString>

namespace kolven {

// Names a folder for the settings files of every program started with it
// (tests, the demo, a portable setup on a stick); it wins over the rules below.
inline constexpr char kSettingsDirVariable[] = "KOLVEN_SETTINGS_DIR";

// The full path of the settings file `<baseName>.INI`: $KOLVEN_SETTINGS_DIR
// when set, else beside the running
// executable when that folder can be written and is not the folder the
// programs are installed to (a build or unpacked folder), else in the user's config
// folder ($XDG_CONFIG_HOME/kolven, or ~/.config/kolven), which is created when
// missing. In the chosen folder an existing file whose name differs only in
// letter case (KolvenUtl.ini) is used when `<baseName>.INI` itself is absent. Needs a QCoreApplication. The master uses "KolvenUtl", slave
// monitor n "KolvenSlv<n>". Never fails: when even the config folder cannot
// be created the path inside it is returned and the first write fails.
QString SettingsFilePath(const QString& baseName);

// The same choice for a given executable folder; used by SettingsFilePath.
QString SettingsFilePathIn(const QString& executableDir, const QString& baseName);

}  // namespace kolven
