// The emulated recorder over a real pseudo-terminal, driven from the host's side
// with plain termios on the published link.
#include "recorder.h"
#include "recorder_model.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "host_port.h"
#include "lcd_decoder.h"

namespace kolven::sim {
namespace {

using namespace std::chrono_literals;
using test::HostPort;
using test::LcdDecoder;

constexpr auto kWait = 3000ms;  // bound for things that must happen
constexpr auto kQuiet = 150ms;  // window in which nothing may arrive
constexpr unsigned kPort = 5;

std::string ReadLink(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Holds the unit's thread inside its transcript observer while a test plays
// the host, as a loaded machine may: the unit then learns of the host's
// opens, writes and closes only afterwards.
class UnitStall {
 public:
  // For RecorderOptions::observer: stalls on the line the unit sends as `mark`.
  std::function<void(const TranscriptEntry&)> Observer(std::string mark) {
    return [this, mark](const TranscriptEntry& e) {
      std::unique_lock lock(mutex_);
      if (e.kind == TranscriptEntry::Kind::Lost) lost_ = true;
      if (e.kind != TranscriptEntry::Kind::Sent || e.text != mark) {
        changed_.notify_all();
        return;
      }
      stalled_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  bool WaitStalled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return stalled_; });
  }
  bool WaitLost() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [this] { return lost_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false, released_ = false, lost_ = false;
};

class RecorderPty : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kolven-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    portsDir_ = dir;
  }
  void TearDown() override {
    host.Close();
    if (unit) unit->Stop();
    std::filesystem::remove_all(portsDir_);
  }

  RecorderOptions Options(Misbehaviour m = {}) {
    RecorderOptions o;
    o.port = kPort;
    o.portsDir = portsDir_;
    o.dmx = DmxMode::Off;
    o.misbehaviour = m;
    return o;
  }
  void StartUnit(RecorderOptions o) {
    unit = std::make_unique<Recorder>(std::move(o));
    ASSERT_TRUE(unit->Start()) << unit->LastError();
  }
  std::string Link() const { return portsDir_ + "/COM" + std::to_string(kPort); }

  // Opens the host side at `speed` and waits until the unit has read that
  // rate after one of the session's writes (a lone CR, an empty command that
  // asks for nothing), so that what the test writes next is judged at it: a
  // rate read before a session has written may still be the line's old one.
  void OpenHost(speed_t speed, unsigned rate) {
    ASSERT_TRUE(host.Open(Link(), speed));
    ASSERT_TRUE(host.Write("\r"));
    ASSERT_TRUE(unit->WaitForHostRate(rate, kWait));
    // Each setter returns once the unit's thread has taken it: the second
    // returns after a whole round that began after the write.
    for (int i = 0; i < 2; ++i) unit->SetMisbehaviour(unit->misbehaviour());
  }
  // Starts the unit, opens the host side at `speed` (as OpenHost) and stops
  // the unit's thread until `stall` releases it.
  void StartStalled(UnitStall& stall, speed_t speed, unsigned rate) {
    RecorderOptions o = Options();
    o.observer = stall.Observer("STALL");
    StartUnit(std::move(o));
    OpenHost(speed, rate);
    unit->SendLine("STALL");
    ASSERT_TRUE(stall.WaitStalled());
  }
  // The host's connect: "E" at 9600, the line switched to 57600 in place at
  // once (a pty has no wire time to drain), then the status reply.
  std::optional<std::string> Connect() {
    OpenHost(B9600, 9600);
    host.Write("E\r");
    if (!host.SetSpeed(B57600)) return std::nullopt;
    return host.ReadLine(kWait);
  }
  // Reads the lines after the status reply of a connect up to the cursor line.
  void ReadDisplay(LcdDecoder& lcd) {
    for (int i = 0; i < 8; ++i) {
      auto line = host.ReadLine(kWait);
      ASSERT_TRUE(line);
      lcd.Apply(*line);
      if (*line == "C0C" || (*line)[0] == 'P') return;
    }
    FAIL() << "no end of the display";
  }

