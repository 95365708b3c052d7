// Serial ports over POSIX ttys: non-blocking descriptors, received bytes staged
// in a small per-port buffer so that zero bytes can be dropped before anyone
// counts them. A device counts as busy when another program holds it in any of
// the ways Linux serial programs do: flock, TIOCEXCL, a UUCP lock file, or
// simply an open descriptor of another process.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "port_map.h"
#include "serial.h"
#include "serial_holders.h"
#include "serial_internal.h"
#include "unique_fd.h"
#include "wire_time.h"

namespace kolven {
namespace {

using serial_detail::ErrorCounters;

constexpr std::size_t kRxBufferSize = 4096;
constexpr int kWriteBudgetMs = 500;  // a congested or stuck line never blocks longer

struct PortSlot {
  int fd = -1;
  bool exclusiveSetHere = false;  // TIOCEXCL was ours to set (and so ours to clear)
  pid_t owner = 0;                // the process that opened it (a forked copy must not undo it)
  serial_detail::UucpLock lock;
  std::uint8_t format = 0;                // ComOpen's format byte
  serial_detail::LineSettings settings;   // what ComOpen (or the last ComSetRate) set
  bool gone = false;                      // the device hung up or vanished
  bool pty = false;                       // a pseudo-terminal: no transmitter behind its queue
  std::optional<ErrorCounters> counters;  // baseline; none when the driver has no counters
  std::array<unsigned char, kRxBufferSize> rx{};
  std::size_t head = 0;
  std::size_t size = 0;
};

// Sessions on several threads use the table at once, each its own ports:
// every slot has a lock of its own, held for the whole of each call on that
// port, so calls on one port follow one another and other ports go on.
std::array<PortSlot, kComPortCount> ComPortTable;
std::array<std::mutex, kComPortCount> slotLocks;
// The outcome of the last call, per thread (as errno): a session reads what
// its own call met, whatever other threads did meanwhile.
thread_local std::uint32_t errorFlags = 0;
thread_local std::string lastError;
thread_local std::string lastWriteError;
thread_local ComFailure lastFailure = ComFailure::None;
// Test hooks, installed before any port is used.
serial_detail::CounterSource counterSource;
serial_detail::OutputQueueSource outputQueueSource;

std::optional<ErrorCounters> ReadCounters(int fd) {
  return counterSource ? counterSource(fd) : serial_detail::ReadErrorCounters(fd);
}

int PendingOutput(int fd) {
  if (outputQueueSource) return outputQueueSource(fd);
  int n = 0;
  return ::ioctl(fd, TIOCOUTQ, &n) == 0 ? n : 0;
}

// Port `port`'s slot under its lock; `slot` is null unless the port is open.
struct LockedSlot {
  std::unique_lock<std::mutex> lock;
  PortSlot* slot = nullptr;
};

LockedSlot OpenSlot(unsigned port) {
  if (port < 1 || port > kComPortCount) return {};
  std::unique_lock lock(slotLocks[port - 1]);
  PortSlot& slot = ComPortTable[port - 1];
  return {std::move(lock), slot.fd >= 0 ? &slot : nullptr};
}

void DropBuffered(PortSlot& slot) { slot.head = slot.size = 0; }

// The Unix 98 pseudo-terminals' slave ends (/dev/pts/N) have majors 136..143.
bool IsPtySlave(dev_t device) { return major(device) >= 136 && major(device) <= 143; }

// Re-reads the driver's counters as the new baseline ("clear the errors").
void ClearLineErrors(PortSlot& slot) {
  if (slot.counters) slot.counters = ReadCounters(slot.fd);
}

// The error mask of line errors since the last call, clearing them.
std::uint32_t TakeLineErrors(PortSlot& slot) {
  if (!slot.counters) return 0;
  auto now = ReadCounters(slot.fd);
  if (!now) return 0;
  std::uint32_t mask = serial_detail::ErrorMaskBetween(*slot.counters, *now);
  slot.counters = now;
  return mask;
}

// Moves what the driver holds into the slot's buffer, dropping zero bytes
// when the port discards them. Never waits.
void FillRx(PortSlot& slot) {
  if (slot.gone) return;
  if (slot.head > 0) {
    std::memmove(slot.rx.data(), slot.rx.data() + slot.head, slot.size);
    slot.head = 0;
  }
  while (slot.size < slot.rx.size()) {
    unsigned char* dst = slot.rx.data() + slot.size;
    const std::size_t room = slot.rx.size() - slot.size;
    ssize_t n = ::read(slot.fd, dst, room);
    if (n > 0) {
      const bool drained = static_cast<std::size_t>(n) < room;
      if (slot.settings.discardNul) {
        std::size_t kept = 0;
        for (ssize_t i = 0; i < n; ++i)
          if (dst[i] != 0) dst[kept++] = dst[i];
        n = static_cast<ssize_t>(kept);
      }
      slot.size += static_cast<std::size_t>(n);
      // A short read took all the driver held: what comes later makes the
      // descriptor readable, so a second read would only find it empty.
      if (drained) return;
      continue;
    }
    if (n == 0) {
      // A hang-up, or a driver that reads an empty queue as 0 in spite of
      // VMIN: only the poll state tells them apart.
      pollfd pfd{slot.fd, POLLIN, 0};
      if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) slot.gone = true;
    } else if (errno == EINTR) {
      continue;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
      slot.gone = true;  // EIO and the like: the device is gone
    }
    return;
  }
}

// Finds out how a failed open should be explained to the user.
ComFailure FailureFor(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return ComFailure::Missing;
    case EACCES:
    case EPERM:
    case EROFS: return ComFailure::Permission;
    case EBUSY:
    case EWOULDBLOCK: return ComFailure::Busy;
    default: return ComFailure::Other;
  }
}

