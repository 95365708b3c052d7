/*
 * Gives each emulated unit a fixed name on disk while the pty behind it may change. Publishing
 * creates the directory, builds the link under a temporary name and renames it into place; removal
 * first compares the link's target with the caller's. Both build the path from directory and port,
 * so a removal needs the same values as the publishing.
 */
#include "port_link.h"

#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config_folder.h"

namespace kolven::sim {
namespace {

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// mkdir -p; the last component private to the user.
bool MakeDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  // Creates one prefix per slash: "/a/b" gives "/a", then "/a/b". Starting at 1 skips the root's
  // slash.
  for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    const std::string part = dir.substr(0, pos);
    const mode_t mode = pos == dir.size() ? 0700 : 0755;
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  // mkdir reports EEXIST for a plain file too, so the result is checked to be a directory.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ReadLink(const std::string& path) {
  char buf[4096];
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

std::string DefaultPortsDirectory() {
  std::string dir = EnvOrEmpty("KOLVEN_PORTS_DIR");
  if (!dir.empty()) return dir;
  return UserConfigFolder() + "/ports";
}

std::string PortLinkPath(const std::string& dir, unsigned port) { return dir + "/COM" + std::to_string(port); }

std::string PublishPortLink(const std::string& dir, unsigned port, const std::string& target) {
  if (!MakeDirectories(dir)) return "cannot create port directory " + dir + ": " + std::strerror(errno);
  static std::atomic<unsigned> counter{0};
  const std::string link = PortLinkPath(dir, port);
  // Process id and counter keep units publishing at the same time, in this process or another, off
  // each other's temporary link.
  const std::string temp = link + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) return "cannot create link " + temp + ": " + std::strerror(errno);
  if (rename(temp.c_str(), link.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int err = errno;
    unlink(temp.c_str());
    return "cannot publish " + link + ": " + std::strerror(err);
  }
  return {};
}

bool RemovePortLink(const std::string& dir, unsigned port, const std::string& target) {
  const std::string link = PortLinkPath(dir, port);
  // ReadLink gives an empty text on failure, so an empty target would match a missing link.
  if (target.empty() || ReadLink(link) != target) return false;
  return unlink(link.c_str()) == 0;
}

}  // namespace kolven::sim
