// What the settings file asks of the platform: reading a file whole, a lock
// that serialises writers of one file, and the durable replace of a file
// (ini_file_posix.cpp here). ini_file.cpp keeps parsing and composing.
#pragma once

#include "ini_file.h"

#include <memory>
#include <string>

namespace kolven::ini_detail {

enum class LoadResult { Ok, Missing, TooLarge, Failed };

// Reads at most `limit` bytes of the file into `content`. TooLarge when the
// file holds more (content then holds the first `limit` bytes). Failed
// leaves errno set.
LoadResult LoadFile(const std::string& path, std::size_t limit, std::string& content);

// Serialises the writers of one settings file: each write reads, changes and
// replaces the whole file, so two programs writing it at the same moment
// would otherwise lose each other's keys. Writers of other files never wait.
// The lock is taken on the file itself and checked to still be the file at
// the path (a write replaces it); a file that does not exist yet is created
// under a lock on its folder. Only contention is waited for, at most about
// 2 s for a stuck writer; where the file system cannot lock (ENOLCK on a
// network folder, ...) the write goes ahead without the lock at once.
class SettingsWriteLock {
 public:
  explicit SettingsWriteLock(const std::string& file);
  ~SettingsWriteLock();
  SettingsWriteLock(const SettingsWriteLock&) = delete;
  SettingsWriteLock& operator=(const SettingsWriteLock&) = delete;

 private:
  struct Held;
  std::unique_ptr<Held> held_;  // none when the write goes ahead unlocked
};

// "what: <system message of errno>".
std::string SystemError(const char* what);

// The test hooks of IniFile: the errno an attempt to lock is to fail with (0
// = none), and whether a write may go on past `stage`.
int InjectedLockError();
bool PassStage(IniFile::WriteStage stage);

}  // namespace kolven::ini_detail