  std::string portsDir_;
  std::unique_ptr<Recorder> unit;
  HostPort host;
};

TEST_F(RecorderPty, PublishesAPtyAsTheKernelMakesItAndRemovesTheLinkAtStop) {
  StartUnit(Options());
  ASSERT_FALSE(unit->PtyPath().empty());
  EXPECT_EQ(ReadLink(Link()), unit->PtyPath());
  EXPECT_EQ(unit->LinkPath(), Link());
  // Cooked, as a USB adapter comes up: setting the line up is the host's job.
  const int fd = open(Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), static_cast<tcflag_t>(ECHO | ICANON));
  EXPECT_EQ(tio.c_oflag & (OPOST | ONLCR), static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_NE(tio.c_iflag & ICRNL, 0u);
  close(fd);
  unit->Stop();
  EXPECT_FALSE(Exists(Link()));
}

// Nothing may be written to a line nobody has opened: a cooked line would
// echo it back as if the host had sent it.
TEST_F(RecorderPty, NothingIsSentBeforeTheHostOpens) {
  UnitStall watch;
  Misbehaviour m;
  m.garbageBytesPerSecond = 2000;
  RecorderOptions o = Options(m);
  o.observer = watch.Observer("never sent");
  StartUnit(std::move(o));
  unit->SendLine("A00HELLO");
  EXPECT_TRUE(watch.WaitLost()) << "the line went out to nobody";
  EXPECT_EQ(unit->garbageBytesSent(), 0u);
  EXPECT_EQ(unit->transcript().CommandCount("A00HELLO"), 0u);
}

// The host connects ("E" at 9600, reopen at 57600) while the unit's thread
// does not run: the unit must still take the "E" as sent at 9600.
TEST_F(RecorderPty, AConnectWhileTheUnitIsStalledIsStillHeardAt9600) {
  UnitStall stall;
  // The host first looks at 57600, e.g. for a unit already in remote mode.
  ASSERT_NO_FATAL_FAILURE(StartStalled(stall, B57600, 57600));
  host.Close();
  ASSERT_TRUE(host.Open(Link(), B9600));
  ASSERT_TRUE(host.Write("E\r"));
  host.Close();
  ASSERT_TRUE(host.Open(Link(), B57600));
  stall.Release();
  ASSERT_TRUE(unit->WaitForRemote(true, kWait));
  std::optional<std::string> line;
  for (int i = 0; i < 3 && line != ":800000"; ++i) line = host.ReadLine(kWait);
  EXPECT_EQ(line, ":800000");
}

// After a stall the unit still judges a host that stays on the line at the
// rate it had before and has after: bytes at the wrong rate are not let
// through. (Bytes of a session the unit never read before them are given the
// benefit of the doubt: the host may have switched its rate in place since.)
TEST_F(RecorderPty, AfterAStallAHostStillOnTheLineIsJudgedAtItsRate) {
  UnitStall stall;
  ASSERT_NO_FATAL_FAILURE(StartStalled(stall, B57600, 57600));
  ASSERT_TRUE(host.Write("?\r"));
  stall.Release();
  ASSERT_TRUE(unit->WaitForHostRate(57600, kWait));
  unit->SetCheckRate(true);  // returns once the thread ran a full round after the release
  EXPECT_EQ(host.ReadFor(kQuiet).find(":000000"), std::string::npos);
  EXPECT_EQ(unit->transcript().CommandCount("?"), 0u);
}

TEST_F(RecorderPty, StopLeavesALinkThatNoLongerPointsAtItsPty) {
  StartUnit(Options());
  ASSERT_TRUE(unit->WaitForPublished(1, kWait));
  std::filesystem::remove(Link());
  std::filesystem::create_symlink("/dev/null", Link());  // someone else took COM5
  unit->Stop();
  EXPECT_EQ(ReadLink(Link()), "/dev/null");
}

TEST_F(RecorderPty, StartFailsWhenThePortDirectoryCannotBeMade) {
  RecorderOptions o = Options();
  o.portsDir = "/dev/null/ports";
  Recorder bad(o);
  EXPECT_FALSE(bad.Start());
  EXPECT_FALSE(bad.LastError().empty());
}

TEST_F(RecorderPty, ConnectAnswersAt57600WithRemoteStatusVersionAndDisplay) {
  StartUnit(Options());
  const auto status = Connect();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ":800000");
  EXPECT_EQ(host.ReadLine(kWait), "R14");
  LcdDecoder lcd;
  ReadDisplay(lcd);
  EXPECT_EQ(lcd.Row(0), "PLAY      PRG 01");
  EXPECT_EQ(lcd.Row(1), unit->Row(1));
  EXPECT_TRUE(unit->remote());
  const auto lines = unit->transcript().Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "> E (9600 bit/s)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "< :800000"), lines.end());
}

