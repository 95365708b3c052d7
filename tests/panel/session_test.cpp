// The session against a scripted in-memory port: tick, handshake, watchdog,
// poll, keys, port change and the program-list exchange.
#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/session_test_api.h"

namespace kolven {
namespace {

using test::Rig;
using test::RowText;

const std::string kBlank(16, ' ');

long CountWrites(const test::FakePort& port, std::string_view text) {
  return std::count(port.writes.begin(), port.writes.end(), std::string(text));
}

// ------------------------------------------------------------------ the tick

TEST(TickTest, OrderWithinOneTick) {
  Rig rig(kMasterVariant);
  rig.EnterRemote(":800100");
  Session& s = rig.session;
  s.ProcessLine("P03");
  SessionTestApi::State(s).TickCnt = 19;
  s.Timer1Timer();
  // Blink and indicator use the count before the increment, the poll after it.
  EXPECT_EQ(s.lcd().cells()[3].background, LcdColour::Lit) << "19: off phase";
  EXPECT_EQ(s.rcvLed(), LedColour::Black) << "19: odd";
  EXPECT_EQ(s.TickCnt(), 20);
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"?\r"}));

  s.Timer1Timer();
  EXPECT_EQ(s.lcd().cells()[3].background, LcdColour::Highlight) << "20: on phase";
  EXPECT_EQ(s.rcvLed(), LedColour::Lime) << "20: even";
  EXPECT_EQ(rig.port.writes.size(), 1u);
}

TEST(TickTest, WatchdogRunsBeforePoll) {
  Rig rig(kMasterVariant);
  rig.EnterRemote();
  SessionTestApi::State(rig.session).RcvTmr = 1;
  SessionTestApi::State(rig.session).TickCnt = 19;
  rig.session.Timer1Timer();  // the watchdog fires and clears bit 15 first
  EXPECT_EQ(rig.host.errors.size(), 1u);
  EXPECT_EQ(CountWrites(rig.port, "?\r"), 0) << rig.port.TranscriptText();
}

TEST(TickTest, ClosedPortEndsTickAfterCounting) {
  Rig rig(kMasterVariant, 0);
  Session& s = rig.session;
  ASSERT_FALSE(s.ComOpened());
  SessionTestApi::State(s).DevStt = 0x8001;
  SessionTestApi::State(s).RcvTmr = 5;
  SessionTestApi::State(s).TickCnt = 19;
  s.ProcessLine("P02");
  s.Timer1Timer();
  EXPECT_EQ(s.TickCnt(), 20);
  EXPECT_EQ(s.rcvLed(), LedColour::Black);
  EXPECT_EQ(s.lcd().cells()[2].text, LcdColour::WindowText) << "blink step ran";
  EXPECT_EQ(s.RcvTmr(), 5) << "no watchdog on a closed port";
  EXPECT_TRUE(rig.port.transcript.empty()) << rig.port.TranscriptText();
}

TEST(TickTest, ReceiveIndicator) {
  struct Case {
    std::uint16_t stt;
    std::int32_t tick;
    LedColour led;
  };
  const Case cases[] = {
      {0x8001, 0, LedColour::Lime},  {0x8001, 1, LedColour::Black}, {0x8001, -3, LedColour::Black},
      {0xFFFF, 4, LedColour::Lime},  {0x8000, 0, LedColour::Green}, {0x8000, 1, LedColour::Green},
      {0x0001, 0, LedColour::Green}, {0x0000, 1, LedColour::Green},
  };
  for (const Case& c : cases) {
    Rig rig(kSlaveVariant);
    SessionTestApi::State(rig.session).DevStt = c.stt;
    SessionTestApi::State(rig.session).TickCnt = c.tick;
    rig.session.Timer1Timer();
    EXPECT_EQ(rig.session.rcvLed(), c.led) << std::hex << c.stt << " tick " << std::dec << c.tick;
  }
}

TEST(TickTest, TickCountWraps) {
  Rig rig(kMasterVariant);
  SessionTestApi::State(rig.session).TickCnt = INT32_MAX;
  rig.session.Timer1Timer();
  EXPECT_EQ(rig.session.TickCnt(), INT32_MIN);
}

// Bytes read as they arrive, between ticks: the lines apply at once and the
// tick keeps its meaning (blink phase, poll, watchdog from the last byte).
TEST(ReceiveArrivedTest, LinesApplyAtOnceAndTheTickKeepsItsCount) {
  Rig rig(kMasterVariant);
  rig.EnterRemote(":800000");
  Session& s = rig.session;
  s.ProcessLine("P03");
  rig.Ticks(19);
  rig.port.Send("A00NOW\rA10PART");
  EXPECT_EQ(s.ReceiveArrived(), 14);
  EXPECT_EQ(RowText(s.lcd(), 0), "NOWQUEST...     ");
  EXPECT_EQ(s.RcvBuf(), "A10PART");
  EXPECT_EQ(s.TickCnt(), 19) << "arrivals are not ticks";
  EXPECT_EQ(s.RcvTmr(), Session::kWatchdogTicks);
  EXPECT_EQ(s.ReceiveArrived(), 0);
  EXPECT_TRUE(rig.port.writes.empty());
  rig.Ticks(1);
  EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"?\r"})) << "the 20th tick polls";
  EXPECT_EQ(s.RcvTmr(), Session::kWatchdogTicks - 1);
}