bool Fail(ComFailure why, int err, const std::string& detail = {}) {
  lastFailure = why;
  lastError = std::strerror(err);
  if (!detail.empty()) lastError += " (" + detail + ")";
  return false;
}

// What the margin of a drain allows beyond the bytes' wire time: a USB
// adapter passes its bytes on in frames of a few milliseconds.
constexpr std::chrono::milliseconds kDrainMargin{50};

FrameFormat FrameOf(const serial_detail::LineSettings& s) {
  return {static_cast<unsigned>(s.dataBits), s.parity != serial_detail::Parity::None,
          static_cast<unsigned>(s.stopBits)};
}

// The transmitter's own wait (tcdrain: what the driver handed to the UART's
// FIFO), on a thread of its own and awaited until `deadline`: a driver that
// never reports its transmitter empty holds only that thread, and while one
// such thread waits no second one is started.
bool DrainTransmitter(int fd, std::chrono::steady_clock::time_point deadline) {
  static std::atomic<bool> waiting{false};
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  if (waiting.exchange(true)) return false;
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));  // the port may close meanwhile
  if (!own) {
    waiting = false;
    return false;
  }
  auto done = std::make_shared<Done>();
  std::thread([done, own = std::move(own)]() mutable {
    ::tcdrain(own.get());
    own.reset();  // before the caller goes on: the copy shares the port's lock
    waiting = false;
    const std::lock_guard lock(done->mutex);
    done->done = true;
    done->cv.notify_all();
  }).detach();
  std::unique_lock lock(done->mutex);
  return done->cv.wait_until(lock, deadline, [&] { return done->done; });
}

// Waits until what was written has left the port: first the driver's queue,
// looked at every 100 µs or sooner (a quick unit answers about a millisecond
// after its command has arrived, so the rate must change right after), then
// the transmitter itself. Output that cannot leave within `budget` (a
// stopped or broken line, a driver that never reports its buffer empty) is
// discarded, so that a close or a rate change never waits on a stuck line.
// Returns what was discarded, in words (empty when nothing was).
std::string DrainOrDiscard(const PortSlot& slot, std::chrono::steady_clock::duration budget) {
  using namespace std::chrono;
  const std::uint32_t bitRate = slot.settings.bitRate > 0 ? slot.settings.bitRate : 9600;
  const FrameFormat frame = FrameOf(slot.settings);
  const auto deadline = steady_clock::now() + budget;
  int pending = PendingOutput(slot.fd);
  for (auto now = steady_clock::now(); pending > 0 && now < deadline;
       now = steady_clock::now(), pending = PendingOutput(slot.fd)) {
    const auto wire = duration_cast<microseconds>(WireTime(static_cast<std::uint64_t>(pending), bitRate, frame));
    std::this_thread::sleep_for(std::min({wire, microseconds(100), duration_cast<microseconds>(deadline - now)}));
  }
  if (pending > 0) {
    ::tcflush(slot.fd, TCOFLUSH);
    return std::to_string(pending) + " bytes could not be sent in time and were discarded";
  }
  // A pseudo-terminal's empty queue is with the other end already; the wait
  // on a thread would only add the time a loaded machine takes to run it.
  if (slot.pty) return {};
  if (!DrainTransmitter(slot.fd, std::max(deadline, steady_clock::now() + kDrainMargin))) {
    ::tcflush(slot.fd, TCOFLUSH);
    return "the transmitter did not report its bytes sent in time; the rest was discarded";
  }
  return {};
}