// A quick unit: the answer to "E" leaves at 57600 after the CR's wire time
// and the unit's turnaround, whether or not the host is there. A host still
// at 9600 gets what its UART makes of it: garbage, never the status text.
TEST_F(RecorderPty, AnswerToEnterDoesNotWaitForTheHost) {
  StartUnit(Options());
  OpenHost(B9600, 9600);
  const auto sent = std::chrono::steady_clock::now();
  host.Write("E\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("E", kWait));
  const std::string heard = host.ReadBytes(1, kWait);
  // Never earlier than "E\r" takes at 9600 bit/s (2.08 ms) plus 1 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 3ms);
  ASSERT_TRUE(unit->WaitForRemote(true, kWait));
  const std::string rest = host.ReadFor(kQuiet);
  EXPECT_FALSE(heard.empty()) << "a UART at 9600 makes something of bytes at 57600";
  EXPECT_EQ((heard + rest).find(":800000"), std::string::npos);
  EXPECT_EQ((heard + rest).find('\r'), std::string::npos) << "no line end either: the host sees no line";
  const auto lines = unit->transcript().Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "~ :800000 (9600 bit/s)"), lines.end());
  EXPECT_EQ(unit->transcript().SentCount(":"), 0u);
}

// A patient unit (kinder than firmware, for tests about other things) holds
// its answer to "E" for a host that switches late, and sends it whole.
TEST_F(RecorderPty, APatientUnitHoldsTheAnswerToEnterUntilTheHostSwitches) {
  RecorderOptions o = Options();
  o.waitForHost = true;
  StartUnit(std::move(o));
  OpenHost(B9600, 9600);
  host.Write("E\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("E", kWait));
  EXPECT_EQ(host.ReadFor(kQuiet), "") << "nothing leaves while the host is at 9600";
  ASSERT_TRUE(host.SetSpeed(B57600));
  EXPECT_EQ(host.ReadLine(kWait), ":800000");
  EXPECT_EQ(host.ReadLine(kWait), "R14");
  EXPECT_EQ(unit->transcript().SentCount(":800000"), 1u);
}

// A host that switches in place to 57600 right after "E" hears the answer,
// with every answer setting of the unit down to none at all.
TEST_F(RecorderPty, AnswerToEnterReachesAHostThatSwitchedInPlace) {
  for (const int answerAfterMs : {0, 1, 5}) {
    SCOPED_TRACE(answerAfterMs);
    RecorderOptions o = Options();
    o.answerAfterMs = answerAfterMs;
    StartUnit(std::move(o));
    EXPECT_EQ(Connect(), ":800000");
    EXPECT_EQ(host.ReadLine(kWait), "R14");
    host.Close();
    unit->Stop();
  }
}

// The unit's thread stalls while the host writes "E" at 9600 and switches
// its open line to 57600 in place, as a loaded machine may make it: the unit,
// which then reads 57600 only, must still take the "E" as sent at 9600.
TEST_F(RecorderPty, AnInPlaceSwitchDuringAStallStillCountsEnterAt9600) {
  UnitStall stall;
  ASSERT_NO_FATAL_FAILURE(StartStalled(stall, B9600, 9600));
  ASSERT_TRUE(host.Write("E\r"));
  ASSERT_TRUE(host.SetSpeed(B57600));
  stall.Release();
  std::optional<std::string> line;
  for (int i = 0; i < 3 && line != ":800000"; ++i) line = host.ReadLine(kWait);
  EXPECT_EQ(line, ":800000");
  EXPECT_TRUE(unit->remote());
}

// Answers garbled on purpose, as line noise leaves them: the next ones are
// whole again.
TEST_F(RecorderPty, GarbledAnswersAreTheOnesAskedFor) {
  StartUnit(Options());
  OpenHost(B9600, 9600);
  unit->GarbleAnswers(1);
  host.Write("?\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("?", kWait));
  host.Write("?\r");
  // The garbled answer has no line end of its own: it runs into the next one.
  const std::string line = host.ReadLine(kWait).value_or("");
  ASSERT_GT(line.size(), 7u) << Escape(line);
  EXPECT_EQ(line.substr(line.size() - 7), ":000000");
  EXPECT_EQ(line.substr(0, line.size() - 7).find(":000000"), std::string::npos);
  const auto lines = unit->transcript().Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "~ :000000 (57600 bit/s)"), lines.end());
  EXPECT_EQ(unit->transcript().SentCount(":000000"), 1u);
}

