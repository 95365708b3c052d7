// The settings file on Windows: reading, the writers' lock (LockFileEx on a
// lock file beside the settings file, which a replace leaves alone) and the
// durable replace (write a temporary file, flush it, ReplaceFileW over the
// old file or MoveFileExW where there is none yet).
#include "ini_file_io.h"

#include <windows.h>
#undef ReplaceFile  // the system's macro would rename IniFile::ReplaceFile

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "wide_text_win32.h"

namespace kolven {
namespace ini_detail {
namespace {

// An open file handle, closed when it goes out of scope.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  bool reset() {
    const HANDLE old = std::exchange(h_, INVALID_HANDLE_VALUE);
    return old == INVALID_HANDLE_VALUE || ::CloseHandle(old) != 0;
  }

 private:
  HANDLE h_;
};

// "what: <the system's message for the last Win32 error>".
std::string Win32Error(const std::string& what) { return what + ": " + Win32ErrorText(::GetLastError()); }

// errno for the last Win32 error, for the callers that speak errno.
int ErrnoOfLastError() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
  }
}

// Waits while another writer holds the lock on `file`; false on any other
// error (the write then goes ahead unlocked) or at the deadline.
bool LockFile(HANDLE file, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    OVERLAPPED at{};
    const int injected = InjectedLockError();
    if (injected == 0 && ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return true;
    const bool contended = injected != 0 ? injected == EWOULDBLOCK : ::GetLastError() == ERROR_LOCK_VIOLATION;
    if (!contended || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
    if (!::WriteFile(file, data, chunk, &n, nullptr) || n == 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string BaseOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

struct SettingsWriteLock::Held {
  UniqueHandle file;
};

// The lock file stays beside the settings file: removing it would let a
// waiting writer lock a file that is already gone.
SettingsWriteLock::SettingsWriteLock(const std::string& file) {
  const std::wstring lockPath = Utf8ToWide(file + ".lock");
  UniqueHandle lock(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN, nullptr));
  if (!lock || !LockFile(lock.get(), std::chrono::steady_clock::now() + std::chrono::seconds(2))) return;
  held_ = std::make_unique<Held>(Held{std::move(lock)});
}

SettingsWriteLock::~SettingsWriteLock() = default;

LoadResult LoadFile(const std::string& path, std::size_t limit, std::string& content) {
  content.clear();
  const UniqueHandle file(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    errno = ErrnoOfLastError();
    return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    errno = EINVAL;
    return LoadResult::Failed;
  }
  content.resize(limit + 1);
  std::size_t got = 0;
  while (got < content.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1 << 20));
    if (!::ReadFile(file.get(), content.data() + got, want, &n, nullptr)) {
      errno = ErrnoOfLastError();
      content.clear();
      return LoadResult::Failed;
    }
    if (n == 0) break;
    got += n;
  }
  const bool tooLarge = got > limit;
  content.resize(tooLarge ? limit : got);
  return tooLarge ? LoadResult::TooLarge : LoadResult::Ok;
}

}  // namespace ini_detail

using ini_detail::PassStage;

// Writes a temporary file beside the target, flushes it to disk and puts it
// in the target's place in one step, so that the file holds the old or the
// new content.
bool IniFile::ReplaceFile(const std::string& content) {
  using ini_detail::UniqueHandle;
  using ini_detail::Win32Error;
  const std::wstring target = Utf8ToWide(path_);
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A read-only settings file stays as it is, as the replace would otherwise swap it.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    lastError_ = Win32Error(path_);
    return false;
  }
  static std::atomic<unsigned> serial{0};
  const std::string temp = ini_detail::FolderOf(path_) + "\\." + ini_detail::BaseOf(path_) + "." +
                           std::to_string(::GetCurrentProcessId()) + "." + std::to_string(serial++) + ".tmp";
  const std::wstring wideTemp = Utf8ToWide(temp);
  UniqueHandle file(
      ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    lastError_ = Win32Error(ini_detail::FolderOf(path_));
    return false;
  }
  auto fail = [&](const std::string& what) {
    lastError_ = Win32Error(what);
    file.reset();
    ::DeleteFileW(wideTemp.c_str());
    return false;
  };
  auto interrupted = [&] {
    ::SetLastError(ERROR_OPERATION_ABORTED);
    return fail("write interrupted");
  };
  if (!PassStage(WriteStage::TempCreated)) return interrupted();
  const std::size_t half = content.size() / 2;
  if (!ini_detail::WriteAll(file.get(), content.data(), half)) return fail(temp);
  if (!PassStage(WriteStage::TempHalfWritten)) return interrupted();
  if (!ini_detail::WriteAll(file.get(), content.data() + half, content.size() - half)) return fail(temp);
  if (!PassStage(WriteStage::TempWritten)) return interrupted();
  if (!::FlushFileBuffers(file.get())) return fail(temp);
  if (!PassStage(WriteStage::TempSynced)) return interrupted();
  if (!file.reset()) return fail(temp);
  const bool replaced =
      exists ? ::ReplaceFileW(target.c_str(), wideTemp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                              nullptr) != 0
             : ::MoveFileExW(wideTemp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!replaced) {
    lastError_ = Win32Error(path_);
    ::DeleteFileW(wideTemp.c_str());
    return false;
  }
  PassStage(WriteStage::Renamed);  // the file is replaced; only a crash can stop us here
  return true;
}

}  // namespace kolven
