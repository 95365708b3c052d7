/*
 * Works out how long the tick timer may rest and counts the skipped ticks into the session
 * afterwards. Rest only marks the rest and gives the interval; Wake and CatchUp settle the count
 * from last_, which Ran sets.
 */
#include "resting_tick.h"

namespace kolven::host {
namespace {

constexpr std::uint16_t kFlickerBits = 0x8001;  // remote mode and DMX reception

}  // namespace

MissedTicks TicksSince(TickClock::time_point last, TickClock::time_point now) {
  if (now < last) return {};
  const auto due = (now - last) / kTick;
  // With last at 0 and now at 120 ms, two ticks are due, next is 150 ms and the wait 30 ms.
  const auto next = last + (due + 1) * kTick;
  return {static_cast<std::int32_t>(due), std::chrono::ceil<std::chrono::milliseconds>(next - now)};
}

bool SessionTicksIdle(const Session& session, bool readsOnArrival) {
  const LcdModel& lcd = session.lcd();
  const bool blinking = lcd.CsrBlink && lcd.LcdPos < LcdModel::kCells;
  const bool steadyLed = session.rcvLed() == LedColour::Green && (session.DevStt() & kFlickerBits) != kFlickerBits;
  // The tick reads, counts the watchdog down and polls only on an open port.
  const bool portIdle = !session.ComOpened() || (!session.Remote() && session.RcvTmr() <= 0 && readsOnArrival);
  return !blinking && steadyLed && portIdle;
}

std::chrono::milliseconds RestingTick::Rest(std::chrono::milliseconds untilGrid, std::int32_t ticks) {
  resting_ = true;
  // The first tick is already in untilGrid: 30 ms and 20 ticks give 30 + 19 * 50 = 980 ms.
  return untilGrid + (ticks - 1) * kTick;
}

std::chrono::milliseconds RestingTick::Wake(TickClock::time_point now) {
  const MissedTicks missed = TicksSince(last_, now);
  session_.CountSkippedTicks(missed.count);
  // Advancing by whole ticks, not to now, keeps the grid's phase and stops a later call counting
  // these ticks again.
  last_ += missed.count * kTick;
  resting_ = false;
  return missed.untilNext;
}

void RestingTick::CatchUp(TickClock::time_point now) {
  if (!resting_) return;
  const MissedTicks missed = TicksSince(last_, now);
  session_.CountSkippedTicks(missed.count);
  last_ += missed.count * kTick;
}

}  // namespace kolven::host
