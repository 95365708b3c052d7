// Serial ports on Windows: \\.\COM<n> opened exclusively (a port another
// program holds is refused with ERROR_ACCESS_DENIED: busy), set up through
// its DCB, read with time-outs that return at once, its line errors and
// queue counts from ClearCommError. Received bytes are staged in a small
// per-port buffer, as on Linux, so that zero bytes are dropped before anyone
// counts them.
//
// A COM port has no descriptor to wait on that behaves alike everywhere
// (WaitCommEvent fails where the port is a pseudo-terminal under Wine). The
// port is opened for overlapped I/O with read time-outs of zero, so that a
// read waits until the bytes it asks for have come: a reader thread per open
// port keeps a read of one byte pending, and when it completes takes in that
// byte and whatever else the driver holds, and keeps an event object
// signalled while bytes wait. That event is the port's descriptor for the
// session host's wait. Only the reader reads the port.
#include <windows.h>  // first: the headers below build on it

#include <mmsystem.h>

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "serial.h"
#include "serial_internal.h"
#include "wide_text_win32.h"
#include "wire_time.h"

namespace kolven {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRxBufferSize = 4096;
constexpr DWORD kWriteBudgetMs = 500;  // a congested or stuck line never blocks longer
// What a drain allows beyond the bytes' wire time: a USB adapter passes its
// bytes on in frames of a few milliseconds.
constexpr std::chrono::milliseconds kDrainMargin{50};

struct PortSlot {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE ready = nullptr;       // manual-reset event: signalled while bytes wait in rx
  HANDLE stopReader = nullptr;  // manual-reset event: the reader ends
  HANDLE space = nullptr;       // auto-reset event: rx has room again
  std::thread reader;
  OVERLAPPED pending{};  // the reader's read of one byte
  unsigned char pendingByte = 0;
  bool dropPending = false;  // that read completed before a purge: its byte is old
  std::uint8_t format = 0;
  serial_detail::LineSettings settings;
  bool gone = false;             // the device vanished or failed
  std::uint32_t lineErrors = 0;  // errors ClearCommError reported, not yet taken
  std::array<unsigned char, kRxBufferSize> rx{};
  std::size_t head = 0;
  std::size_t size = 0;
};

std::array<PortSlot, kComPortCount> ComPortTable;
std::array<std::mutex, kComPortCount> slotLocks;
thread_local std::uint32_t errorFlags = 0;
thread_local std::string lastError;
thread_local std::string lastWriteError;
thread_local ComFailure lastFailure = ComFailure::None;

struct LockedSlot {
  std::unique_lock<std::mutex> lock;
  PortSlot* slot = nullptr;
};

LockedSlot OpenSlot(unsigned port) {
  if (port < 1 || port > kComPortCount) return {};
  std::unique_lock lock(slotLocks[port - 1]);
  PortSlot& slot = ComPortTable[port - 1];
  return {std::move(lock), slot.handle != INVALID_HANDLE_VALUE ? &slot : nullptr};
}

// The line-error bits of a ClearCommError mask.
std::uint32_t LineErrorMask(DWORD errors) {
  std::uint32_t mask = 0;
  if (errors & CE_RXOVER) mask |= kCeRxOver;
  if (errors & CE_OVERRUN) mask |= kCeOverrun;
  if (errors & CE_RXPARITY) mask |= kCeParity;
  if (errors & CE_FRAME) mask |= kCeFrame;
  if (errors & CE_BREAK) mask |= kCeBreak;
  return mask;
}

// The driver's queue counts, collecting the line errors it reports on the
// way (ClearCommError clears them in the driver); false when the device failed.
bool QueryPort(PortSlot& slot, COMSTAT& status) {
  DWORD errors = 0;
  if (!::ClearCommError(slot.handle, &errors, &status)) return false;
  slot.lineErrors |= LineErrorMask(errors);
  return true;
}

void UpdateReady(PortSlot& slot) {
  if (slot.size > 0) ::SetEvent(slot.ready);
  else ::ResetEvent(slot.ready);
}

void DropBuffered(PortSlot& slot) {
  slot.head = slot.size = 0;
  UpdateReady(slot);
}

// Takes `n` received bytes into the slot's buffer, dropping zero bytes when
// the port discards them.
void Take(PortSlot& slot, const unsigned char* bytes, DWORD n) {
  if (slot.head > 0) {
    std::memmove(slot.rx.data(), slot.rx.data() + slot.head, slot.size);
    slot.head = 0;
  }
  for (DWORD i = 0; i < n && slot.size < slot.rx.size(); ++i)
    if (bytes[i] != 0 || !slot.settings.discardNul) slot.rx[slot.size++] = bytes[i];
}

// Runs one overlapped read or write, `start(overlapped)`, on the port and
// waits until it has ended; `done` is what it moved. GetLastError tells
// why it failed.
template <class Start>
bool Complete(HANDLE handle, DWORD& done, Start start) {
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return false;
  bool ok = start(&ov) != 0;
  if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(handle, &ov, &done, TRUE) != 0;
  const DWORD err = ::GetLastError();
  ::CloseHandle(ov.hEvent);
  ::SetLastError(err);
  return ok;
}

// After the pending read's byte: what else the driver holds, as far as the
// buffer has room. Under the slot's lock.
void TakeQueued(PortSlot& slot) {
  COMSTAT status{};
  if (!QueryPort(slot, status)) {
    slot.gone = true;
    return;
  }
  std::array<unsigned char, kRxBufferSize> bytes;
  const DWORD room = static_cast<DWORD>(slot.rx.size() - slot.size);
  DWORD got = 0;
  if (status.cbInQue == 0 || room == 0) return;
  // With the port's time-outs of zero the read completes once all the bytes
  // it asks for are there, which they are.
  const DWORD n = std::min<DWORD>(status.cbInQue, room);
  if (!Complete(slot.handle, got, [&](OVERLAPPED* ov) { return ::ReadFile(slot.handle, bytes.data(), n, &got, ov); })) {
    slot.gone = true;
    return;
  }
  Take(slot, bytes.data(), got);
}

// The port's reader: one read of one byte pending at a time, so that the
// thread sleeps until something comes. A full buffer waits for room first.
void Read(unsigned port) {
  PortSlot& slot = ComPortTable[port - 1];
  std::unique_lock lock(slotLocks[port - 1]);
  while (!slot.gone) {
    if (slot.size == slot.rx.size()) {
      lock.unlock();
      const HANDLE roomOrStop[] = {slot.stopReader, slot.space};
      const DWORD woke = ::WaitForMultipleObjects(2, roomOrStop, FALSE, INFINITE);
      lock.lock();
      if (woke != WAIT_OBJECT_0 + 1) return;
      continue;
    }
    ::ResetEvent(slot.pending.hEvent);
    DWORD got = 0;
    slot.dropPending = false;
    if (!::ReadFile(slot.handle, &slot.pendingByte, 1, &got, &slot.pending) && ::GetLastError() != ERROR_IO_PENDING) {
      slot.gone = true;
      break;
    }
    lock.unlock();
    const HANDLE doneOrStop[] = {slot.pending.hEvent, slot.stopReader};
    const DWORD woke = ::WaitForMultipleObjects(2, doneOrStop, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) ::CancelIoEx(slot.handle, &slot.pending);
    const bool done = ::GetOverlappedResult(slot.handle, &slot.pending, &got, TRUE) != 0;
    const DWORD err = done ? ERROR_SUCCESS : ::GetLastError();
    lock.lock();
    if (woke != WAIT_OBJECT_0) return;                      // closing
    if (!done && err == ERROR_OPERATION_ABORTED) continue;  // a purge ended the read
    if (!done) {
      slot.gone = true;
      break;
    }
    if (got == 1 && !slot.dropPending) Take(slot, &slot.pendingByte, 1);
    TakeQueued(slot);
    UpdateReady(slot);
  }
  ::SetEvent(slot.ready);  // a session waiting on the port learns that it failed
}

std::uint32_t TakeLineErrors(PortSlot& slot) { return std::exchange(slot.lineErrors, 0); }

ComFailure FailureFor(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: return ComFailure::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return ComFailure::Busy;
    default: return ComFailure::Other;
  }
}

