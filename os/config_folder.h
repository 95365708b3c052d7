// The user's folder for this system's configuration, shared by the programs
// and the emulator. On Linux: $XDG_CONFIG_HOME/kolven when that is an
// absolute path (a relative one is to be ignored), else ~/.config/kolven,
// with the home folder taken from $HOME or, when that is unset, from the user
// database (config_folder_posix.cpp). On Windows: kolven in the user's
// roaming application data folder, %APPDATA% (config_folder_win32.cpp).
#pragma once

#include <string>

namespace kolven {

std::string UserConfigFolder();

}  // namespace kolven