TEST(ReceiveArrivedTest, ClosedPortReadsNothing) {
  Rig rig(kMasterVariant, 0);
  SessionTestApi::State(rig.session).RcvTmr = 7;
  EXPECT_EQ(rig.session.ReceiveArrived(), 0);
  EXPECT_EQ(rig.session.RcvTmr(), 7);
  EXPECT_TRUE(rig.port.transcript.empty());
}

TEST(ReceiveArrivedTest, WatchdogFiresOnTheFortiethTickAfterTheLastByte) {
  // The last byte read between ticks, by the tick itself, or mid-way through
  // a count already running: the box follows 40 ticks later in every case.
  for (const bool between : {true, false}) {
    SCOPED_TRACE(between ? "read on arrival" : "read by the tick");
    Rig rig(kMasterVariant);
    rig.EnterRemote();
    rig.port.onCommand = [](std::string_view) {};  // polls go unanswered
    rig.port.Send("A00x\r");
    rig.Ticks(25);
    rig.port.Send("A00y\r");
    if (between) rig.session.ReceiveArrived();
    rig.Ticks(39);
    EXPECT_TRUE(rig.host.errors.empty()) << "39 ticks after the last byte";
    rig.Ticks(1);
    EXPECT_EQ(rig.host.errors, (std::vector<std::string>{"応答がありません"}));
  }
}

TEST(ReceiveTest, LinesAcrossTicksAndLineFeeds) {
  Rig rig(kMasterVariant);
  rig.port.Send("A00A");
  rig.Ticks(1);
  EXPECT_EQ(rig.session.RcvBuf(), "A00A");
  EXPECT_EQ(rig.session.RcvTmr(), 39) << "reloaded with 40, then counted once";
  rig.port.Send("B\r\nA05CD\r\nS!\r");
  rig.Ticks(1);
  // Each LF after a CR starts the next line, which then matches no kind.
  EXPECT_EQ(RowText(rig.session.lcd(), 0), "AB              ");
  EXPECT_EQ(rig.session.RcvBuf(), "");
}

TEST(ReceiveTest, OverlongLineIsDroppedUpToNextCR) {
  Rig rig(kMasterVariant);
  const std::size_t capacity = rig.session.RcvBuf().capacity();
  rig.port.Send("S" + std::string(Session::kMaxLine + 500, 'x'));
  rig.Ticks(1);
  EXPECT_LE(rig.session.RcvBuf().size(), Session::kMaxLine);
  rig.port.Send(std::string(3000, 'y') + "\rA00OK\r");
  rig.Ticks(1);
  EXPECT_EQ(RowText(rig.session.lcd(), 0), "OK              ") << "the long S line wrote nothing";
  EXPECT_EQ(RowText(rig.session.lcd(), 1), kBlank);
  EXPECT_EQ(rig.session.RcvBuf().capacity(), capacity) << "the buffer never grew";
}

TEST(ReceiveTest, LineOfMaximumLengthIsKept) {
  Rig rig(kMasterVariant);
  rig.port.Send("S" + std::string(Session::kMaxLine - 1, 'Z') + "\r");
  rig.Ticks(1);
  EXPECT_EQ(RowText(rig.session.lcd(), 0), std::string(16, 'Z'));
  EXPECT_EQ(RowText(rig.session.lcd(), 1), std::string(16, 'Z'));
}

TEST(ReceiveTest, OutsideRemoteModeLinesApplyAndStatusReopens) {
  Rig rig(kMasterVariant);
  rig.port.Send("A00idle\r");
  rig.Ticks(1);
  EXPECT_EQ(RowText(rig.session.lcd(), 0), "idle            ");
  rig.port.Send(":000000\r");
  rig.Ticks(1);
  EXPECT_EQ(RowText(rig.session.lcd(), 0), " DISCONNECTED!  ");
  EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"< A00idle", "< :000000", "rate 3 @12", "purge 3"}));
}

TEST(ReceiveTest, StatusWithBit15ClearEndsSession) {
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    Rig rig(*variant);
    rig.EnterRemote();
    ASSERT_EQ(rig.session.lcd().panelColour(), LcdColour::Lit);
    rig.port.Send("A00ABC\r:000000\r");
    rig.Ticks(1);
    EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"< A00ABC", "< :000000", "rate 3 @12", "purge 3"}));
    EXPECT_EQ(RowText(rig.session.lcd(), 0), " DISCONNECTED!  ");
    EXPECT_EQ(rig.session.DevStt(), 0);
    EXPECT_EQ(rig.host.updates, 1);
    EXPECT_EQ(rig.session.lcd().panelColour(), LcdColour::Unlit);
    EXPECT_TRUE(rig.session.ConnectActionEnabled());
  }
}

// ------------------------------------------------------------------ watchdog

