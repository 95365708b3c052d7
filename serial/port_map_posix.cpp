// The port map's entries on POSIX systems: when an entry last led to a
// present device is kept as the symbolic link's own modification time.
#include "port_map_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolven::port_map_detail {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::chrono::nanoseconds LastSeen(const std::string& link) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0) return {};
  return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

void MarkSeen(const std::string& link) {
  struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ::utimensat(AT_FDCWD, link.c_str(), now, AT_SYMLINK_NOFOLLOW);
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace kolven::port_map_detail