TEST_F(RecorderPty, BytesAtTheWrongRateAreIgnored) {
  struct Case {
    const char* name;
    bool remote;
    speed_t speed;
    unsigned rate;
  };
  for (const Case& c : {Case{"idle at 57600", false, B57600, 57600}, Case{"remote at 9600", true, B9600, 9600}}) {
    SCOPED_TRACE(c.name);
    StartUnit(Options());
    if (c.remote) {
      ASSERT_EQ(Connect(), ":800000");
    }
    host.Close();
    OpenHost(c.speed, c.rate);
    host.Write("?\r");
    EXPECT_EQ(host.ReadFor(kQuiet), "");
    EXPECT_EQ(unit->transcript().CommandCount("?"), 0u);
    EXPECT_EQ(unit->remote(), c.remote);
    // The same at any rate once the check is off.
    unit->SetCheckRate(false);
    host.Write("?\r");
    EXPECT_EQ(host.ReadLine(kWait), c.remote ? ":800000" : ":000000");
    host.Close();
    unit->Stop();
  }
}

TEST_F(RecorderPty, StatusPollAndLeavingRemoteMode) {
  StartUnit(Options());
  OpenHost(B9600, 9600);
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
  host.Close();
  ASSERT_EQ(Connect(), ":800000");
  ASSERT_TRUE(unit->transcript().WaitForSent("C0C", kWait));
  host.ReadFor(50ms);
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":800000");
  host.Write("Q\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
  EXPECT_FALSE(unit->remote());
  // Idle again: the unit listens at 9600 only.
  host.Write("?\r");
  EXPECT_EQ(host.ReadFor(kQuiet), "");
  host.Close();
  OpenHost(B9600, 9600);
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
  EXPECT_EQ(unit->transcript().CommandCount("?"), 3u);
}

TEST_F(RecorderPty, KeysDriveTheMenuThroughDisplayMessages) {
  StartUnit(Options());
  ASSERT_EQ(Connect(), ":800000");
  LcdDecoder lcd;
  ASSERT_EQ(host.ReadLine(kWait), "R14");
  ReadDisplay(lcd);
  struct Step {
    const char* key;
    const char* row0;
  };
  for (const Step& s :
       {Step{"K4", "REC       PRG 01"}, Step{"K4", "PROGRAM   PRG 01"}, Step{"K6", "PROGRAM   PRG 02"},
        Step{"K5", "PROGRAM   PRG 01"}, Step{"K4", "SETUP     VER1.4"}, Step{"K4", "PLAY      PRG 01"}}) {
    SCOPED_TRACE(s.key);
    const std::size_t before = unit->transcript().CommandCount(s.key);
    host.Write(std::string(s.key) + "\r");
    ASSERT_TRUE(unit->transcript().WaitForCommand(s.key, kWait, before + 1));
    // Each key answers with a few display lines; read until the screen settles.
    while (lcd.Row(0) != s.row0) {
      auto line = host.ReadLine(kWait);
      ASSERT_TRUE(line) << "screen: " << lcd.Row(0);
      lcd.Apply(*line);
    }
    EXPECT_EQ(lcd.Row(0), unit->Row(0));
  }
  host.Write("K1\r");  // play program 1: the running time appears
  std::optional<std::string> line;
  while ((line = host.ReadLine(kWait)) && line->rfind("S", 0) != 0) lcd.Apply(*line);
  ASSERT_TRUE(line);
  lcd.Apply(*line);
  EXPECT_EQ(lcd.Row(1), "PLAY    00:00:00");
}

TEST_F(RecorderPty, ProgramAndSequenceEntries) {
  StartUnit(Options());
  ASSERT_EQ(Connect(), ":800000");
  ASSERT_TRUE(unit->transcript().WaitForSent("C0C", kWait));
  host.ReadFor(50ms);
  RecorderModel reference;  // the same fixed set of programs
  for (int n = 1; n <= kProgramCount; ++n) {
    host.Write("L" + std::to_string(n) + "\r");
    const auto line = host.ReadLine(kWait);
    ASSERT_TRUE(line) << n;
    EXPECT_EQ(*line, reference.ProgramEntry(n));
    EXPECT_TRUE(line->size() == 22 || *line == (n < 10 ? "R0" : "R") + std::to_string(n) + ":NO DATA") << *line;
  }
  host.Write("L7\r");
  EXPECT_EQ(host.ReadLine(kWait), "R07:05:0000000:0000960");
  host.Write("LS2\r");
  EXPECT_EQ(host.ReadLine(kWait), "RS2:00:01:02:03");
  host.Write("LS3\r");
  EXPECT_EQ(host.ReadLine(kWait), "RS3:NO DATA");
  host.Write("L65\rLS5\r");  // not understood: nothing
  EXPECT_EQ(host.ReadFor(kQuiet), "");
}