bool Fail(ComFailure why, DWORD err) {
  lastFailure = why;
  lastError = Win32ErrorText(err);
  if (why == ComFailure::Busy) lastError += " (the port is in use by another program)";
  return false;
}

FrameFormat FrameOf(const serial_detail::LineSettings& s) {
  return {static_cast<unsigned>(s.dataBits), s.parity != serial_detail::Parity::None,
          static_cast<unsigned>(s.stopBits)};
}

std::uint32_t BitRateOf(const PortSlot& slot) { return slot.settings.bitRate > 0 ? slot.settings.bitRate : 9600; }

std::uint32_t PendingOutput(PortSlot& slot) {
  COMSTAT status{};
  return QueryPort(slot, status) ? status.cbOutQue : 0;
}

// Waits until what was written has left the driver's queue, looked at every
// millisecond or sooner, then lets the transmitter finish (with flow control
// off it always does, within the wire time of its FIFO). Output that cannot
// leave within `budget` is discarded, so that a close or a rate change never
// waits on a stuck line. Returns what was discarded, in words.
std::string DrainOrDiscard(PortSlot& slot, Clock::duration budget) {
  using namespace std::chrono;
  const auto deadline = Clock::now() + budget;
  std::uint32_t pending = PendingOutput(slot);
  // Sleeps of a millisecond, not of the scheduler's tick, while it waits.
  struct FineTimer {
    FineTimer() { ::timeBeginPeriod(1); }
    ~FineTimer() { ::timeEndPeriod(1); }
  };
  std::optional<FineTimer> fine;
  if (pending > 0) fine.emplace();
  for (auto now = Clock::now(); pending > 0 && now < deadline; now = Clock::now(), pending = PendingOutput(slot)) {
    const auto wire = duration_cast<microseconds>(WireTime(pending, BitRateOf(slot), FrameOf(slot.settings)));
    std::this_thread::sleep_for(std::min({wire, microseconds(1000), duration_cast<microseconds>(deadline - now)}));
  }
  if (pending > 0) {
    ::PurgeComm(slot.handle, PURGE_TXABORT | PURGE_TXCLEAR);
    return std::to_string(pending) + " bytes could not be sent in time and were discarded";
  }
  ::FlushFileBuffers(slot.handle);
  return {};
}