TEST(WatchdogTest, FiresAfter40SilentTicksInRemoteMode) {
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    Rig rig(*variant);
    rig.EnterRemote();
    Session& s = rig.session;
    rig.port.onCommand = [&](std::string_view) {};  // polls go unanswered
    rig.port.Send("A00HI\r");
    rig.Ticks(1 + 38);
    EXPECT_TRUE(rig.host.errors.empty());
    EXPECT_EQ(s.RcvTmr(), 1);

    bool checked = false;
    rig.host.whileErrorShown = [&] {
      // State cleared before the box; the port is reopened only after it.
      EXPECT_EQ(s.DevStt(), 0);
      EXPECT_EQ(s.RcvTmr(), -1);
      EXPECT_EQ(rig.port.openRate(), 15);
      EXPECT_EQ(RowText(s.lcd(), 0), "HIEQUEST...     ");
      checked = true;
    };
    rig.Ticks(1);
    EXPECT_TRUE(checked);
    EXPECT_EQ(rig.host.errors, (std::vector<std::string>{"応答がありません"}));
    EXPECT_EQ(rig.port.transcript.back(), "purge 3");
    EXPECT_EQ(rig.port.openRate(), 12);
    EXPECT_EQ(RowText(s.lcd(), 0), " DISCONNECTED!  ");
    EXPECT_EQ(RowText(s.lcd(), 1), kBlank);
    EXPECT_EQ(s.DevStt(), 0);
    EXPECT_EQ(s.RcvTmr(), -1);
    rig.Ticks(100);
    EXPECT_EQ(rig.host.errors.size(), 1u);
  }
}

TEST(WatchdogTest, TicksDuringTheBoxAreSafe) {
  Rig rig(kMasterVariant);
  rig.EnterRemote();
  Session& s = rig.session;
  rig.port.Send("A00HI\r");
  rig.Ticks(39);
  const long pollsBefore = CountWrites(rig.port, "?\r");
  int nested = 0;
  rig.host.whileErrorShown = [&] {
    // The modal box runs the event loop: ticks go on and handle what arrives.
    rig.port.Send("A00BOX\r");
    for (int i = 0; i < 60; ++i, ++nested) s.Timer1Timer();
    EXPECT_EQ(RowText(s.lcd(), 0), "BOXQUEST...     ");
  };
  rig.Ticks(1);
  EXPECT_EQ(nested, 60);
  EXPECT_EQ(rig.host.errors.size(), 1u) << "no second box while the first is shown";
  EXPECT_EQ(CountWrites(rig.port, "?\r"), pollsBefore) << "no polls once bit 15 is cleared";
  EXPECT_EQ(RowText(s.lcd(), 0), " DISCONNECTED!  ");
  EXPECT_EQ(rig.port.openRate(), 12);
}

TEST(WatchdogTest, ALateStatusAnswerDuringTheBoxDoesNotReviveTheSession) {
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    Rig rig(*variant);
    rig.EnterRemote();
    Session& s = rig.session;
    rig.port.Send("A00HI\r");
    rig.Ticks(39);
    int nested = 0;
    rig.host.whileErrorShown = [&] {
      // The answer to the last poll arrives while the box is open and the
      // ticks go on for longer than the watchdog's count.
      rig.port.Send(":800100\r");
      for (; nested < 60; ++nested) s.Timer1Timer();
    };
    const long pollsBefore = CountWrites(rig.port, "?\r");
    rig.Ticks(1);
    ASSERT_EQ(nested, 60);
    EXPECT_EQ(rig.host.errors.size(), 1u) << "no second box";
    EXPECT_EQ(CountWrites(rig.port, "?\r"), pollsBefore) << "no polls while the box is open";
    EXPECT_EQ(s.DevStt() & 0x8000, 0);
    EXPECT_EQ(s.RcvTmr(), -1);
    EXPECT_EQ(rig.port.openRate(), 12);
    EXPECT_EQ(RowText(s.lcd(), 0), " DISCONNECTED!  ");
    EXPECT_EQ(s.lcd().panelColour(), LcdColour::Unlit);
    EXPECT_TRUE(s.ConnectActionEnabled());
    EXPECT_FALSE(s.DisConActionEnabled());
    rig.Ticks(100);
    EXPECT_EQ(CountWrites(rig.port, "?\r"), pollsBefore) << "no polls at 9600";
    EXPECT_EQ(rig.host.errors.size(), 1u);
  }
}

TEST(WatchdogTest, OutsideRemoteModeCountStopsAtZero) {
  Rig rig(kMasterVariant);
  rig.port.Send("A00x\r");
  rig.Ticks(60);
  EXPECT_EQ(rig.session.RcvTmr(), 0);
  EXPECT_TRUE(rig.host.errors.empty());
  EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"< A00x"}));
}

// A unit found silent from the connect's answer on ends the session by the
// watchdog, as a unit that falls silent later does: the answer arms it.
TEST(WatchdogTest, ArmedByTheConnectsAnswerInBothPrograms) {
  for (const SessionVariant& variant : {kMasterVariant, kSlaveVariant}) {
    Rig rig(variant);
    rig.EnterRemote();  // the unit says nothing more from here on
    ASSERT_TRUE(rig.session.Remote());
    EXPECT_EQ(rig.session.RcvTmr(), Session::kWatchdogTicks);
    rig.Ticks(Session::kWatchdogTicks - 1);
    EXPECT_TRUE(rig.host.errors.empty());
    rig.Ticks(1);
    EXPECT_EQ(rig.host.errors, (std::vector<std::string>{"応答がありません"}));
    EXPECT_FALSE(rig.session.Remote());
  }
}

