// Finding out whether another program holds a serial device on Linux: UUCP
// lock files and the open files of other processes (/proc).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "process_running_linux.h"
#include "serial_holders.h"
#include "serial_internal.h"
#include "unique_dir.h"
#include "unique_fd.h"

namespace kolven::serial_detail {
namespace {

bool AllDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

// Writes our pid into a fresh file beside the lock and links it to the lock
// name, so the lock appears whole or not at all. EEXIST: someone holds it.
int LinkLockFile(const std::string& lockPath) {
  const std::string temp = LockDirectory() + "/LTMP." + std::to_string(::getpid());
  ::unlink(temp.c_str());
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (!fd) return errno;
  char text[16];
  int n = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  bool written = ::write(fd.get(), text, static_cast<std::size_t>(n)) == n;
  fd.reset();
  int err = 0;
  if (!written) err = EIO;
  else if (::link(temp.c_str(), lockPath.c_str()) != 0) err = errno;
  ::unlink(temp.c_str());
  return err;
}

// The index of a pty's device side (/dev/pts/N), or -1 for other devices.
long PtyIndex(dev_t rdev) {
  const unsigned m = major(rdev);
  return (m >= 136 && m < 144) ? static_cast<long>((m - 136) * 256 + minor(rdev)) : -1;
}

// Whether process `fdDir`'s owner holds the master of pty `index`: then it is
// the other end of the line (a network link, an emulator), not a competitor.
bool HoldsPtyMaster(const std::string& fdDir, long index) {
  const std::string infoDir = fdDir.substr(0, fdDir.size() - 2) + "fdinfo";
  const UniqueDir infos = OpenDir(infoDir.c_str());
  if (!infos) return false;
  const std::string wanted = "tty-index:\t" + std::to_string(index) + "\n";
  while (dirent* f = ::readdir(infos.get())) {
    if (!AllDigits(f->d_name)) continue;
    std::ifstream in(infoDir + "/" + f->d_name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// Whether one of the open files listed in the /proc fd folder `fdDir` is the
// character device `rdev`. False when the folder cannot be read (another
// user's process, or one that is gone).
bool HasDeviceOpen(const std::string& fdDir, dev_t rdev) {
  const UniqueDir fds = OpenDir(fdDir.c_str());
  if (!fds) return false;
  while (dirent* f = ::readdir(fds.get())) {
    if (!AllDigits(f->d_name)) continue;
    struct stat st {};
    if (::stat((fdDir + "/" + f->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return true;
  }
  return false;
}

}  // namespace

std::string LockDirectory() {
  const char* dir = std::getenv("KOLVEN_LOCK_DIR");
  return (dir && *dir) ? std::string(dir) : std::string("/run/lock");
}

std::string LockFileName(const std::string& canonicalDevice) {
  std::string name = canonicalDevice;
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

pid_t ReadLockPid(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  char buf[32] = {};
  in.read(buf, sizeof buf - 1);
  const std::streamsize n = in.gcount();
  if (n == 4) {  // a binary pid
    std::int32_t pid = 0;
    std::memcpy(&pid, buf, sizeof pid);
    return pid > 0 ? pid : 0;
  }
  char* end = nullptr;
  long pid = std::strtol(buf, &end, 10);
  return (end != buf && pid > 0 && pid < (1L << 30)) ? static_cast<pid_t>(pid) : 0;
}

bool TakeUucpLock(const std::string& canonicalDevice, UucpLock& lock, pid_t& holder) {
  holder = 0;
  lock = {};
  const std::string path = LockDirectory() + "/" + LockFileName(canonicalDevice);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int err = LinkLockFile(path);
    if (err == 0) {
      lock = {path, ::getpid()};
      return true;
    }
    if (err != EEXIST) {
      // No writable lock folder: a lock file that is there still counts.
      pid_t pid = ReadLockPid(path);
      if (pid != ::getpid() && ProcessRunning(pid)) {
        holder = pid;
        return false;
      }
      return true;
    }
    pid_t pid = ReadLockPid(path);
    if (ProcessRunning(pid)) {
      holder = pid;  // our own pid too: another port of this process has it
      return false;
    }
    ::unlink(path.c_str());  // stale: its process is gone
  }
  return true;
}

void ReleaseUucpLock(UucpLock& lock) {
  if (!lock.file.empty() && lock.owner == ::getpid() && ReadLockPid(lock.file) == lock.owner)
    ::unlink(lock.file.c_str());
  lock = {};
}

pid_t OtherProcessWithDevice(dev_t rdev) {
  const pid_t self = ::getpid();
  const long ptyIndex = PtyIndex(rdev);
  const UniqueDir proc = OpenDir("/proc");
  if (!proc) return 0;
  while (dirent* e = ::readdir(proc.get())) {
    if (!AllDigits(e->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid == self) continue;
    const std::string fdDir = std::string("/proc/") + e->d_name + "/fd";
    if (!HasDeviceOpen(fdDir, rdev)) continue;
    if (ptyIndex >= 0 && HoldsPtyMaster(fdDir, ptyIndex)) continue;  // the line's other end
    return pid;
  }
  return 0;
}

std::string DescribeProcess(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "pid " + std::to_string(pid) : name + ", pid " + std::to_string(pid);
}

}  // namespace kolven::serial_detail