Clock::duration RateSwitchBudget(PortSlot& slot) {
  return std::chrono::duration_cast<Clock::duration>(
             WireTime(PendingOutput(slot), BitRateOf(slot), FrameOf(slot.settings))) +
         kDrainMargin;
}

// The DCB of `s`: raw bytes, 8 data bits, parity and stop bits as given, no
// flow control of either kind (the recorder's line has no handshake wires).
bool ApplyDcb(HANDLE handle, const serial_detail::LineSettings& s) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(handle, &dcb)) return false;
  dcb.BaudRate = s.bitRate;
  dcb.ByteSize = static_cast<BYTE>(s.dataBits);
  dcb.Parity = s.parity == serial_detail::Parity::Odd    ? ODDPARITY
               : s.parity == serial_detail::Parity::Even ? EVENPARITY
                                                         : NOPARITY;
  dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = s.parity != serial_detail::Parity::None;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;  // zero bytes are dropped as they are taken in, alike on every driver
  dcb.fAbortOnError = FALSE;
  return ::SetCommState(handle, &dcb) != 0;
}

void CloseEvent(HANDLE& event) {
  if (event != nullptr) ::CloseHandle(event);
  event = nullptr;
}

// Ends the port's reader; `lock` (the slot's) is held again afterwards.
void StopReader(PortSlot& slot, std::unique_lock<std::mutex>& lock) {
  if (!slot.reader.joinable()) return;
  ::SetEvent(slot.stopReader);
  lock.unlock();
  slot.reader.join();
  lock.lock();
}

void Release(PortSlot& slot, std::unique_lock<std::mutex>& lock) {
  if (slot.handle == INVALID_HANDLE_VALUE) return;
  StopReader(slot, lock);
  DrainOrDiscard(slot, serial_detail::kCloseDrainBudget);
  ::PurgeComm(slot.handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
  ::CloseHandle(slot.handle);
  slot.handle = INVALID_HANDLE_VALUE;
  CloseEvent(slot.ready);
  CloseEvent(slot.stopReader);
  CloseEvent(slot.space);
  CloseEvent(slot.pending.hEvent);
  slot.head = slot.size = 0;
}

struct ReleasePortsAtExit {
  ~ReleasePortsAtExit() {
    for (std::size_t i = 0; i < ComPortTable.size(); ++i) {
      std::unique_lock lock(slotLocks[i]);
      Release(ComPortTable[i], lock);
    }
  }
} releasePortsAtExit;

}  // namespace