TEST(PollTest, EveryTwentiethTickInRemoteModeOnly) {
  Rig rig(kMasterVariant);
  rig.Ticks(100);
  EXPECT_TRUE(rig.port.writes.empty());

  rig.EnterRemote();
  std::vector<std::int32_t> pollTicks;
  rig.port.onCommand = [&](std::string_view command) {
    if (command == "?\r") {
      pollTicks.push_back(rig.session.TickCnt());
      rig.port.Send(":800100\r");
    }
  };
  rig.Ticks(100);
  EXPECT_EQ(pollTicks, (std::vector<std::int32_t>{120, 140, 160, 180, 200}));
  EXPECT_TRUE(rig.host.errors.empty()) << "answered polls keep the watchdog quiet";
  EXPECT_EQ(rig.host.updates, 4) << "the answers of the first four polls were read";
}

// --------------------------------------------------------- connect handshake

struct Recorder {
  // Answers "E" (at 9600) by switching to 57600 and sending `onE` after 5 ms;
  // answers "?" with `onPoll`.
  Recorder(Rig& rig, std::string onE, std::string onPoll = "") {
    rig.port.onCommand = [&rig, onE, onPoll](std::string_view command) {
      if (command == "E\r" && rig.port.openRate() == 12) {
        rig.port.deviceRate = 15;
        if (!onE.empty()) rig.port.SendAt(rig.port.nowMs() + 5, onE);
      } else if (command == "?\r" && !onPoll.empty()) {
        rig.port.SendAt(rig.port.nowMs() + 5, onPoll);
      }
    };
  }
};

TEST(ConnectTest, FirstTry) {
  Rig rig(kMasterVariant);
  Recorder recorder(rig, ":800100\r");
  SessionTestApi::State(rig.session).DevVer = 12;
  rig.session.ConnectActionExecute();
  EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"purge 3", "> E", "rate 3 @15", "< :800100"}));
  const Session& s = rig.session;
  EXPECT_EQ(s.DevStt(), 0x8001);
  EXPECT_EQ(s.DevVer(), 0);
  EXPECT_FALSE(s.ConnectActionEnabled());
  EXPECT_TRUE(s.DisConActionEnabled());
  EXPECT_EQ(s.lcd().panelColour(), LcdColour::Lit);
  EXPECT_EQ(rig.host.repaintedRow1, (std::vector<std::string>{" REQUEST...     "}));
  EXPECT_EQ(RowText(s.lcd(), 0), " REQUEST...     ");
  EXPECT_EQ(RowText(s.lcd(), 1), kBlank);
  EXPECT_EQ(rig.host.beeps, 0);
  EXPECT_EQ(rig.host.sleptMs, 5) << "the reply is read the moment it arrives";
}

TEST(ConnectTest, ReplyLateInTheAttemptAndNoiseBeforeIt) {
  Rig rig(kMasterVariant);
  rig.port.onCommand = [&](std::string_view command) {
    if (command != "E\r") return;
    rig.port.SendAt(1500, "\x80\x01junk");
    rig.port.SendAt(1990,
                    "x:8001\x7F"
                    "00\r");  // DEL is dropped inside a reply
  };
  rig.session.ConnectActionExecute();
  EXPECT_EQ(rig.session.DevStt(), 0x8001) << rig.port.TranscriptText();
  EXPECT_EQ(rig.host.sleptMs, 1990);
  EXPECT_EQ(rig.host.beeps, 0);
}

TEST(ConnectTest, EachAttemptWaitsTwoSecondsForItsReply) {
  // The status line arrives just inside or just after the second attempt's
  // 2 s (attempt 1 ends at 2000 ms, the retry pause at 2100 ms).
  struct Case {
    long at;
    bool connected;
    long slept;
  };
  const Case cases[] = {{4100, true, 4100}, {4101, false, 3 * 2100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Rig rig(kMasterVariant);
    rig.port.onCommand = [&](std::string_view command) {
      if (command == "?\r" && rig.port.nowMs() == 2100) rig.port.SendAt(c.at, ":800100\r");
    };
    rig.session.ConnectActionExecute();
    EXPECT_EQ(rig.session.Remote(), c.connected) << rig.port.TranscriptText();
    EXPECT_EQ(rig.host.sleptMs, c.slept);
  }
}

TEST(ConnectTest, AfterOneRetry) {
  Rig rig(kMasterVariant);
  Recorder recorder(rig, "A00HELLO\r", ":800100\r");
  rig.session.ConnectActionExecute();
  EXPECT_EQ(rig.port.transcript,
            (std::vector<std::string>{"purge 3", "> E", "rate 3 @15", "< A00HELLO", "purge 3", "> ?", "< :800100"}));
  EXPECT_EQ(rig.host.repaintedRow1, (std::vector<std::string>{" REQUEST...     ", " REQUEST...retry"}));
  EXPECT_EQ(rig.session.DevStt(), 0x8001);
  EXPECT_EQ(rig.host.beeps, 0);
  EXPECT_EQ(rig.host.sleptMs, 5 + 100 + 5);
}

TEST(ConnectTest, ThreeFailures) {
  Rig rig(kMasterVariant);
  rig.session.ConnectActionExecute();
  // No status answer: "Q" at the session rate before the port returns to idle.
  EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"purge 3", "> E", "rate 3 @15", "purge 3", "> ?", "purge 3",
                                                           "> ?", "purge 3", "> ?", "> Q", "rate 3 @12", "purge 3"}));
  EXPECT_EQ(rig.host.repaintedRow1,
            (std::vector<std::string>{" REQUEST...     ", " REQUEST...retry", " REQUEST...retry", " REQUEST...retry"}));
  EXPECT_EQ(rig.host.sleptMs, 3 * (200 * 10 + 100));
  EXPECT_EQ(rig.host.beeps, 1);
  // " FAILD!        " has 15 characters: cell 15 keeps the y of "retry".
  EXPECT_EQ(RowText(rig.session.lcd(), 0), " FAILD!        y");
  EXPECT_EQ(RowText(rig.session.lcd(), 1), kBlank);
  EXPECT_TRUE(rig.session.ConnectActionEnabled());
  EXPECT_EQ(rig.session.lcd().panelColour(), LcdColour::Designed) << "no status, no action update";
}

