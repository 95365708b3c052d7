// The KolvenSim command line.
#include "sim_cli.h"

#include <gtest/gtest.h>

namespace kolven::sim {
namespace {

// Each test here passes ParseCommandLine a plain list of arguments, without a program name, and
// reads the CliConfig it returns. A bad command line shows up as a non-empty error string in that
// result, so an empty error means the parse succeeded. An empty list is valid and gives one unit
// on port 1 with the rate check on.
TEST(SimCli, DefaultsWithoutArguments) {
  const CliConfig cfg = ParseCommandLine({});
  EXPECT_TRUE(cfg.error.empty());
  EXPECT_EQ(cfg.unit.port, 1u);
  EXPECT_EQ(cfg.units, 1u);
  EXPECT_TRUE(cfg.unit.checkRate);
  EXPECT_FALSE(cfg.unit.misbehaviour.silent);
}

TEST(SimCli, EveryOptionReachesItsField) {
  // All options go into one call, so an option that took too many or too few arguments would also
  // upset those after it. The values differ from the defaults checked above, so a field that was
  // never written is noticed. Port 3 with 8 units covers ports 3 to 10.
  const CliConfig cfg = ParseCommandLine({"--port",
                                          "3",
                                          "--units",
                                          "8",
                                          "--ports-dir",
                                          "/tmp/p",
                                          "--trace",
                                          "--firmware",
                                          "21",
                                          "--mode",
                                          "1",
                                          "--no-rate-check",
                                          "--answer-after",
                                          "40",
                                          "--remote-timeout",
                                          "9000",
                                          "--seed",
                                          "7",
                                          "--dmx",
                                          "toggle:500",
                                          "--silent",
                                          "--delay",
                                          "120",
                                          "--garbage",
                                          "full",
                                          "--lf",
                                          "--display-before-status",
                                          "--question-before-reply",
                                          "--zero-bytes",
                                          "--mute-after-remote",
                                          "--overlong",
                                          "300",
                                          "--hangup-after",
                                          "2000",
                                          "--reconnect-after",
                                          "500"});
  // ASSERT rather than EXPECT: after a failed parse the field checks below would only add noise,
  // so the test stops here and prints the parser's message.
  ASSERT_TRUE(cfg.error.empty()) << cfg.error;
  const RecorderOptions& o = cfg.unit;
  const Misbehaviour& m = o.misbehaviour;
  EXPECT_EQ(o.port, 3u);
  EXPECT_EQ(cfg.units, 8u);
  EXPECT_EQ(o.portsDir, "/tmp/p");
  EXPECT_TRUE(cfg.trace);
  EXPECT_EQ(o.firmware, 21);
  EXPECT_EQ(o.mode, 1);
  // This switch clears a field that is true by default, while the other switches set theirs.
  EXPECT_FALSE(o.checkRate);
  EXPECT_EQ(o.answerAfterMs, 40);
  EXPECT_EQ(o.remoteTimeoutMs, 9000);
  EXPECT_EQ(o.seed, 7u);
  // The single argument "toggle:500" fills two fields, the mode here and the period in
  // milliseconds on the next line.
  EXPECT_EQ(o.dmx, DmxMode::Toggle);
  EXPECT_EQ(o.dmxPeriodMs, 500);
  EXPECT_TRUE(m.silent);
  EXPECT_EQ(m.answerDelayMs, 120);
  // The word "full" stands for kFullLineRate; a number such as 250 is stored as it is.
  EXPECT_EQ(m.garbageBytesPerSecond, kFullLineRate);
  EXPECT_TRUE(m.lineFeedAfterCr);
  EXPECT_TRUE(m.displayBeforeStatus);
  EXPECT_TRUE(m.questionBeforeReply);
  EXPECT_TRUE(m.zeroBytesInLines);
  EXPECT_TRUE(m.muteAfterRemote);
  EXPECT_EQ(m.overlongLineBytes, 300);
  EXPECT_EQ(m.hangUpAfterMs, 2000);
  EXPECT_EQ(m.reconnectAfterMs, 500);
}

TEST(SimCli, DmxAndGarbageForms) {
  EXPECT_EQ(ParseCommandLine({"--dmx", "on"}).unit.dmx, DmxMode::On);
  EXPECT_EQ(ParseCommandLine({"--dmx", "off"}).unit.dmx, DmxMode::Off);
  EXPECT_EQ(ParseCommandLine({"--garbage", "250"}).unit.misbehaviour.garbageBytesPerSecond, 250);
}

TEST(SimCli, BadCommandLinesAreReported) {
  // Among these are a missing value, trailing characters after a number ("3x") and an empty toggle
  // period. Port 10 and 8 units are each accepted alone, but together they would reach port 17,
  // which is refused on its own too. The seed is above 4294967295, the largest unsigned 32-bit
  // value.
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},
      {"--port", "0"},
      {"--port", "17"},
      {"--port", "x"},
      {"--port", "3x"},
      {"--units", "0"},
      {"--port", "10", "--units", "8"},
      {"--delay", "-5"},
      {"--dmx", "sometimes"},
      {"--dmx", "toggle:"},
      {"--garbage", "lots"},
      {"--firmware", "100"},
      {"--mode", "256"},
      {"--bogus"},
      {"--seed", "99999999999"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + ' ';
    // Only the presence of an error is checked, so its wording can change freely. The joined
    // arguments tell which case failed.
    EXPECT_FALSE(ParseCommandLine(args).error.empty()) << joined;
  }
}

TEST(SimCli, HelpTextExplainsOptionsAndPortMap) {
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  const std::string help = HelpText();
  // The list is kept by hand: a new option is checked here only once it is added.
  for (const char* needle :
       {"--port", "--units", "--ports-dir", "--trace", "--silent", "--delay", "--garbage", "--lf",
        "--display-before-status", "--question-before-reply", "--zero-bytes", "--mute-after-remote", "--overlong",
        "--hangup-after", "--reconnect-after", "--no-rate-check", "KOLVEN_PORTS_DIR", "picocom"}) {
    EXPECT_NE(help.find(needle), std::string::npos) << needle;
  }
}

}  // namespace
}  // namespace kolven::sim