TEST_F(RecorderPty, DmxReceptionShowsInStatusBit0) {
  StartUnit(Options());
  OpenHost(B9600, 9600);
  unit->SetDmx(DmxMode::On);
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000100");
  unit->SetDmx(DmxMode::Off);
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
}

TEST_F(RecorderPty, DmxToggles) {
  RecorderOptions o = Options();
  o.dmx = DmxMode::Toggle;
  o.dmxPeriodMs = 20;
  StartUnit(o);
  OpenHost(B9600, 9600);
  bool seen[2] = {false, false};
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!(seen[0] && seen[1]) && std::chrono::steady_clock::now() < deadline) {
    host.Write("?\r");
    const auto line = host.ReadLine(kWait);
    ASSERT_TRUE(line);
    if (*line == ":000000") seen[0] = true;
    if (*line == ":000100") seen[1] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(RecorderPty, TestsCanInjectArbitraryLines) {
  StartUnit(Options());
  OpenHost(B9600, 9600);
  unit->SendLine("A05hello");
  EXPECT_EQ(host.ReadLine(kWait), "A05hello");
  unit->SendRaw(std::string(":000000\r", 8));
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
}

TEST_F(RecorderPty, HostClosingAndReopeningDoesNotDisturbTheUnit) {
  StartUnit(Options());
  for (int i = 0; i < 5; ++i) {
    OpenHost(B9600, 9600);
    host.Write("?\r");
    EXPECT_EQ(host.ReadLine(kWait), ":000000");
    host.Close();
  }
  ASSERT_EQ(Connect(), ":800000");
  for (int i = 0; i < 3; ++i) {
    host.Close();
    OpenHost(B57600, 57600);
    host.Write("?\r");
    EXPECT_EQ(host.ReadLine(kWait), ":800000");
  }
  EXPECT_EQ(ReadLink(Link()), unit->PtyPath());
}

// Each misbehaviour as the host sees the status reply to "?" at 9600.
TEST_F(RecorderPty, MisbehavioursShapeTheReply) {
  struct Case {
    const char* name;
    Misbehaviour m;
    std::string expected;  // exact bytes the host receives
  };
  Misbehaviour lf, before, question, zero, overlong;
  lf.lineFeedAfterCr = true;
  before.displayBeforeStatus = true;
  question.questionBeforeReply = true;
  zero.zeroBytesInLines = true;
  overlong.overlongLineBytes = 300;
  std::string junk;
  for (int i = 0; i < 300; ++i) junk += static_cast<char>('0' + i % 43);
  const std::vector<Case> cases = {
      {"line feed after CR", lf, ":000000\r\n"},
      {"display before status", before, "A00PLAY      PRG 01\r:000000\r"},
      {"question before reply", question, "?:000000\r"},
      {"zero byte inside", zero,
       std::string(":\0"
                   "000000\r",
                   9)},
      {"over-long line", overlong, junk + ":000000\r"},
  };
  StartUnit(Options());
  OpenHost(B9600, 9600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit->SetMisbehaviour(c.m);  // changed at run time
    host.Write("?\r");
    EXPECT_EQ(host.ReadBytes(c.expected.size(), kWait), c.expected);
    EXPECT_EQ(host.ReadFor(20ms), "");
  }
  // Set at construction as well.
  host.Close();
  unit->Stop();
  StartUnit(Options(question));
  OpenHost(B9600, 9600);
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), "?:000000");
}