TEST(ConnectTest, SlaveMakesOneAttempt) {
  Rig rig(kSlaveVariant);
  rig.session.ConnectActionExecute();
  EXPECT_EQ(rig.port.transcript,
            (std::vector<std::string>{"purge 3", "> E", "rate 3 @15", "> Q", "rate 3 @12", "purge 3"}));
  EXPECT_EQ(rig.host.repaintedRow1, (std::vector<std::string>{" REQUEST...     "}));
  EXPECT_EQ(rig.host.sleptMs, 200 * 10);
  EXPECT_EQ(rig.host.beeps, 1);
  EXPECT_EQ(RowText(rig.session.lcd(), 0), " FAILD!         ");
  EXPECT_EQ(RowText(rig.session.lcd(), 1), kBlank);
}

TEST(ConnectTest, DisplayLineBeforeStatus) {
  // The line end of the display message ends the wait with an empty reply:
  // the slave fails, the master succeeds on its retry.
  struct Case {
    const SessionVariant* variant;
    bool connected;
  };
  for (const Case& c : {Case{&kSlaveVariant, false}, Case{&kMasterVariant, true}}) {
    Rig rig(*c.variant);
    Recorder recorder(rig, "A00HI\r:800100\r", ":800100\r");
    rig.session.ConnectActionExecute();
    EXPECT_EQ(rig.session.Remote(), c.connected) << rig.port.TranscriptText();
    EXPECT_EQ(rig.host.beeps, c.connected ? 0 : 1);
    EXPECT_EQ(rig.port.openRate(), c.connected ? 15 : 12);
  }
}

TEST(ConnectTest, RepliesThatFail) {
  struct Case {
    const char* reply;
    std::vector<std::string> tail;
    std::string row1;
  };
  const Case cases[] = {
      // Begins with ':' but is not a status message: no retry; the unit's
      // state is unknown, so "Q" goes out at the session rate.
      {":80010\r", {"< :80010", "> Q", "rate 3 @12", "purge 3"}, " FAILD!         "},
      {":8001000\r", {"< :8001000", "> Q", "rate 3 @12", "purge 3"}, " FAILD!         "},
      // Bit 15 clear: the unit says it is idle, and the status message itself
      // returns the port to idle before the failure does.
      {":000100\r", {"< :000100", "rate 3 @12", "purge 3", "rate 3 @12", "purge 3"}, " FAILD!         "},
  };
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.reply);
      Rig rig(*variant);
      Recorder recorder(rig, c.reply);
      rig.session.ConnectActionExecute();
      std::vector<std::string> expected{"purge 3", "> E", "rate 3 @15"};
      expected.insert(expected.end(), c.tail.begin(), c.tail.end());
      EXPECT_EQ(rig.port.transcript, expected);
      EXPECT_EQ(RowText(rig.session.lcd(), 0), c.row1);
      EXPECT_EQ(rig.host.beeps, 1);
      EXPECT_FALSE(rig.session.Remote());
    }
  }
}

TEST(ConnectTest, OverlongReplyIsBounded) {
  Rig rig(kMasterVariant);
  Recorder recorder(rig, ":" + std::string(5000, '8') + "\r");
  rig.session.ConnectActionExecute();
  EXPECT_EQ(rig.host.beeps, 1);
  EXPECT_EQ(rig.port.transcript.back(), "purge 3");
  EXPECT_EQ(rig.port.openRate(), 12);
}

// The receive queue is cleared before "E" goes out, not after the rate
// change: what was waiting is no answer, and an answer that comes the moment
// "E" has left (a quick unit on a short line) is kept.
TEST(ConnectTest, WhatWaitedBeforeEIsDroppedAnAnswerAtOnceIsKept) {
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    Rig rig(*variant);
    rig.port.Send("A00HAL");
    rig.session.ReceiveArrived();  // a line half read: only its start
    rig.port.Send("A00STALE\r");   // waiting, unread: its CR would end the reply empty
    rig.port.onCommand = [&](std::string_view command) {
      if (command == "E\r") rig.port.Send(":800100\rR14\r");
    };
    rig.session.ConnectActionExecute();
    EXPECT_TRUE(rig.session.Remote()) << rig.port.TranscriptText();
    EXPECT_EQ(rig.host.sleptMs, 0) << "read without waiting";
    EXPECT_EQ(rig.session.RcvBuf(), "");
    rig.Ticks(1);  // the rest of the answer, after the status, is still there
    EXPECT_EQ(rig.session.DevVer(), variant->ignoresR ? 0 : 14);
  }
}