// What a rate change waits for the written bytes at most: their wire time
// in the line's format, plus kDrainMargin.
std::chrono::steady_clock::duration RateSwitchBudget(const PortSlot& slot) {
  const int pending = PendingOutput(slot.fd);
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
             WireTime(static_cast<std::uint64_t>(std::max(pending, 0)),
                      slot.settings.bitRate > 0 ? slot.settings.bitRate : 9600, FrameOf(slot.settings))) +
         kDrainMargin;
}

// Gives the device back: undoes only what this process set up. `wrote` says
// whether the line was ours to write (else its output belongs to another holder).
void Release(PortSlot& slot, bool wrote) {
  if (slot.fd < 0) return;
  const bool ours = slot.owner == ::getpid();
  if (ours && wrote) DrainOrDiscard(slot, serial_detail::kCloseDrainBudget);
  // A pty keeps the exclusive flag across closes; clear it when we set it.
  if (ours && slot.exclusiveSetHere) ::ioctl(slot.fd, TIOCNXCL);
  serial_detail::ReleaseUucpLock(slot.lock);
  ::close(slot.fd);
  slot.fd = -1;
  slot.exclusiveSetHere = false;
  slot.owner = 0;
}

// A program that ends without closing its ports (the slave monitor leaves
// that to its exit) still gives back what only it can: the exclusive flag,
// which a pty keeps after the last close, and its lock file.
struct ReleasePortsAtExit {
  ~ReleasePortsAtExit() {
    for (std::size_t i = 0; i < ComPortTable.size(); ++i) {
      const std::lock_guard lock(slotLocks[i]);
      Release(ComPortTable[i], true);
    }
  }
} releasePortsAtExit;

// Who else holds the device behind `fd`, described for the user; empty when
// nobody does. `lock` receives our UUCP lock when the device is free.
// An exclusive flag with nobody else on the device was left behind on a pty
// by a program that is gone (a real tty drops it at the last close): it does
// not make the device busy.
std::string OtherHolder(int fd, const std::string& device, serial_detail::UucpLock& lock) {
  int exclusive = 0;
  ::ioctl(fd, TIOCGEXCL, &exclusive);
  struct stat st {};
  if (::fstat(fd, &st) == 0)
    if (pid_t pid = serial_detail::OtherProcessWithDevice(st.st_rdev))
      return (exclusive ? "opened exclusively by " : "open in ") + serial_detail::DescribeProcess(pid);
  pid_t holder = 0;
  if (!serial_detail::TakeUucpLock(device, lock, holder))
    return "lock file " + serial_detail::LockDirectory() + "/" + serial_detail::LockFileName(device) + " of " +
           serial_detail::DescribeProcess(holder);
  return {};
}

}  // namespace

