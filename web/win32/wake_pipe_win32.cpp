// The wake signal on Windows: a manual-reset event, set by Signal() and
// reset by Drain(); the unit's wait (WaitForMultipleObjects) watches it.
#include <windows.h>

#include <cstdint>
#include <system_error>

#include "wake_pipe.h"

namespace kolven::web {
namespace {

HANDLE AsHandle(int descriptor) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor)); }

}  // namespace

WakePipe::WakePipe() {
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreateEvent");
  read_ = static_cast<int>(reinterpret_cast<std::intptr_t>(event));  // kernel handles fit in 32 bits
}

WakePipe::~WakePipe() { ::CloseHandle(AsHandle(read_)); }

void WakePipe::Signal() { ::SetEvent(AsHandle(read_)); }

void WakePipe::Drain() { ::ResetEvent(AsHandle(read_)); }

}  // namespace kolven::web