// Where the port cannot change its rate in place (a device gone, a driver
// that refuses), it is closed and opened again at the new rate.
TEST(ConnectTest, ARateThatCannotBeSetInPlaceReopens) {
  Rig rig(kSlaveVariant);
  rig.port.refuseRates = true;
  Recorder recorder(rig, ":800100\r");
  rig.session.ConnectActionExecute();
  EXPECT_EQ(rig.port.transcript,
            (std::vector<std::string>{"purge 3", "> E", "rate 3 @15 refused", "close 3", "open 3 @15", "< :800100"}));
  EXPECT_TRUE(rig.session.Remote());
}

TEST(ConnectTest, OnlyWhenEnabled) {
  Rig closed(kMasterVariant, 0);
  closed.session.ConnectActionExecute();
  EXPECT_TRUE(closed.port.transcript.empty());

  Rig remote(kMasterVariant);
  remote.EnterRemote();
  remote.session.ConnectActionExecute();
  EXPECT_TRUE(remote.port.transcript.empty());
}

// ------------------------------------------------------ disconnect and keys

TEST(DisconnectTest, SendsQAndResetsVersion) {
  Rig rig(kMasterVariant);
  rig.EnterRemote();
  SessionTestApi::State(rig.session).DevVer = 12;
  rig.session.DisConActionExecute();
  EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"> Q"}));
  EXPECT_EQ(rig.session.DevVer(), 0);
  EXPECT_TRUE(rig.session.Remote()) << "the session ends only with the status reply";
  EXPECT_EQ(rig.session.lcd().panelColour(), LcdColour::Lit);

  Rig closed(kSlaveVariant, 0);
  closed.session.DisConActionExecute();
  EXPECT_TRUE(closed.port.transcript.empty());
}

TEST(KeyTest, KeyCommandsOnlyInRemoteModeOnTheMaster) {
  for (int tag = 1; tag <= 7; ++tag) {
    Rig idle(kMasterVariant);
    idle.session.K_ActionExecute(tag);
    EXPECT_TRUE(idle.port.writes.empty());

    Rig remote(kMasterVariant);
    remote.EnterRemote();
    remote.session.K_ActionExecute(tag);
    EXPECT_EQ(remote.port.writes, (std::vector<std::string>{"K" + std::to_string(tag) + "\r"}));

    Rig slave(kSlaveVariant);
    slave.EnterRemote();
    slave.session.K_ActionExecute(tag);
    EXPECT_TRUE(slave.port.writes.empty());
  }
  Rig remote(kMasterVariant);
  remote.EnterRemote();
  remote.session.K_ActionExecute(10);
  EXPECT_EQ(remote.port.writes, (std::vector<std::string>{"KA\r"})) << "one upper-case hex digit";
}

// --------------------------------------------------------------- port change

TEST(PortChangeTest, OpensTheChosenPortAtTheIdleRate) {
  for (const SessionVariant* variant : {&kMasterVariant, &kSlaveVariant}) {
    Rig rig(*variant);
    SessionTestApi::State(rig.session).DevStt = 0x8000;
    rig.session.PortComboBoxChange(3);
    rig.session.PortComboBoxChange(0);
    rig.session.PortComboBoxChange(-2);
    EXPECT_TRUE(rig.port.transcript.empty()) << "same port or not a number: nothing";
    rig.session.PortComboBoxChange(5);
    EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"close 3", "open 5 @12"}));
    EXPECT_EQ(rig.session.ComNo(), 5);
    EXPECT_TRUE(rig.session.ComOpened());
    EXPECT_EQ(rig.session.DevStt(), 0x8000);
  }
}

// A recorder that hears a command only at the rate it listens at: 9600 bit/s
// while idle, 57600 in remote mode. "E" sends it into remote mode, "?" is
// answered in remote mode only; each answer comes 5 ms later.
void WireRecorder(test::Rig& rig, bool remote) {
  rig.port.deviceRate = remote ? 15 : 12;
  rig.port.onCommand = [&rig](std::string_view command) {
    if (rig.port.openRate() != rig.port.deviceRate) return;  // garbled at the wrong rate
    if (command == "E\r") rig.port.deviceRate = 15;
    if (rig.port.deviceRate == 15 && (command == "E\r" || command == "?\r"))
      rig.port.SendAt(rig.port.nowMs() + 5, ":800100\r");
  };
}