bool ComOpen(unsigned port, std::int32_t rate, std::uint8_t format) {
  lastError.clear();
  lastFailure = ComFailure::None;
  auto settings = serial_detail::LineSettingsFor(rate, format);
  if (port < 1 || port > kComPortCount || !settings) {
    lastFailure = ComFailure::InvalidArgument;
    return false;
  }
  std::unique_lock lock(slotLocks[port - 1]);
  PortSlot& slot = ComPortTable[port - 1];
  if (slot.handle != INVALID_HANDLE_VALUE) return Fail(ComFailure::Busy, ERROR_BUSY);  // never opened twice

  const std::wstring path = L"\\\\.\\COM" + std::to_wstring(port);
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    return Fail(FailureFor(err), err);
  }
  COMMTIMEOUTS timeouts{};  // reads: none, a read waits for all it asks for
  timeouts.WriteTotalTimeoutConstant = kWriteBudgetMs;
  if (!ApplyDcb(handle, *settings) || !::SetCommTimeouts(handle, &timeouts)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(handle);
    errorFlags = 0;
    return Fail(ComFailure::Settings, err);
  }
  slot.handle = handle;
  slot.ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  slot.stopReader = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  slot.space = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  slot.pending = OVERLAPPED{};
  slot.pending.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!slot.ready || !slot.stopReader || !slot.space || !slot.pending.hEvent) {
    const DWORD err = ::GetLastError();
    Release(slot, lock);
    return Fail(ComFailure::Other, err);
  }
  ::PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR);
  slot.format = format;
  slot.settings = *settings;
  slot.gone = false;
  COMSTAT status{};
  QueryPort(slot, status);
  slot.lineErrors = 0;  // what came before this open is not this session's
  DropBuffered(slot);
  slot.reader = std::thread(Read, port);
  errorFlags = 0;
  return true;
}

void ComClose(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return;
  Release(*slot, lock);
  slot->gone = false;
}

std::int32_t ComWrite(unsigned port, std::string_view text) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) {
    lastWriteError = Win32ErrorText(ERROR_INVALID_HANDLE);
    return 0;
  }
  lastWriteError.clear();
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 16));
    // The port's write time-out bounds the wait.
    if (!Complete(slot->handle, n, [&](OVERLAPPED* ov) { return ::WriteFile(slot->handle, p, chunk, &n, ov); })) {
      lastWriteError = Win32ErrorText(::GetLastError());
      return 0;
    }
    if (n == 0) {  // the write time-out passed with nothing taken
      lastWriteError = Win32ErrorText(ERROR_TIMEOUT) + " (" + std::to_string(left) + " bytes could not be sent)";
      return 0;
    }
    p += n;
    left -= n;
  }
  return 1;
}

std::int32_t ComRxCount(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return 0;
  if (std::uint32_t mask = TakeLineErrors(*slot)) {
    errorFlags = mask;
    return 0;
  }
  return static_cast<std::int32_t>(slot->size);
}

std::int32_t ComReadByte(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return -1;
  if (std::uint32_t mask = TakeLineErrors(*slot)) {
    errorFlags = mask;
    return -1;
  }
  if (slot->size == 0) return -1;
  if (slot->size == slot->rx.size()) ::SetEvent(slot->space);
  unsigned char byte = slot->rx[slot->head++];
  if (--slot->size == 0) {
    slot->head = 0;
    UpdateReady(*slot);
  }
  return byte;
}

int ComDescriptor(unsigned port) {
  const auto [lock, slot] = OpenSlot(port);
  // Kernel handles fit in 32 bits on 64-bit Windows as well.
  return slot ? static_cast<int>(reinterpret_cast<std::intptr_t>(slot->ready)) : -1;
}

void ComPurgeRx(unsigned port) {
  auto [lock, slot] = OpenSlot(port);
  if (!slot) return;
  // The reader's pending read ends (it starts another); one that completed
  // before the purge and is not yet taken in holds an old byte.
  ::PurgeComm(slot->handle, PURGE_RXABORT | PURGE_RXCLEAR);
  if (HasOverlappedIoCompleted(&slot->pending)) slot->dropPending = true;
  COMSTAT status{};
  QueryPort(*slot, status);
  slot->lineErrors = 0;
  DropBuffered(*slot);
  ::SetEvent(slot->space);
}

bool ComSetRate(unsigned port, std::int32_t rate) {
  auto [lock, slot] = OpenSlot(port);
  const auto settings = serial_detail::LineSettingsFor(rate, slot ? slot->format : 0);
  if (!slot || !settings || slot->gone) return false;
  lastWriteError = DrainOrDiscard(*slot, RateSwitchBudget(*slot));
  if (!ApplyDcb(slot->handle, *settings)) {
    ApplyDcb(slot->handle, slot->settings);  // a refused rate: the port keeps its old one
    return false;
  }
  slot->settings = *settings;
  return true;
}

std::uint32_t ComErrorFlags() { return errorFlags; }
const std::string& ComLastError() { return lastError; }
const std::string& ComLastWriteError() { return lastWriteError; }
ComFailure ComLastFailure() { return lastFailure; }

}  // namespace kolven
