// The session's 50 ms tick, resting while it has nothing to do: instead of
// waking the program 20 times a second it rests a second at a time, counts
// the ticks it left out when the rest ends, and resumes on the 50 ms grid of
// the ticks that ran as soon as anything gives it work again. The host owns
// the timer; this says when it fires.
#pragma once

#include <chrono>
#include <cstdint>

#include "session.h"

namespace kolven::host {

using TickClock = SessionHost::WaitClock;

// The tick's interval.
inline constexpr std::chrono::milliseconds kTick{50};
// How long a rest lasts: a whole number of ticks, so that it ends on the
// grid. At its end the ticks left out are counted (the tick count stays
// current to within a rest for whoever reads it).
inline constexpr std::int32_t kRestTicks = 20;
inline constexpr std::chrono::milliseconds kRest = kRestTicks * kTick;

// Ticks that fell due between the last tick that ran (`last`) and `now`,
// and the wait from `now` until the next one on the same grid (1..50 ms).
struct MissedTicks {
  std::int32_t count = 0;
  std::chrono::milliseconds untilNext{kTick};
};
MissedTicks TicksSince(TickClock::time_point last, TickClock::time_point now);

// Whether the session's ticks have nothing to do: no blinking cursor, the
// indicator steady, and the port idle: closed, or out of a session with the
// watchdog not counting while the host reads bytes as they arrive
// (`readsOnArrival`).
bool SessionTicksIdle(const Session& session, bool readsOnArrival);

class RestingTick {
 public:
  explicit RestingTick(Session& session) : session_(session) {}

  bool resting() const { return resting_; }
  // A tick ran at `now`: the grid follows it.
  void Ran(TickClock::time_point now) { last_ = now; }
  // Starts a rest of `ticks` ticks `untilGrid` before the next point of the
  // grid; returns the timer's next interval, which ends the rest on the grid.
  std::chrono::milliseconds Rest(std::chrono::milliseconds untilGrid, std::int32_t ticks = kRestTicks);
  // Ends the rest at `now`: the ticks left out are counted into the session;
  // returns the wait until the next tick on the grid.
  std::chrono::milliseconds Wake(TickClock::time_point now);
  // During a rest, counts the ticks left out until `now` and rests on: before
  // the session reads bytes that came during a rest, so that the watchdog
  // counts from them, and before a connect starts a session. Outside a rest
  // nothing was left out.
  void CatchUp(TickClock::time_point now);

 private:
  Session& session_;
  bool resting_ = false;
  TickClock::time_point last_{};
};

}  // namespace kolven::host