TEST_F(RecorderPty, SilentUnitHearsButAnswersNothing) {
  Misbehaviour silent;
  silent.silent = true;
  StartUnit(Options(silent));
  OpenHost(B9600, 9600);
  host.Write("E\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("E", kWait));
  EXPECT_FALSE(unit->remote());
  host.Write("?\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("?", kWait));
  EXPECT_EQ(host.ReadFor(kQuiet), "");
  unit->SetMisbehaviour({});
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
}

TEST_F(RecorderPty, LateAnswerComesAfterTheDelay) {
  Misbehaviour late;
  late.answerDelayMs = 200;
  StartUnit(Options(late));
  OpenHost(B9600, 9600);
  const auto sent = std::chrono::steady_clock::now();
  host.Write("?\r");
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 200ms);  // never earlier than asked
}

TEST_F(RecorderPty, MuteAfterRemoteAnswersEnterThenNothing) {
  Misbehaviour mute;
  mute.muteAfterRemote = true;
  StartUnit(Options(mute));
  ASSERT_EQ(Connect(), ":800000");
  ASSERT_TRUE(unit->transcript().WaitForSent("C0C", kWait));
  host.ReadFor(50ms);
  host.Write("?\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("?", kWait));
  host.Write("K4\r");
  ASSERT_TRUE(unit->transcript().WaitForCommand("K4", kWait));
  EXPECT_EQ(host.ReadFor(kQuiet), "");
  EXPECT_TRUE(unit->remote());
}

TEST_F(RecorderPty, GarbageArrivesWithoutAnyCommand) {
  for (int rate : {2000, kFullLineRate}) {
    SCOPED_TRACE(rate);
    Misbehaviour g;
    g.garbageBytesPerSecond = rate;
    StartUnit(Options(g));
    OpenHost(B9600, 9600);
    const std::string bytes = host.ReadBytes(64, kWait);
    EXPECT_GE(bytes.size(), 64u);
    EXPECT_GT(unit->garbageBytesSent(), 0u);
    EXPECT_EQ(unit->transcript().SentCount(""), 0u);  // no line was sent
    // Switched off at run time, the line goes quiet and answers again.
    unit->SetMisbehaviour({});
    host.ReadFor(50ms);
    host.Write("?\r");
    EXPECT_EQ(host.ReadLine(kWait), ":000000");
    host.Close();
    unit->Stop();
  }
}

TEST_F(RecorderPty, HangUpRemovesTheLinkAndComesBackOnANewPty) {
  StartUnit(Options());
  ASSERT_EQ(Connect(), ":800000");
  const unsigned first = unit->publishCount();
  unit->HangUp();
  ASSERT_TRUE(unit->WaitForHungUp(kWait));
  EXPECT_FALSE(Exists(Link()));
  EXPECT_TRUE(host.WaitForHangUp(kWait));
  EXPECT_FALSE(unit->remote());
  host.Close();
  unit->HangUp(0);  // come back now
  ASSERT_TRUE(unit->WaitForPublished(first + 1, kWait));
  EXPECT_EQ(ReadLink(Link()), unit->PtyPath());
  EXPECT_EQ(Connect(), ":800000");  // a fresh unit on the new pty
}

TEST_F(RecorderPty, HangUpScheduledAtConstructionRepeatsWithReconnect) {
  Misbehaviour flaky;
  flaky.hangUpAfterMs = 30;
  flaky.reconnectAfterMs = 10;
  StartUnit(Options(flaky));
  ASSERT_TRUE(unit->WaitForHungUp(kWait));
  EXPECT_FALSE(Exists(Link()));
  ASSERT_TRUE(unit->WaitForPublished(2, kWait));
  ASSERT_TRUE(unit->WaitForHungUp(kWait));
  EXPECT_TRUE(unit->WaitForPublished(3, kWait));
}

TEST_F(RecorderPty, OverlongAndGarbledHostLinesAreDropped) {
  StartUnit(Options());
  OpenHost(B9600, 9600);
  host.Write(std::string(5000, 'K') + "\r");
  host.Write(std::string("\0?\n\r", 4));  // zero byte and line feed are no part of a command
  EXPECT_EQ(host.ReadLine(kWait), ":000000");
  EXPECT_EQ(unit->transcript().CommandCount("?"), 1u);
}

TEST_F(RecorderPty, SeveralUnitsSideBySide) {
  StartUnit(Options());
  RecorderOptions o = Options();
  o.port = kPort + 1;
  Recorder second(o);
  ASSERT_TRUE(second.Start()) << second.LastError();
  HostPort other;
  ASSERT_TRUE(other.Open(second.LinkPath(), B9600));
  ASSERT_TRUE(second.WaitForHostRate(9600, kWait));
  ASSERT_EQ(Connect(), ":800000");
  other.Write("?\r");
  EXPECT_EQ(other.ReadLine(kWait), ":000000");  // the second unit is still idle
  EXPECT_EQ(second.transcript().CommandCount("E"), 0u);
}

}  // namespace
}  // namespace kolven::sim
