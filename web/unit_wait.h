// What a unit's thread waits on: bytes on its port, a wake-up from another
// thread (a request for the unit, or the stop), or the time of its next tick.
#pragma once

#include <chrono>
#include <memory>

namespace kolven::web {

class UnitWait {
 public:
  UnitWait();
  ~UnitWait();
  UnitWait(const UnitWait&) = delete;
  UnitWait& operator=(const UnitWait&) = delete;

  // Ends the current or next Wait at once; from any thread.
  void Wake();
  // Blocks until `port` (a descriptor; -1: none) turns readable, Wake() is
  // called, or `until` has come. A wake-up is used up by the Wait it ends.
  void Wait(int port, std::chrono::steady_clock::time_point until);

 private:
  struct Pipe;
  std::unique_ptr<Pipe> pipe_;
};

}  // namespace kolven::web
