// The tick that rests: the ticks it left out and where the grid goes on.
#include <gtest/gtest.h>

#include <chrono>

#include "resting_tick.h"
#include "support/fakes.h"

namespace kolven::host {
namespace {

using std::chrono::milliseconds;

// The ticks a resting timer left out, and when the next one falls due on
// the grid of the last tick that ran.
TEST(TicksSince, CountsWholeTicksAndFindsTheNextOnTheGrid) {
  const TickClock::time_point last{std::chrono::seconds(1000)};
  const struct {
    int elapsedMs;
    std::int32_t count;
    int untilNextMs;
  } cases[] = {
      {0, 0, 50},  {1, 0, 49}, {49, 0, 1}, {50, 1, 50}, {51, 1, 49}, {1010, 20, 40}, {3'600'000, 72'000, 50},
      {-5, 0, 50},  // a clock behind the last tick: nothing missed
  };
  for (const auto& c : cases) {
    const MissedTicks missed = TicksSince(last, last + milliseconds(c.elapsedMs));
    EXPECT_EQ(missed.count, c.count) << c.elapsedMs << " ms";
    EXPECT_EQ(missed.untilNext, milliseconds(c.untilNextMs)) << c.elapsedMs << " ms";
  }
}

TEST(RestingTick, ARestEndsOnTheGridAndItsTicksAreCounted) {
  test::Rig rig(kSlaveVariant);
  RestingTick tick(rig.session);
  const TickClock::time_point t0{std::chrono::seconds(1000)};
  tick.Ran(t0);
  EXPECT_EQ(tick.Rest(milliseconds(50)), kRest);  // from a tick: a whole rest
  EXPECT_TRUE(tick.resting());
  const std::int32_t before = rig.session.TickCnt();
  // Woken early, 1010 ms after the last tick: 20 ticks were left out.
  EXPECT_EQ(tick.Wake(t0 + milliseconds(1010)), milliseconds(40));
  EXPECT_FALSE(tick.resting());
  EXPECT_EQ(rig.session.TickCnt(), before + 20);
  // A rest begun 40 ms before the grid ends on it.
  EXPECT_EQ(tick.Rest(milliseconds(40)), kRest - milliseconds(10));
  // The second wake counts from the grid the first one kept.
  EXPECT_EQ(tick.Wake(t0 + milliseconds(2000)), milliseconds(50));
  EXPECT_EQ(rig.session.TickCnt(), before + 40);
}

// A host that does not draw the blink rests between a session's polls: the
// ticks it leaves out are counted, but the poll and the watchdog's end run.
TEST(RestingTick, InASessionThePollAndTheWatchdogAreNeverLeftOut) {
  test::Rig rig(kMasterVariant);
  rig.EnterRemote(":800000");
  EXPECT_EQ(rig.session.TicksUntilSessionWork(), Session::kPollTicks - rig.session.TickCnt() % Session::kPollTicks);
  // A rest far longer than a poll's interval: it stops one tick short of the
  // poll, which then runs and sends "?".
  rig.session.CountSkippedTicks(1000);
  EXPECT_EQ(rig.session.TickCnt() % Session::kPollTicks, Session::kPollTicks - 1);
  EXPECT_EQ(rig.session.TicksUntilSessionWork(), 1);
  rig.port.writes.clear();
  rig.Ticks(1);
  ASSERT_EQ(rig.port.writes.size(), 1U);
  EXPECT_EQ(rig.port.writes[0], "?\r");
  // The unit stays silent: the watchdog counts the left-out ticks as well
  // and ends the session on its tick, never skipped.
  const int watchdog = rig.session.RcvTmr();
  const std::int32_t before = rig.session.TickCnt();
  for (int runs = 0; rig.session.Remote() && runs < 10; ++runs) {
    rig.session.CountSkippedTicks(1000);
    rig.Ticks(1);
  }
  EXPECT_FALSE(rig.session.Remote());
  EXPECT_EQ(rig.host.errors.size(), 1U) << "the watchdog's box";
  EXPECT_EQ(rig.session.TickCnt() - before, watchdog) << "ended after exactly the watchdog's ticks";
  // Outside a session there is no such tick.
  EXPECT_EQ(rig.session.TicksUntilSessionWork(), 0);
}

// Bytes that come during a session's rest: the ticks before them are counted
// first, so that the watchdog counts only the ticks after the last byte.
TEST(RestingTick, TheWatchdogCountsFromBytesThatCameDuringARest) {
  test::Rig rig(kMasterVariant);
  rig.EnterRemote(":800000");
  RestingTick tick(rig.session);
  const TickClock::time_point t0{std::chrono::seconds(1000)};
  tick.Ran(t0);
  tick.Rest(kTick, rig.session.TicksUntilSessionWork() - 1);
  tick.CatchUp(t0 + milliseconds(510));  // 10 ticks left out before the byte
  rig.port.Send(":800000\r");
  rig.session.ReceiveArrived();
  EXPECT_EQ(rig.session.RcvTmr(), Session::kWatchdogTicks);
  EXPECT_TRUE(tick.resting());
  // The rest ends 940 ms after the last tick: 8 ticks after the byte's.
  tick.Wake(t0 + milliseconds(940));
  EXPECT_EQ(rig.session.RcvTmr(), Session::kWatchdogTicks - 8);
  EXPECT_TRUE(rig.session.Remote());
}

TEST(SessionTicksIdle, OnlyAQuietSessionLetsTheTickRest) {
  test::Rig open(kSlaveVariant);
  EXPECT_TRUE(SessionTicksIdle(open.session, true)) << "an idle open port read on arrival";
  EXPECT_FALSE(SessionTicksIdle(open.session, false)) << "an open port only the tick reads";
  test::Rig remote(kSlaveVariant);
  remote.EnterRemote(":800000");
  EXPECT_FALSE(SessionTicksIdle(remote.session, true)) << "a session: watchdog and polls";
  test::Rig closed(kSlaveVariant, 0);
  EXPECT_TRUE(SessionTicksIdle(closed.session, false)) << "no port";
}

}  // namespace
}  // namespace kolven::host
