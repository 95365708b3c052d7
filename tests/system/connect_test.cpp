// The connect of both programs' real windows (offscreen) against the emulated
// recorder on a pseudo-terminal: one case, run for the master (three attempts
// per press, a poll after each) and the slave monitor (one attempt, no poll).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "program_window.h"
#include "recorder.h"
#include "serial.h"
#include "support/recorder_unit.h"
#include "support/switch_watch.h"
#include "support/system_line.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

constexpr unsigned kPort = 9;
const std::string kRequest = " REQUEST...     ";

struct ConnectCase {
  Program program;
  bool retries;           // a press makes three attempts, polling after each
  int answersToAPress;    // "E"'s answer and those of the polls of a press that fails
  std::string failedRow;  // row 1 after a press that failed
};
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << ProgramName(c.program); }

class Connect : public testing::TestWithParam<ConnectCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(folders_.valid()); }
  void TearDown() override {
    EXPECT_TRUE(boxes_.texts.isEmpty()) << "unexpected box: " << boxes_.texts.join(" / ").toStdString();
    window_.reset();
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    unit_.reset();
  }

  sim::Recorder& StartUnit(bool quick) {
    unit_ = test::StartRecorder(kPort, folders_.ports().toStdString(), quick ? test::QuickUnit : nullptr);
    return *unit_;
  }
  Window& Open(PortIo& io) {
    window_ = OpenWindow(GetParam().program, kPort, folders_.settings(), io, line_.pacer);
    return *window_;
  }

  // Disconnects a window in remote mode and waits until the unit is back at
  // the idle rate, as between two presses of a person (a pty tells the unit
  // of no rate change: it sees 9600 bit/s when it next looks at the line).
  void Disconnect(Window& window, sim::Recorder& unit) {
    window.disconnectAction().trigger();
    ASSERT_TRUE(WaitUntil([&] { return !window.session().Remote(); }));
    ASSERT_TRUE(unit.WaitForRemote(false, 2000ms));
    ASSERT_TRUE(unit.WaitForHostRate(sim::kIdleRate, 2000ms));
  }

  PrivateFolders folders_;
  test::SystemLine line_;
  std::unique_ptr<sim::Recorder> unit_;
  std::unique_ptr<Window> window_;
  BoxCloser boxes_;  // a box the test did not expect fails the test instead of blocking it
};

// The emulated recorder is a quick one, as real firmware is: it answers "E"
// at 57600 bit/s 1 ms after the CR's wire time, whether or not the host is
// there yet. Every connect must hear it on its first attempt, the rate
// switched in place by the host's own work well within that time. An answer
// may be lost only to the machine: when the host was not run in time (a busy
// machine), which its wall clock shows and its processor clock does not. The
// master's retry then connects; the slave monitor's press fails with a beep,
// and the unit is not left in remote mode.
TEST_P(Connect, AQuickRecorderIsHeardOnTheFirstAttemptEveryTime) {
  sim::Recorder& unit = StartUnit(true);
  test::SwitchWatch watch(line_.io);
  Window& window = Open(watch);
  const auto allowance = test::QuickUnitAllowance(std::chrono::milliseconds(sim::RecorderOptions{}.answerAfterMs));
  constexpr int kTries = 20;
  int lostToTheMachine = 0;
  int failedPresses = 0;
  for (int i = 0; i < kTries; ++i) {
    SCOPED_TRACE(i);
    window.repaintedRow1.clear();
    const std::size_t linesBefore = unit.transcript().Lines().size();
    window.Connect();
    const test::SwitchWatch::Switch& sw = watch.last();
    ASSERT_TRUE(sw.done);
    EXPECT_EQ(sw.reopens, 0) << "the rate was not switched in place";
    EXPECT_LT(sw.processor, allowance) << "the host's own steps from \"E\" to the switch";
    const bool remote = window.session().Remote();
    const bool firstAttempt = remote && window.repaintedRow1 == std::vector<std::string>{kRequest};
    if (!firstAttempt) {
      EXPECT_GT(sw.wall, allowance) << "the answer was lost although the host switched in time: "
                                    << RowText(window.session().lcd(), 0);
      ++lostToTheMachine;
    } else {
      const auto lines = unit.transcript().Lines();
      for (std::size_t n = linesBefore; n < lines.size(); ++n) EXPECT_NE(lines[n][0], '~') << lines[n];
    }
    if (!remote) {
      ASSERT_FALSE(GetParam().retries) << "a retry did not connect: " << RowText(window.session().lcd(), 0);
      ++failedPresses;
      ASSERT_TRUE(unit.WaitForRemote(false, 2000ms)) << "the failed press left the unit in remote mode";
      ASSERT_TRUE(unit.WaitForHostRate(sim::kIdleRate, 2000ms));
      continue;
    }
    ASSERT_TRUE(unit.WaitForRemote(true, 2000ms));
    ASSERT_NO_FATAL_FAILURE(Disconnect(window, unit));
  }
  EXPECT_EQ(window.beeps, failedPresses);
  EXPECT_EQ(unit.transcript().CommandCount("E"), static_cast<std::size_t>(kTries));
  if (lostToTheMachine > 0)
    std::printf("%d of %d answers lost while the machine did not run the host\n", lostToTheMachine, kTries);
}

// The recorder heard "E" but its answers were lost on the line: the press
// fails, and the next press connects, the unit not left behind in remote
// mode at 57600 bit/s where it would not hear the next "E".
TEST_P(Connect, AfterAnswersLostOnTheLineTheNextPressConnects) {
  sim::Recorder& unit = StartUnit(false);
  Window& window = Open(line_.io);
  unit.GarbleAnswers(GetParam().answersToAPress);
  window.Connect();
  ASSERT_FALSE(window.session().Remote()) << RowText(window.session().lcd(), 0);
  EXPECT_EQ(window.beeps, 1);
  EXPECT_EQ(RowText(window.session().lcd(), 0), GetParam().failedRow);
  EXPECT_TRUE(unit.WaitForRemote(false, 2000ms)) << "the unit was left in remote mode";
  ASSERT_TRUE(unit.WaitForHostRate(sim::kIdleRate, 2000ms));  // as between two presses of a person
  window.Connect();
  EXPECT_TRUE(window.session().Remote()) << RowText(window.session().lcd(), 0);
  EXPECT_TRUE(unit.WaitForRemote(true, 2000ms));
  EXPECT_EQ(window.beeps, 1);
  EXPECT_EQ(unit.transcript().CommandCount("E"), 2u);
}

// The master's row keeps the last cell of " REQUEST...retry" under " FAILD!".
INSTANTIATE_TEST_SUITE_P(BothPrograms, Connect,
                         testing::Values(ConnectCase{Program::Master, true, 4, " FAILD!        y"},
                                         ConnectCase{Program::Slave, false, 1, " FAILD!         "}),
                         [](const testing::TestParamInfo<ConnectCase>& p) { return ProgramName(p.param.program); });

}  // namespace
}  // namespace kolven::systest
