// Pieces of the serial layer that are pure logic or platform detail, kept apart
// so they can be tested without a device.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "line_settings.h"

namespace kolven::serial_detail {

// Driver error counters (overrun, parity, framing, break, receive overflow).
struct ErrorCounters {
  std::uint32_t overrun = 0, parity = 0, frame = 0, brk = 0, bufOverrun = 0;
  bool operator==(const ErrorCounters&) const = default;
};

// The error mask for the counters that grew since `before` (0 when none did).
std::uint32_t ErrorMaskBetween(const ErrorCounters& before, const ErrorCounters& now);

// Sets the bit rate, including non-standard ones, on an open tty, together
// with the termios flags of `s`. Returns false with errno set on failure.
bool ApplyLineSettings(int fd, const LineSettings& s);

// The output bit rate currently set on a tty (works on a pty master too), or
// nothing when it cannot be read.
std::optional<std::uint32_t> ReadBitRate(int fd);

// Reads the driver's error counters; nothing when the driver has none (pty).
std::optional<ErrorCounters> ReadErrorCounters(int fd);

// Where ComRxCount/ComReadByte/ComOpen read the error counters from and where
// ComClose asks how many bytes still wait to go out. Both default to the
// driver; tests install sources of their own (a pty has neither). An empty
// function restores the driver's.
using CounterSource = std::function<std::optional<ErrorCounters>(int fd)>;
using OutputQueueSource = std::function<int(int fd)>;  // bytes not yet sent, 0 when none or unknown
void SetCounterSource(CounterSource source);
void SetOutputQueueSource(OutputQueueSource source);

// How long a close waits for written bytes to leave before discarding them.
inline constexpr std::chrono::milliseconds kCloseDrainBudget{200};

// ---- Other holders of a device (what careful serial programs on Linux honour)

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