TEST(PortChangeTest, FirstConnectOnANewlyChosenPort) {
  struct Case {
    const char* name;
    bool leftInRemoteMode;
    std::vector<std::string> row1;
  };
  const Case cases[] = {
      {"idle recorder: the first attempt", false, {" REQUEST...     "}},
      {"recorder still in remote mode: the retry's '?'", true, {" REQUEST...     ", " REQUEST...retry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kMasterVariant);
    rig.session.PortComboBoxChange(5);
    WireRecorder(rig, c.leftInRemoteMode);
    rig.session.ConnectActionExecute();
    EXPECT_TRUE(rig.session.Remote()) << rig.port.TranscriptText();
    EXPECT_EQ(rig.host.beeps, 0);
    EXPECT_EQ(rig.host.repaintedRow1, c.row1);
    EXPECT_EQ(rig.port.openRate(), 15);
  }
}

TEST(PortChangeTest, FailedOpenKeepsTheNumber) {
  Rig rig(kSlaveVariant);
  rig.port.missingPorts.insert(7);
  rig.session.PortComboBoxChange(7);
  EXPECT_EQ(rig.session.ComNo(), 7);
  EXPECT_FALSE(rig.session.ComOpened());
  EXPECT_FALSE(rig.session.ConnectActionEnabled());
  rig.Ticks(1);
  EXPECT_EQ(rig.port.transcript, (std::vector<std::string>{"close 3", "open 7 @12 failed"}));
}

TEST(PortChangeTest, SlaveInRemoteModeSwitchedToASilentPort) {
  Rig rig(kSlaveVariant);
  rig.EnterRemote();
  rig.port.Send("A00HI\r");
  rig.Ticks(1);
  rig.session.PortComboBoxChange(5);
  rig.Ticks(38);
  EXPECT_TRUE(rig.host.errors.empty());
  EXPECT_TRUE(rig.session.lcd().panelColour() == LcdColour::Lit);
  rig.Ticks(1);
  EXPECT_EQ(rig.host.errors.size(), 1u);
  // Tick 20 polled on the new port; on tick 40 the watchdog cleared bit 15 first.
  EXPECT_EQ(rig.port.transcript,
            (std::vector<std::string>{"< A00HI", "close 3", "open 5 @12", "> ?", "rate 5 @12", "purge 5"}));
  EXPECT_EQ(RowText(rig.session.lcd(), 0), " DISCONNECTED!  ");
}

// -------------------------------------------------------------- program list

TEST(RequestReplyTest, Replies) {
  struct Case {
    const char* name;
    std::string reply;
    std::string text;
    long slept;
    std::size_t left;
  };
  const Case cases[] = {
      {"plain", "R01:NO DATA\r", "R01:NO DATA", 0, 0},
      {"LF ends too", "R01:NO DATA\n", "R01:NO DATA", 0, 0},
      {"? first is dropped", "?R01:NO DATA\r", "R01:NO DATA", 0, 0},
      {"?? first", "??R12\r", "R12", 0, 0},
      {"? later empties", "R0?1:05:0000000:0000960\r", "", 0, 0},
      {"? last", "R1?\r", "", 0, 0},
      {"rest stays queued", "R01\nnext\r", "R01", 0, 5},
      {"empty line first", "\rR12\r", "", 0, 4},
      {"silent", "", "", 200, 0},
      {"no line end", "R0", "R0", 200, 0},
      {"any kind", "A00xy\r", "A00xy", 0, 0},
      {"high bytes kept", "S\xC8\x7E\r", "S\xC8\x7E", 0, 0},
      {"cut at 254", std::string(300, 'x') + "\r", std::string(254, 'x'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(kMasterVariant);
    rig.EnterRemote();
    rig.port.onCommand = [&](std::string_view) { rig.port.Send(c.reply); };
    EXPECT_EQ(rig.session.RequestReply("L1\r"), c.text);
    EXPECT_EQ(rig.port.writes, (std::vector<std::string>{"L1\r"}));
    EXPECT_EQ(rig.host.sleptMs, c.slept);
    EXPECT_EQ(rig.port.pending(), c.left);
  }
}

// Each reply is read as soon as its line end arrives; nothing usable within
// 200 ms of the request ends the wait, and later bytes stay queued.
TEST(RequestReplyTest, WaitsForTheReplyUpTo200Ms) {
  struct Case {
    long at;
    std::string text;
    long slept;
    std::size_t left;
  };
  const Case cases[] = {
      {1, "R01:NO DATA", 1, 0},
      {37, "R01:NO DATA", 37, 0},
      {200, "R01:NO DATA", 200, 0},
      {201, "", 200, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Rig rig(kMasterVariant);
    rig.EnterRemote();
    const long sent = rig.port.nowMs();
    rig.port.onCommand = [&](std::string_view) { rig.port.SendAt(sent + c.at, "R01:NO DATA\r"); };
    EXPECT_EQ(rig.session.RequestReply("L1\r"), c.text);
    EXPECT_EQ(rig.host.sleptMs, c.slept);
    rig.port.Advance(5);
    EXPECT_EQ(rig.port.pending(), c.left) << "a late reply stays queued for the tick";
  }
}

TEST(RequestReplyTest, ReplyInPiecesIsCollectedWithinTheOneWait) {
  Rig rig(kMasterVariant);
  rig.EnterRemote();
  rig.port.onCommand = [&](std::string_view) {
    rig.port.SendAt(rig.port.nowMs() + 3, "R0");
    rig.port.SendAt(rig.port.nowMs() + 120, "1:NO ");
    rig.port.SendAt(rig.port.nowMs() + 190, "DATA\r");
  };
  EXPECT_EQ(rig.session.RequestReply("L1\r"), "R01:NO DATA");
  EXPECT_EQ(rig.host.sleptMs, 190);
  EXPECT_EQ(rig.host.waits, 3) << "one wait per piece, no rounds";
}

TEST(RequestReplyTest, ClosedPortOrEmptyCommand) {
  Rig closed(kMasterVariant, 0);
  EXPECT_EQ(closed.session.RequestReply("L1\r"), "");
  Rig open(kMasterVariant);
  EXPECT_EQ(open.session.RequestReply(""), "");
  EXPECT_TRUE(closed.port.transcript.empty());
  EXPECT_TRUE(open.port.transcript.empty());
  EXPECT_EQ(closed.host.sleptMs + open.host.sleptMs, 0);
}

TEST(ListProgramsTest, FullList) {
  Rig rig(kMasterVariant);
  rig.EnterRemote();
  rig.port.onCommand = [&](std::string_view command) {
    char reply[40];
    int n = 0;
    if (std::sscanf(std::string(command).c_str(), "LS%d", &n) == 1)
      std::snprintf(reply, sizeof reply, "RS%d:%02d:01:02:03\r", n, n - 1);
    else if (std::sscanf(std::string(command).c_str(), "L%d", &n) == 1)
      std::snprintf(reply, sizeof reply, "R%02d:%02d:0000000:%07X\r", n, n % 3, n * 2400u);
    else return;
    rig.port.Send(reply);
  };
  rig.session.ListPrograms();
  const auto& lines = rig.host.programLines;
  ASSERT_EQ(lines.size(), 64u + 1u + 4u);
  EXPECT_EQ(lines[0], std::make_pair(std::string("01:  1: 00:01:00 "), false));
  EXPECT_EQ(lines[2], std::make_pair(std::string("03: LP: 00:03:00 "), false));
  EXPECT_EQ(lines[63], std::make_pair(std::string("64:  1: 01:04:00 "), false));
  EXPECT_EQ(lines[64], std::make_pair(std::string(""), false));
  EXPECT_EQ(lines[65], std::make_pair(std::string("S1: LP: 01-02-03"), false));
  EXPECT_EQ(lines[68], std::make_pair(std::string("S4:  3: 01-02-03"), false));
  EXPECT_EQ(rig.port.writes.front(), "L1\r");
  EXPECT_EQ(rig.port.writes[63], "L64\r");
  EXPECT_EQ(rig.port.writes[64], "LS1\r");
  EXPECT_EQ(rig.port.writes.back(), "LS4\r");
  EXPECT_EQ(rig.host.sleptMs, 0) << "each request returns at its line end";
}

TEST(ListProgramsTest, SilentRecorder) {
  Rig rig(kMasterVariant);
  rig.EnterRemote();
  rig.session.ListPrograms();
  EXPECT_TRUE(rig.host.programLines.empty());
  EXPECT_EQ(rig.port.writes.size(), 68u);
  EXPECT_EQ(rig.host.sleptMs, 68 * 200);
}

// ------------------------------------------------- a peer that never stops

// A port whose peer sends without end: a byte always waits.
class EndlessPort final : public PortIo {
 public:
  long read = 0;
  bool Open(unsigned, std::int32_t, std::uint8_t) override { return true; }
  void Close(unsigned) override {}
  std::int32_t Write(unsigned, std::string_view) override { return 1; }
  std::int32_t RxCount(unsigned) override { return 1; }
  std::int32_t ReadByte(unsigned) override {
    ++read;
    return 'A';  // never a line's end, never a status
  }
  void PurgeRx(unsigned) override {}
  bool SetRate(unsigned, std::int32_t) override { return true; }
};

// A virtual clock that each wait moves on by its whole limit: a byte always
// waits on the endless port, so only the session's own deadlines end a wait.
class CountingHost final : public SessionHost {
 public:
  void UpdateActions() override {}
  void AppendProgramLine(std::string_view, bool) override {}
  void RepaintLcd() override {}
  void Beep() override {}
  void ShowError(const std::string&) override {}
  void Sleep(int) override {}
  WaitClock::time_point Now() override { return WaitClock::time_point{} + waited_; }
  void AwaitInput(unsigned, std::chrono::milliseconds limit) override { waited_ += limit; }

 private:
  std::chrono::milliseconds waited_{0};
};

TEST(EndlessPeer, EachEventReadsABoundedNumberOfBytesAndEachWaitEnds) {
  EndlessPort port;
  CountingHost host;
  Session session(kMasterVariant, host, port);
  ASSERT_TRUE(session.OpenStoredPort(3));
  EXPECT_EQ(session.ReceiveArrived(), Session::kReceiveBudget);
  session.Timer1Timer();
  EXPECT_EQ(port.read, 2L * Session::kReceiveBudget) << "the tick reads a budget too";

  // A request's wait ends at its limit, one budget read per round.
  port.read = 0;
  const auto before = host.Now();
  session.RequestReply("L1\r");
  EXPECT_EQ(host.Now() - before, Session::kReplyWait);
  EXPECT_LE(port.read, 2L * Session::kReceiveBudget);

  // So does each connect attempt: no ':' ever comes, the connect fails.
  port.read = 0;
  session.ConnectActionExecute();
  EXPECT_FALSE(session.Remote());
  EXPECT_LE(port.read, 2L * kMasterVariant.connectAttempts * Session::kReceiveBudget);
}

}  // namespace
}  // namespace kolven
