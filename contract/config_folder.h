// The user's folder for this system's configuration, shared by the programs
// and the emulator: $XDG_CONFIG_HOME/kolven when that is an absolute path
// (a relative one is to be ignored), else ~/.config/kolven, with the home
// folder taken from $HOME or, when that is unset, from the user database.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kolven {

inline std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/kolven";
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = env;
  } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    home = user->pw_dir;
  }
  return home + "/.config/kolven";
}

}  // namespace kolven
