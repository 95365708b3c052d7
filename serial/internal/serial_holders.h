// The other holders of a serial device on Linux (what careful serial
// programs there honour): UUCP lock files and the descriptors of other
// processes (serial_holders_linux.cpp).
#pragma once

#include <sys/types.h>

#include <string>

namespace kolven::serial_detail {

// The folder of UUCP lock files: $KOLVEN_LOCK_DIR when set, else /run/lock.
std::string LockDirectory();

// The lock file name of a device: "LCK.." and the path below /dev with '/'
// turned into '_' (/dev/ttyUSB0 -> LCK..ttyUSB0, /dev/pts/3 -> LCK..pts_3).
std::string LockFileName(const std::string& canonicalDevice);

// The pid written in a lock file: ten ASCII digits (HDB style) or the four
// binary bytes of old systems; 0 when none can be read.
pid_t ReadLockPid(const std::string& file);

// A UUCP lock taken by ComOpen; `file` is empty when none was taken.
struct UucpLock {
  std::string file;
  pid_t owner = 0;
};

// Takes the UUCP lock of `canonicalDevice`. A lock file of a live process
// other than this one makes the device busy: returns false with `holder` set.
// A stale lock (dead pid) is removed. Where the lock folder cannot be
// written no lock is taken and the open goes on.
bool TakeUucpLock(const std::string& canonicalDevice, UucpLock& lock, pid_t& holder);

// Removes the lock file only while it still names the process that took it.
void ReleaseUucpLock(UucpLock& lock);

// Another process that has the character device `rdev` open, as far as this
// user may look into /proc; 0 when none is found. A process that holds the
// master of the pty `rdev` belongs to is the other end of the line and is
// not counted.
pid_t OtherProcessWithDevice(dev_t rdev);

// "picocom, pid 1234" (or just "pid 1234" when the name cannot be read).
std::string DescribeProcess(pid_t pid);

}  // namespace kolven::serial_detail
