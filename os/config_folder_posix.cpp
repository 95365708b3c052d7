/*
 * Builds the path from the environment, with the user database as a fallback, and neither creates
 * the folder nor checks that it exists.
 */
#include "config_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kolven {

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/kolven";
  std::string home;
  // An empty HOME counts as unset.
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = env;
  } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    home = user->pw_dir;
  }
  return home + "/.config/kolven";
}

}  // namespace kolven
