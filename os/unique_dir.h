// An open folder listing (POSIX), closed when it goes out of scope.
#pragma once

#include <dirent.h>

#include <memory>

namespace kolven {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

inline UniqueDir OpenDir(const char* path) { return UniqueDir(::opendir(path)); }

}  // namespace kolven