bool ComOpen(unsigned port, std::int32_t rate, std::uint8_t format) {
  lastError.clear();
  lastFailure = ComFailure::None;
  auto settings = serial_detail::LineSettingsFor(rate, format);
  if (port < 1 || port > kComPortCount || !settings) {
    lastFailure = ComFailure::InvalidArgument;
    return false;
  }
  const std::lock_guard lock(slotLocks[port - 1]);
  PortSlot& slot = ComPortTable[port - 1];
  if (slot.fd >= 0) return Fail(ComFailure::Busy, EBUSY);  // never opened twice

  const std::string path = PortDevicePath(port);
  if (path.empty()) return Fail(ComFailure::Missing, ENOENT);
  UniqueFd opened(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!opened) return Fail(FailureFor(errno), errno);
  std::error_code ec;
  const std::string device = std::filesystem::canonical(path, ec).string();
  // TIOCEXCL keeps other users out but not root; flock holds against root
  // and against a second open in this process.
  if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0) {
    int err = errno == EWOULDBLOCK ? EBUSY : errno;
    struct stat st {};
    pid_t pid = ::fstat(opened.get(), &st) == 0 ? serial_detail::OtherProcessWithDevice(st.st_rdev) : 0;
    return Fail(FailureFor(err), err, pid ? "locked by " + serial_detail::DescribeProcess(pid) : "locked");
  }
  if (!::isatty(opened.get())) {
    int err = ENOTTY;
    errorFlags = 0;
    return Fail(ComFailure::Settings, err);
  }
  const int fd = opened.release();  // the port table owns it from here; Release() closes it
  slot.fd = fd;
  slot.owner = ::getpid();
  if (std::string holder = OtherHolder(fd, device, slot.lock); !holder.empty()) {
    Release(slot, false);
    return Fail(ComFailure::Busy, EBUSY, holder);
  }
  slot.exclusiveSetHere = ::ioctl(fd, TIOCEXCL) == 0;
  struct stat st {};
  slot.pty = ::fstat(fd, &st) == 0 && IsPtySlave(st.st_rdev);

  if (!serial_detail::ApplyLineSettings(fd, *settings)) {
    int err = errno;
    Release(slot, false);
    errorFlags = 0;
    return Fail(ComFailure::Settings, err);
  }
  slot.format = format;
  slot.settings = *settings;
  slot.gone = false;
  slot.counters = ReadCounters(fd);
  ::tcflush(fd, TCIFLUSH);
  DropBuffered(slot);
  ClearLineErrors(slot);
  errorFlags = 0;
  return true;
}

void ComClose(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return;
  Release(*slot, true);
  slot->gone = false;
  DropBuffered(*slot);
}

std::int32_t ComWrite(unsigned port, std::string_view text) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) {
    lastWriteError = std::strerror(EBADF);
    return 0;
  }
  lastWriteError.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteBudgetMs);
  const char* p = text.data();
  std::size_t left = text.size();
  do {
    ssize_t n = ::write(slot->fd, p, left);
    if (n >= 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      lastWriteError = std::strerror(errno);
      return 0;
    }
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
      lastWriteError =
          std::string(std::strerror(ETIMEDOUT)) + " (" + std::to_string(left) + " bytes could not be sent)";
      return 0;
    }
    pollfd pfd{slot->fd, POLLOUT, 0};
    ::poll(&pfd, 1, static_cast<int>(remaining.count()));
  } while (left > 0);
  return 1;
}

std::int32_t ComRxCount(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return 0;
  if (std::uint32_t mask = TakeLineErrors(*slot)) {
    errorFlags = mask;
    return 0;
  }
  FillRx(*slot);
  return static_cast<std::int32_t>(slot->size);
}

std::int32_t ComReadByte(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return -1;
  if (std::uint32_t mask = TakeLineErrors(*slot)) {
    errorFlags = mask;
    return -1;
  }
  if (slot->size == 0) FillRx(*slot);
  if (slot->size == 0) return -1;
  unsigned char byte = slot->rx[slot->head++];
  if (--slot->size == 0) slot->head = 0;
  return byte;
}

int ComDescriptor(unsigned port) {
  const auto [lock, slot] = OpenSlot(port);
  return slot ? slot->fd : -1;
}

void ComPurgeRx(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return;
  ClearLineErrors(*slot);
  ::tcflush(slot->fd, TCIFLUSH);
  DropBuffered(*slot);
  ClearLineErrors(*slot);
}

bool ComSetRate(unsigned port, std::int32_t rate) {
  auto [lock, slot] = OpenSlot(port);
  const auto settings = serial_detail::LineSettingsFor(rate, slot ? slot->format : 0);
  if (!slot || !settings || slot->gone) return false;
  // A line that could not drain is switched all the same: what was
  // discarded is said, as a failed write is.
  lastWriteError = DrainOrDiscard(*slot, RateSwitchBudget(*slot));
  if (!serial_detail::ApplyLineSettings(slot->fd, *settings)) {
    // A refused rate: the driver keeps the old one, and so does the slot.
    serial_detail::ApplyLineSettings(slot->fd, slot->settings);
    return false;
  }
  slot->settings = *settings;
  return true;
}

std::uint32_t ComErrorFlags() { return errorFlags; }
const std::string& ComLastError() { return lastError; }
const std::string& ComLastWriteError() { return lastWriteError; }
ComFailure ComLastFailure() { return lastFailure; }

namespace serial_detail {
void SetCounterSource(CounterSource source) { counterSource = std::move(source); }
void SetOutputQueueSource(OutputQueueSource source) { outputQueueSource = std::move(source); }
}  // namespace serial_detail

}  // namespace kolven
