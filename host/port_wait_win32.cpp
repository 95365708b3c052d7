// The wait on Windows: WaitForMultipleObjects on the own stop event, the
// owner's wake handle and the port. A network port's descriptor is a
// socket, waited on through an event that WSAEventSelect ties to its input
// for the length of the wait; a serial port's is already an event.
#include <winsock2.h>

#include <cstdint>
#include <system_error>

#include "deadline_io.h"
#include "port_wait.h"

namespace kolven::host {
namespace {

HANDLE AsHandle(int descriptor) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor)); }

// What the port gives to wait on: the event tied to a socket's input (`tied`
// is then set, and Untie() must follow), or the port's own waitable handle.
HANDLE PortHandle(int descriptor, WSAEVENT socketEvent, bool& tied) {
  tied = ::WSAEventSelect(static_cast<SOCKET>(descriptor), socketEvent, FD_READ) == 0;
  return tied ? socketEvent : AsHandle(descriptor);
}

void Untie(int descriptor, WSAEVENT socketEvent) {
  ::WSAEventSelect(static_cast<SOCKET>(descriptor), nullptr, 0);  // the socket stays non-blocking
  ::WSAResetEvent(socketEvent);
}

}  // namespace

PortWait::PortWait() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEvent");
  stop_ = static_cast<int>(reinterpret_cast<std::intptr_t>(event));  // kernel handles fit in 32 bits
}

PortWait::PortWait(int wakeDescriptor) : PortWait() { wake_ = wakeDescriptor; }

PortWait::~PortWait() { ::CloseHandle(AsHandle(stop_)); }

void PortWait::Stop() {
  stopped_.store(true, std::memory_order_release);
  ::SetEvent(AsHandle(stop_));
}

WaitEnd PortWait::Await(int portDescriptor, Clock::time_point deadline) {
  HANDLE handles[3] = {AsHandle(stop_)};
  DWORD count = 1;
  DWORD wakeIndex = MAXDWORD;
  DWORD portIndex = MAXDWORD;
  if (wake_ >= 0) {
    wakeIndex = count;
    handles[count++] = AsHandle(wake_);
  }
  WSAEVENT socketEvent = WSA_INVALID_EVENT;
  bool tied = false;
  if (portDescriptor >= 0) {
    socketEvent = ::WSACreateEvent();
    portIndex = count;
    handles[count++] = PortHandle(portDescriptor, socketEvent, tied);
  }
  WaitEnd end = WaitEnd::Deadline;
  for (;;) {
    const DWORD left = static_cast<DWORD>(deadline_io::MillisecondsLeft(deadline));
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, left);
    if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + wakeIndex) {
      end = WaitEnd::Woken;
      break;
    }
    if (result == WAIT_OBJECT_0 + portIndex) {
      end = WaitEnd::Input;
      break;
    }
    if (result == WAIT_FAILED && portIndex != MAXDWORD && count == portIndex + 1) {
      --count;  // the port cannot be waited on (closed meanwhile): no more input
      portIndex = MAXDWORD;
      continue;
    }
    if (result == WAIT_FAILED || Clock::now() >= deadline) break;  // cannot wait: nothing will come
  }
  if (tied) Untie(portDescriptor, socketEvent);
  if (socketEvent != WSA_INVALID_EVENT) ::WSACloseEvent(socketEvent);
  return end;
}

}  // namespace kolven::host
