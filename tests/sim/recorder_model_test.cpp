// The recorder's behaviour as seen through its lines, without a pty.
#include "recorder_model.h"

#include <gtest/gtest.h>

#include <regex>

#include "lcd_decoder.h"

namespace kolven::sim {
namespace {

using namespace std::chrono_literals;
using test::LcdDecoder;

// Feeds commands straight to the recorder model and checks the reply lines, the status and the
// display. Send also passes each reply to an LcdDecoder, so a test can compare the screen a host
// would rebuild with the model's own rows. The decoder starts blank and keeps its state, so
// display tests connect first to receive the whole screen. Time is an argument counted from t0, so
// playing and recording need no waiting.
const Clock::time_point t0{};

class ModelTest : public ::testing::Test {
 protected:
  RecorderModel model{14, 0x00};
  LcdDecoder lcd;

  // Commands carry t0 unless told otherwise, even after a later Tick. Calling model.Command
  // directly leaves lcd unchanged.
  std::vector<std::string> Send(const std::string& command, Clock::time_point now = t0) {
    auto reply = model.Command(command, now);
    for (const auto& line : reply.lines) lcd.Apply(line);
    return reply.lines;
  }
  void Connect() { Send("E"); }
};

TEST_F(ModelTest, EnterRemoteAnswersStatusVersionAndWholeDisplay) {
  model.setDmx(true);
  const auto reply = model.Command("E", t0);
  EXPECT_TRUE(reply.enteredRemote);
  ASSERT_GE(reply.lines.size(), 4u);
  // The middle byte is 01 because DMX is on; with it off the same status reads :800000.
  EXPECT_EQ(reply.lines[0], ":800100");
  EXPECT_EQ(reply.lines[1], "R14");
  for (std::size_t i = 2; i < reply.lines.size(); ++i) lcd.Apply(reply.lines[i]);
  EXPECT_EQ(lcd.Row(0), "PLAY      PRG 01");
  EXPECT_EQ(lcd.Row(1), model.Row(1));
  EXPECT_FALSE(lcd.blink());
}

TEST_F(ModelTest, StatusPollAndLeaveRemote) {
  EXPECT_EQ(Send("?"), std::vector<std::string>{":000000"});
  Connect();
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800000"});
  EXPECT_EQ(Send("Q"), std::vector<std::string>{":000000"});
  EXPECT_FALSE(model.remote());
}

TEST_F(ModelTest, CommandsNotUnderstoodAreIgnored) {
  for (const char* command : {"", "X", "e", "K", "K8", "K0", "K10", "L", "L0", "L65", "L100", "Lx", "LS", "LS0", "LS5",
                              "LSx", "l7", "??", "E "}) {
    // Keys do nothing outside remote mode, so the unit is connected first and a refusal can only
    // be due to the command itself.
    Connect();
    const auto reply = model.Command(command, t0);
    EXPECT_FALSE(reply.understood) << '"' << command << '"';
    EXPECT_TRUE(reply.lines.empty()) << '"' << command << '"';
  }
}

TEST_F(ModelTest, KeysOutsideRemoteModeDoNothing) {
  EXPECT_TRUE(Send("K4").empty());
  EXPECT_EQ(model.Row(0), "PLAY      PRG 01");
}

TEST_F(ModelTest, ProgramEntriesAreFullOrNoData) {
  const std::regex full(R"(R(\d\d):(\d\d):([0-9A-F]{7}):([0-9A-F]{7}))");
  const std::regex empty(R"(R(\d\d):NO DATA)");
  int fullCount = 0, emptyCount = 0;
  for (int n = 1; n <= kProgramCount; ++n) {
    const auto reply = Send("L" + std::to_string(n));
    ASSERT_EQ(reply.size(), 1u);
    const std::string& line = reply[0];
    std::smatch m;
    if (std::regex_match(line, m, full)) {
      ++fullCount;
      // R07:05:0000000:0000960 is 22 characters: 3 + 1 + 2 + 1 + 7 + 1 + 7.
      EXPECT_EQ(line.size(), 22u);
      EXPECT_EQ(std::stoi(m[1]), n);
      EXPECT_LE(std::stoul(m[3], nullptr, 16), std::stoul(m[4], nullptr, 16)) << line;
    } else {
      ASSERT_TRUE(std::regex_match(line, m, empty)) << line;
      EXPECT_EQ(std::stoi(m[1]), n);
      ++emptyCount;
    }
  }
  // Both kinds must occur in the fixed set, or one branch of the loop would have checked nothing.
  EXPECT_GT(fullCount, 0);
  EXPECT_GT(emptyCount, 0);
  EXPECT_EQ(Send("L7"), std::vector<std::string>{"R07:05:0000000:0000960"});
  EXPECT_EQ(Send("L4"), std::vector<std::string>{"R04:NO DATA"});
}

TEST_F(ModelTest, SequenceEntries) {
  const std::regex full(R"(RS([1-4]):\d\d:\d\d:\d\d:\d\d)");
  for (int n = 1; n <= kSequenceCount; ++n) {
    const auto reply = Send("LS" + std::to_string(n));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_TRUE(std::regex_match(reply[0], full) || reply[0] == "RS" + std::to_string(n) + ":NO DATA") << reply[0];
  }
  EXPECT_EQ(Send("LS2"), std::vector<std::string>{"RS2:00:01:02:03"});
  EXPECT_EQ(Send("LS3"), std::vector<std::string>{"RS3:NO DATA"});
}

TEST_F(ModelTest, MenuKeyCyclesTopLevelItems) {
  Connect();
  for (const char* item : {"REC ", "PROGRAM ", "SETUP ", "PLAY "}) {
    const auto lines = Send("K4");
    EXPECT_FALSE(lines.empty());
    // rfind at position 0 is a prefix test; the fourth press must come back to PLAY.
    EXPECT_EQ(lcd.Row(0).rfind(item, 0), 0u) << lcd.Row(0);
    EXPECT_EQ(lcd.Row(0), model.Row(0));
    EXPECT_EQ(lcd.Row(1), model.Row(1));
  }
}

TEST_F(ModelTest, ArrowsChooseTheProgramAndWrap) {
  Connect();
  // K5 steps back from program 1 and wraps to 64; the two K6 presses then go to 1 and 2.
  Send("K5");
  EXPECT_EQ(lcd.Row(0), "PLAY      PRG 64");
  Send("K6");
  Send("K6");
  EXPECT_EQ(lcd.Row(0), "PLAY      PRG 02");
  Send("K6");
  Send("K6");  // program 4 is empty
  EXPECT_EQ(lcd.Row(1), "NO DATA         ");
}

TEST_F(ModelTest, SetupArrowTogglesCountRateInModeByte) {
  Connect();
  // Three presses lead from PLAY through REC and PROGRAM to SETUP.
  for (int i = 0; i < 3; ++i) Send("K4");
  EXPECT_EQ(lcd.Row(0), "SETUP     VER1.4");
  Send("K6");
  EXPECT_EQ(lcd.Row(1), "COUNT RATE 20/s ");
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800001"});
  Send("K5");
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800000"});
}

TEST_F(ModelTest, PlayRunsTheTimeAndStops) {
  Connect();
  // Six steps from program 1 reach 7, whose entry ends at 0x960 = 2400 counts, which is 60 s at 40
  // counts/s.
  for (int i = 0; i < 6; ++i) Send("K6");  // program 7: 60 s
  Send("K1");
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800200"});
  EXPECT_EQ(lcd.Row(1), "PLAY    00:00:00");
  // 3.5 s shows as 3: the display drops the fraction.
  for (const auto& line : model.Tick(t0 + 3500ms)) lcd.Apply(line);
  EXPECT_EQ(lcd.Row(1), "PLAY    00:00:03");
  EXPECT_TRUE(model.Tick(t0 + 3900ms).empty());  // same second: nothing new
  // K2 is sent with t0 again, yet the display keeps 3 s: the stop does not turn the time back.
  Send("K2");
  EXPECT_EQ(lcd.Row(1), "STOP    00:00:03");
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800000"});
}

TEST_F(ModelTest, PlayEndsWithTheProgram) {
  Connect();
  for (int i = 0; i < 6; ++i) Send("K6");
  Send("K1");
  // One late Tick, a second past the end, must stop the program and show its full 60 s, not 61.
  for (const auto& line : model.Tick(t0 + 61s)) lcd.Apply(line);
  EXPECT_EQ(lcd.Row(1), "STOP    00:01:00");
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800000"});
}

TEST_F(ModelTest, RecordingStoresTheProgram) {
  Connect();
  Send("K4");  // REC
  Send("K5");  // program 64
  Send("K5");  // program 63, empty
  EXPECT_EQ(Send("L63"), std::vector<std::string>{"R63:NO DATA"});
  Send("K3");
  // The middle byte is 04 while recording, where playing gives 02.
  EXPECT_EQ(Send("?"), std::vector<std::string>{":800400"});
  (void)model.Tick(t0 + 2s);
  Send("K2");
  // 80 counts are 0x50. The length follows the Tick at 2 s, since K2 itself carried t0.
  EXPECT_EQ(Send("L63"), std::vector<std::string>{"R63:01:0000000:0000050"});  // 2 s at 40 counts/s
}

TEST_F(ModelTest, EnterEditsThePlayCountWithABlinkingCursor) {
  Connect();
  Send("K4");
  Send("K4");  // PROGRAM, program 1
  Send("K7");
  EXPECT_TRUE(lcd.blink());
  EXPECT_EQ(lcd.pos(), 20);  // row 2, column 4
  Send("K5");
  Send("K5");  // play count 1 -> 0 -> 99... 1 -> 0 (LP) -> 99
  EXPECT_EQ(lcd.Row(1).substr(4, 2), "99");
  // The second K7 ends the edit, and the entry of program 1 then carries the new count of 99.
  Send("K7");
  EXPECT_FALSE(lcd.blink());
  EXPECT_EQ(Send("L1"), std::vector<std::string>{"R01:99:0001000:0001BB8"});
}

TEST_F(ModelTest, ResetRestoresTheFactoryState) {
  Connect();
  Send("K4");
  model.Reset();
  EXPECT_FALSE(model.remote());
  // Read from the model, because Reset bypasses Send and lcd still holds the REC screen.
  EXPECT_EQ(model.Row(0), "PLAY      PRG 01");
}

}  // namespace
}  // namespace kolven::sim
