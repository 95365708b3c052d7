// The settings file on POSIX systems: reading, the writers' lock (flock)
// and the durable replace (write a temporary file, fsync, rename, fsync the
// folder).
#include "ini_file_io.h"

#include "unique_fd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolven {
namespace ini_detail {
namespace {

// Waits while another writer holds the lock on `fd`; false on any other
// error or at the deadline.
bool LockFile(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const int injected = InjectedLockError();
    if (injected == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (injected != 0) errno = injected;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(2000);
  }
}

// Whether `fd` is still the file at the path `file`.
bool StillAt(int fd, const std::string& file) {
  struct stat held {
  }, now{};
  return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

// The locked file, or its folder while it does not exist; none when the
// write goes ahead without the lock.
UniqueFd TakeLock(const std::string& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (;;) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    const bool folder = !fd && errno == ENOENT;
    if (folder) {
      const std::string dir = std::filesystem::path(file).parent_path().string();
      fd.reset(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!fd || !LockFile(fd.get(), deadline)) return {};
    if (folder || StillAt(fd.get(), file)) return fd;
    // Replaced while we waited: lock the new file.
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

struct SettingsWriteLock::Held {
  UniqueFd fd;
};

SettingsWriteLock::SettingsWriteLock(const std::string& file) {
  if (UniqueFd fd = TakeLock(file)) held_ = std::make_unique<Held>(Held{std::move(fd)});
}

SettingsWriteLock::~SettingsWriteLock() = default;

LoadResult LoadFile(const std::string& path, std::size_t limit, std::string& content) {
  content.clear();
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return LoadResult::Failed;
  content.resize(limit + 1);
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      content.clear();
      return LoadResult::Failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const bool tooLarge = got > limit;
  content.resize(tooLarge ? limit : got);
  return tooLarge ? LoadResult::TooLarge : LoadResult::Ok;
}

}  // namespace ini_detail

using ini_detail::PassStage;
using ini_detail::SystemError;
using ini_detail::WriteAll;

// Writes a temporary file beside the target, flushes it to disk and renames
// it over the target, so that the file holds the old or the new content.
bool IniFile::ReplaceFile(const std::string& content) {
  // Replace the file a symbolic link points at, not the link.
  std::string target = path_;
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists) {
    char* real = ::realpath(path_.c_str(), nullptr);
    if (real != nullptr) {
      target = real;
      std::free(real);
    }
    // A read-only settings file stays as it is, as the rename below would
    // otherwise replace it.
    if (::access(target.c_str(), W_OK) != 0) {
      lastError_ = SystemError(target.c_str());
      return false;
    }
  }
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";

  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) {
    lastError_ = SystemError(dir.c_str());
    return false;
  }
  auto fail = [&](const char* what) {
    lastError_ = SystemError(what);
    fd.reset();
    ::unlink(temp.c_str());
    return false;
  };
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (!PassStage(WriteStage::TempCreated)) return fail("write interrupted");
  const std::size_t half = content.size() / 2;
  if (!WriteAll(fd.get(), content.data(), half)) return fail(temp.c_str());
  if (!PassStage(WriteStage::TempHalfWritten)) return fail("write interrupted");
  if (!WriteAll(fd.get(), content.data() + half, content.size() - half)) return fail(temp.c_str());
  if (!PassStage(WriteStage::TempWritten)) return fail("write interrupted");
  if (::fsync(fd.get()) != 0) return fail(temp.c_str());
  if (!PassStage(WriteStage::TempSynced)) return fail("write interrupted");
  if (::fchmod(fd.get(), mode) != 0) return fail(temp.c_str());
  if (fd.Close() != 0) {
    lastError_ = SystemError(temp.c_str());
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    lastError_ = SystemError(target.c_str());
    ::unlink(temp.c_str());
    return false;
  }
  PassStage(WriteStage::Renamed);  // the file is replaced; only a crash can stop us here
  // Make the rename itself durable. Some file systems refuse fsync on a
  // folder; the new content is in place either way.
  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd) ::fsync(dirFd.get());
  return true;
}

}  // namespace kolven
