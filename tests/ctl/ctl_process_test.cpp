// The real KolvenCtl program against the emulated recorder on pseudo-terminals:
// every command and every exit status, signals in the middle of a command, a
// port held by the front panel window, and watch through a terminal.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "ctl_child.h"
#include "recorder.h"
#include "serial.h"
#include "support/poll_until.h"
#include "support/recorder_unit.h"
#include "vt_screen.h"

namespace kolven::ctl::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using sim::Recorder;
using sim::RecorderOptions;

constexpr int kLcdTop = 4;  // the display's first row on the watch screen

// The newline that ends the text adds no entry, but a blank line inside it does: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives each test its own directory of port entries, recorders started on those ports, and an
// environment that points the child programs at the same directory.
class CtlProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char dir[] = "/tmp/kolven-ctl-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ports_ = dir_ + "/ports";
    fs::create_directories(ports_);
    fs::create_directories(dir_ + "/no-sysfs");  // no serial devices of this machine join the map
    // Set in this process as well as in env_, because the tests open ports themselves with ComOpen
    // to hold them or to see whether they are free.
    setenv("KOLVEN_PORTS_DIR", ports_.c_str(), 1);
    setenv("KOLVEN_SYSFS_TTY", (dir_ + "/no-sysfs").c_str(), 1);
    env_ = ChildEnvironment({"KOLVEN_PORTS_DIR=" + ports_, "KOLVEN_SYSFS_TTY=" + dir_ + "/no-sysfs"});
  }
  void TearDown() override {
    // A test may end with a port still open, by design or at a failed ASSERT, and the next test in
    // this process uses the same port numbers. The recorders go before the directory they were
    // started in.
    for (unsigned p = 1; p <= kComPortCount; ++p) ComClose(p);
    recorders_.clear();
    fs::remove_all(dir_);
  }

  // The recorder belongs to recorders_, so the reference holds until that is cleared; starting
  // further recorders does not move it. `tweak` runs after the DMX default and can override it.
  Recorder& StartRecorder(unsigned port, const std::function<void(RecorderOptions&)>& tweak = {}) {
    recorders_.push_back(kolven::test::StartRecorder(port, ports_, [&](RecorderOptions& options) {
      options.dmx = sim::DmxMode::On;
      if (tweak) tweak(options);
    }));
    return *recorders_.back();
  }

  // A child that outlives the timeout is killed and comes back with status -1, which none of the
  // expected statuses equals.
  ChildResult Ctl(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 30s) {
    return RunCtl(args, env_, timeout);
  }

  // The recorder was released as the window releases it: "Q" sent and the
  // recorder out of remote mode; the port is free for the next program.
  static void ExpectReleased(Recorder& unit, unsigned port) {
    // Both waits have a limit of their own, because the recorder may handle the last bytes after
    // the program has exited. Opening the port here then proves that no lock was left behind, and
    // closing it leaves it free for the next step.
    EXPECT_TRUE(unit.transcript().WaitForCommand("Q", 5s));
    EXPECT_TRUE(unit.WaitForRemote(false, 5s));
    EXPECT_TRUE(ComOpen(port, kRateIdle, 0)) << ComLastError();
    ComClose(port);
  }

  // Counts whole commands only; entries of another kind, such as ignored input, are left out. Zero
  // is how the tests show that a refused program sent the recorder no command.
  static std::size_t Commands(const Recorder& unit) {
    std::size_t n = 0;
    for (const auto& e : unit.transcript().Entries())
      if (e.kind == sim::TranscriptEntry::Kind::Command) ++n;
    return n;
  }

  // Root of the test's temporary tree; everything below it goes in TearDown.
  std::string dir_;
  std::string ports_;
  // Environment for KolvenCtl; tests that start another program build their own.
  std::vector<std::string> env_;
  std::vector<std::unique_ptr<Recorder>> recorders_;
};

// ------------------------------------------------------------------ version

TEST_F(CtlProcess, VersionPrintsWhatTheRecorderReportsAsTheAboutBoxDoes) {
  struct Case {
    int firmware;
    const char* printed;
  };
  // Firmware 0 reports "R00", which is no version: "_._" after a second.
  for (const Case& c : {Case{14, "1.40\n"}, Case{7, "0.70\n"}, Case{0, "_._\n"}}) {
    Recorder& unit = StartRecorder(1, [&](RecorderOptions& o) { o.firmware = c.firmware; });
    const ChildResult r = Ctl({"--port", "1", "version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.printed);
    EXPECT_EQ(r.err, "");
    // One request even for firmware 0, where no usable version comes back: the program waits but
    // does not ask again.
    EXPECT_EQ(unit.transcript().CommandCount("E"), 1u);
    ExpectReleased(unit, 1);
    // Ends this recorder so that the next case can start one on port 1.
    recorders_.clear();
  }
}

// --------------------------------------------------------------------- list

TEST_F(CtlProcess, ListPrintsTheProgramListWindowsLines) {
  Recorder& unit = StartRecorder(3);
  const ChildResult r = Ctl({"--port", "3", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 69u) << r.out;  // 64 programs, a blank line, 4 sequences
  for (int n = 1; n <= 64; ++n) {
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d: ", n);
    // rfind with position 0 can match only at the start, so this asks whether the line begins with
    // the prefix. Program n stands at index n - 1.
    EXPECT_EQ(lines[static_cast<std::size_t>(n - 1)].rfind(prefix, 0), 0u) << lines[static_cast<std::size_t>(n - 1)];
  }
  EXPECT_EQ(lines[0], "01:  1: 00:01:15 ");
  EXPECT_EQ(lines[3], "04: __");
  EXPECT_EQ(lines[6], "07:  5: 00:01:00 ");
  EXPECT_EQ(lines[7], "08: LP: 00:06:30 ");
  EXPECT_EQ(lines[63], "64:  1: 72:07:59 ");
  EXPECT_EQ(lines[64], "");
  // The blank line is at index 64, so sequence n stands at 64 + n.
  EXPECT_EQ(lines[65], "S1:  3: 00-10-00");
  EXPECT_EQ(lines[66], "S2: LP: 01-02-03");
  EXPECT_EQ(lines[67], "S3: __");
  EXPECT_EQ(lines[68], "S4: 12: 00-00-30");
  // Exactly one request per entry: nothing is skipped and nothing is asked twice.
  for (int n = 1; n <= 64; ++n) EXPECT_EQ(unit.transcript().CommandCount("L" + std::to_string(n)), 1u) << n;
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(unit.transcript().CommandCount("LS" + std::to_string(n)), 1u) << n;
  ExpectReleased(unit, 3);
}

TEST_F(CtlProcess, ListAsCsvAndJsonGivesOneRecordPerEntry) {
  Recorder& unit = StartRecorder(1);
  const ChildResult csv = Ctl({"--port", "1", "list", "--format", "csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = Lines(csv.out);
  ASSERT_EQ(rows.size(), 69u);  // header and 68 entries
  // The header takes row 0, so here program n is row n and sequence n is row 64 + n: S4 is row 68.
  EXPECT_EQ(rows[0], "kind,number,recorded,plays,length,text");
  // An entry that is not recorded leaves plays and length empty, while an endless one, "LP" in the
  // text, has plays 0. A reader of the CSV can so tell the two apart.
  EXPECT_EQ(rows[4], "program,4,no,,,\"04: __\"");
  EXPECT_EQ(rows[7], "program,7,yes,5,\"00:01:00\",\"07:  5: 00:01:00 \"");
  EXPECT_EQ(rows[8], "program,8,yes,0,\"00:06:30\",\"08: LP: 00:06:30 \"");
  EXPECT_EQ(rows[66], "sequence,2,yes,0,\"01-02-03\",\"S2: LP: 01-02-03\"");
  EXPECT_EQ(rows[68], "sequence,4,yes,12,\"00-00-30\",\"S4: 12: 00-00-30\"");

  // The joined spelling of the option; the CSV call above uses two separate arguments.
  const ChildResult json = Ctl({"--port", "1", "list", "--format=json"});
  ASSERT_EQ(json.status, 0) << json.err;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
  const QJsonArray entries = doc.array();
  ASSERT_EQ(entries.size(), 68);
  // The array has no header and no blank entry, so program n is at n - 1 and sequence n at 63 + n,
  // which puts S3 at 66.
  const QJsonObject seven = entries[6].toObject();
  EXPECT_EQ(seven["kind"].toString(), "program");
  EXPECT_EQ(seven["number"].toInt(), 7);
  EXPECT_TRUE(seven["recorded"].toBool());
  EXPECT_EQ(seven["plays"].toInt(), 5);
  EXPECT_EQ(seven["length"].toString(), "00:01:00");
  const QJsonObject four = entries[3].toObject();
  EXPECT_FALSE(four["recorded"].toBool());
  // Null, not 0, because 0 stands for endless play.
  EXPECT_TRUE(four["plays"].isNull());
  const QJsonObject s3 = entries[66].toObject();
  EXPECT_EQ(s3["kind"].toString(), "sequence");
  EXPECT_EQ(s3["number"].toInt(), 3);
  EXPECT_EQ(s3["text"].toString(), "S3: __");
  ExpectReleased(unit, 1);
}

// Every reply comes a little after the window's 200 ms wait: each is read
// with the next request, and the last one through the ticks that follow.
TEST_F(CtlProcess, ARecorderSlowerThanTheListWaitStillGivesTheWholeList) {
  Recorder& unit = StartRecorder(1, [](RecorderOptions& o) { o.misbehaviour.answerDelayMs = 300; });
  // 68 requests with 200 ms each already take about 13.6 s, so the usual 30 s would leave little
  // room on a busy machine.
  const ChildResult r = Ctl({"--port", "1", "list"}, 60s);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 69u) << r.out;
  EXPECT_EQ(lines[0], "01:  1: 00:01:15 ");
  EXPECT_EQ(lines[63], "64:  1: 72:07:59 ");
  EXPECT_EQ(lines[68], "S4: 12: 00-00-30");
  ExpectReleased(unit, 1);
}

TEST_F(CtlProcess, CtrlCDuringListSendsQAndFreesThePort) {
  // Slow answers keep the listing going long enough to interrupt it.
  Recorder& unit = StartRecorder(2, [](RecorderOptions& o) { o.misbehaviour.answerDelayMs = 40; });
  CtlChild child;
  ASSERT_TRUE(child.Start(KOLVEN_CTL_EXE, {"--port", "2", "list"}, env_));
  // Seeing the third request proves that the listing is under way; with 40 ms per answer, most of
  // the 68 are still to come when the signal arrives.
  ASSERT_TRUE(unit.transcript().WaitForCommand("L3", 20s));
  child.Signal(SIGINT);
  const ChildResult r = child.Finish();
  // 130 as an exit status means that the program caught the signal and left by itself. Had SIGINT
  // killed it, Finish would report -1.
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_EQ(r.out, "");  // an interrupted list prints nothing
  ExpectReleased(unit, 2);
  EXPECT_EQ(unit.transcript().CommandCount("L64"), 0u);  // the listing stopped
}

TEST_F(CtlProcess, SignalInTheMiddleOfTheHandshakeStillSendsQAtTheSessionRate) {
  // The recorder is slow to answer "E": the signal comes while the handshake waits.
  Recorder& unit = StartRecorder(1, [](RecorderOptions& o) { o.misbehaviour.answerDelayMs = 1500; });
  CtlChild child;
  ASSERT_TRUE(child.Start(KOLVEN_CTL_EXE, {"--port", "1", "version"}, env_));
  ASSERT_TRUE(unit.transcript().WaitForCommand("E", 10s));
  // The recorder is in remote mode by now but holds its answer back for 1.5 s, so the signal falls
  // between the request and the reply.
  ASSERT_TRUE(unit.WaitForRemote(true, 5s));
  child.Signal(SIGTERM);
  const ChildResult r = child.Finish();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  ExpectReleased(unit, 1);
  // ExpectReleased checks only that "Q" came, so its rate is looked up in the transcript.
  bool qAtSessionRate = false;
  for (const auto& e : unit.transcript().Entries())
    if (e.kind == sim::TranscriptEntry::Kind::Command && e.text == "Q" && e.rate == sim::kSessionRate)
      qAtSessionRate = true;
  EXPECT_TRUE(qAtSessionRate);
}

// ---------------------------------------------------------------------- key

TEST_F(CtlProcess, KeyPressesEachKeyAndPrintsTheDisplayAfterTheLast) {
  struct Case {
    std::vector<std::string> keys;
    const char* display;
  };
  // Each case begins with a fresh recorder at program 01, and the displays are counted from there:
  // two steps right give 03, one step left wraps round to 64. Program 04 has no data here, just as
  // the list shows it as "04: __". Key names are taken in any mix of capitals. Both rows are 16
  // characters wide, padding included.
  const std::vector<Case> cases = {
      {{"menu"}, "REC       PRG 01\nSTOP    00:00:00\n"},
      {{"right", "right"}, "PLAY      PRG 03\nSTOP    00:00:00\n"},
      {{"left"}, "PLAY      PRG 64\nSTOP    00:00:00\n"},
      {{"menu", "menu", "right", "right", "right"}, "PROGRAM   PRG 04\nNO DATA         \n"},
      {{"MENU", "Menu", "menu"}, "SETUP     VER1.4\nCOUNT RATE 40/s \n"},
      {{"play"}, "PLAY      PRG 01\nPLAY    00:00:00\n"},
  };
  for (const Case& c : cases) {
    Recorder& unit = StartRecorder(4);
    std::vector<std::string> args{"--port", "4", "key"};
    // All the keys go into one call, so the output must hold only the display after the last key,
    // not one for each.
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    const ChildResult r = Ctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.display) << c.keys.size() << " keys from " << c.keys.front();
    ExpectReleased(unit, 4);
    recorders_.clear();
  }
}

// ------------------------------------------------------------ exit status 2

TEST_F(CtlProcess, WrongCommandLinesGiveStatusTwoAndOneLineOfHelpAndTouchNoPort) {
  // Nothing should talk to this recorder; it is there so that a command sent by mistake would show
  // in its transcript.
  Recorder& unit = StartRecorder(1);
  // The cases cover a missing command, a key that is unknown or not given, an unknown option, port
  // numbers out of range or not numeric, an unknown format and an unknown command.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--port", "1", "key", "jump"},
      {"--port", "1", "key"},
      {"--port", "1", "list", "--colour"},
      {"--port", "0", "list"},
      {"--port", "17", "version"},
      {"--port", "one", "version"},
      {"--port", "1", "list", "--format", "xml"},
      {"--port", "1", "fly"},
  };
  for (const auto& args : bad) {
    const ChildResult r = Ctl(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    // The first line gives the reason after the program's name, the second points to --help.
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0].rfind("KolvenCtl: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("--help"), std::string::npos);
  }
  // watch without a terminal
  const ChildResult r = Ctl({"--port", "1", "watch"});
  // RunCtl gives the child /dev/null as input and pipes as output, so no standard stream is a
  // terminal.
  EXPECT_EQ(r.status, 2);
  // Checked after the whole series, so it covers each of the bad calls and watch as well.
  EXPECT_EQ(Commands(unit), 0u);

  const ChildResult help = Ctl({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word :
       {"ports", "version", "list", "key", "watch", "--format", "csv", "json", "menu", "Exit status"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// ------------------------------------------------------------ exit status 3

TEST_F(CtlProcess, PortsThatCannotBeOpenedGiveStatusThreeAndTheReason) {
  // The link's target does not exist, while COM5 has no entry at all. Both count as not found, but
  // for COM6 the message can also name the device and the system's reason.
  fs::create_symlink("/dev/pts/kolven-none", ports_ + "/COM6");
  ChildResult r = Ctl({"--port", "5", "version"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("COM5 is not found"), std::string::npos) << r.err;
  r = Ctl({"--port", "6", "list"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("COM6 is not found (/dev/pts/kolven-none: No such file or directory)"), std::string::npos)
      << r.err;

  // Held by another program (here this test): refused, and the holder's link still works.
  Recorder& unit = StartRecorder(2);
  // Opened in this process, which makes the test itself the other program that KolvenCtl runs
  // into.
  ASSERT_TRUE(ComOpen(2, kRateIdle, 0));
  r = Ctl({"--port", "2", "key", "menu"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("COM2 is in use by another program"), std::string::npos) << r.err;
  EXPECT_EQ(Commands(unit), 0u);
  ASSERT_NE(ComWrite(2, "E\r"), 0);
  EXPECT_TRUE(unit.transcript().WaitForCommand("E", 5s));
}

// The front panel window holds its port from start; KolvenCtl is refused and
// leaves the window's link as it was.
TEST_F(CtlProcess, APortHeldByTheWindowGivesStatusThreeWithoutDisturbingIt) {
  Recorder& unit = StartRecorder(1);
  const std::string settings = dir_ + "/settings";
  fs::create_directories(settings);
  // The window reads its port from this file, so it has to exist before the window starts.
  std::ofstream(settings + "/KolvenUtl.INI") << "[Option]\r\nSerPort=1\r\n";
  CtlChild window;
  ASSERT_TRUE(window.Start(KOLVEN_UTL_EXE, {},
                           ChildEnvironment({"KOLVEN_PORTS_DIR=" + ports_, "KOLVEN_SYSFS_TTY=" + dir_ + "/no-sysfs",
                                             "KOLVEN_SETTINGS_DIR=" + settings, "QT_QPA_PLATFORM=offscreen"})));
  const std::string pty = unit.PtyPath();
  // Looks for the recorder's pty among the window's open descriptors under /proc. A descriptor can
  // vanish between the listing and the reading of its link; the error code then leaves an empty
  // path that matches nothing, instead of an exception.
  auto windowHoldsPort = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(window.pid()) + "/fd", ec)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError).string() == pty) return true;
    }
    return false;
  };
  // The window's descriptor shows before its open has set the line up: wait
  // for the idle rate too, so that what follows sees the line as the window left it.
  ASSERT_TRUE(kolven::test::PollUntil([&] { return windowHoldsPort() && unit.hostRate() == sim::kIdleRate; }, 20s));

  const ChildResult list = Ctl({"--port", "1", "list"});
  EXPECT_EQ(list.status, 3);
  EXPECT_NE(list.err.find("COM1 is in use by another program"), std::string::npos) << list.err;
  CtlChild watch;
  ASSERT_TRUE(watch.StartOnTerminal(KOLVEN_CTL_EXE, {"--port", "1", "watch"}, env_));
  // On a terminal the message does not reach result.err: Finish adds it to the terminal output,
  // where the next check looks for it.
  EXPECT_EQ(watch.Finish().status, 3);
  EXPECT_NE(watch.TerminalOutput(0ms).find("COM1 is in use by another program"), std::string::npos);
  const ChildResult ports = Ctl({"ports"});
  EXPECT_NE(ports.out.find("COM1  " + pty + "  Pseudo-terminal  COM1 is in use by another program"), std::string::npos)
      << ports.out;

  // After the three refused or harmless calls, the window must still have its descriptor, its line
  // rate and its lock, and the recorder must have heard no command.
  EXPECT_TRUE(windowHoldsPort());
  EXPECT_EQ(Commands(unit), 0u);
  EXPECT_EQ(unit.hostRate(), sim::kIdleRate);
  EXPECT_FALSE(ComOpen(1, kRateIdle, 0));  // the window's lock is still in place
  // Tells a held port from a missing one, which ComOpen's false alone does not.
  EXPECT_EQ(ComLastFailure(), ComFailure::Busy);
  window.Signal(SIGKILL);
}

// -------------------------------------------------------------------- ports

TEST_F(CtlProcess, PortsListsEachPortItsDeviceAndWhetherItCanBeOpened) {
  Recorder& free = StartRecorder(1);
  Recorder& held = StartRecorder(12);
  fs::create_symlink("/dev/pts/kolven-gone", ports_ + "/COM3");
  ASSERT_TRUE(ComOpen(12, kRateIdle, 0));

  const ChildResult r = Ctl({"ports"});
  // The listing itself succeeds, even with two of the three ports unusable.
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "COM1  " + free.PtyPath() + "  Pseudo-terminal  free");
  // Only the start is compared; the system's own error text follows the colon. The order is by
  // number, since sorting by text would put COM12 ahead of COM3.
  EXPECT_EQ(lines[1].rfind("COM3  /dev/pts/kolven-gone  -  COM3 is not found (/dev/pts/kolven-gone: ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("COM12  " + held.PtyPath() + "  Pseudo-terminal  COM12 is in use by another program (", 0),
            0u)
      << lines[2];
  // Looking does not disturb: no command reached either recorder, the free
  // port is free again and the held one still works for its holder.
  EXPECT_EQ(Commands(free), 0u);
  EXPECT_TRUE(ComOpen(1, kRateIdle, 0));
  ASSERT_NE(ComWrite(12, "E\r"), 0);
  EXPECT_TRUE(held.transcript().WaitForCommand("E", 5s)) << ::testing::PrintToString(held.transcript().Lines());
}

// ------------------------------------------------------------ exit status 4

TEST_F(CtlProcess, ARecorderThatDoesNotAnswerGivesStatusFour) {
  Recorder& silent = StartRecorder(1, [](RecorderOptions& o) { o.misbehaviour.silent = true; });
  ChildResult r = Ctl({"--port", "1", "version"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("COM1: the recorder does not answer"), std::string::npos) << r.err;
  // The connect is tried once, not repeated, before the program gives up.
  EXPECT_EQ(silent.transcript().CommandCount("E"), 1u);
  // A failed command has to free the port too.
  EXPECT_TRUE(ComOpen(1, kRateIdle, 0));
  ComClose(1);

  // Answers the connect, then falls silent: the watchdog ends the command.
  // A slow unit: what is tried here is the silence after the connect, which
  // must not hang on whether a busy machine let the host switch in time.
  Recorder& mute = StartRecorder(2, [](RecorderOptions& o) {
    o.misbehaviour.muteAfterRemote = true;
    o.answerAfterMs = 100;
  });
  r = Ctl({"--port", "2", "key", "menu", "menu"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("COM2: the recorder does not answer"), std::string::npos) << r.err;
  EXPECT_EQ(mute.transcript().CommandCount("K4"), 1u);  // the second key waits for an answer that never comes
  EXPECT_TRUE(ComOpen(2, kRateIdle, 0));
}

// -------------------------------------------------------------------- watch

class CtlWatch : public CtlProcess {
 protected:
  // Replays the terminal's output until `done` holds for the screen.
  bool WaitForScreen(CtlChild& child, const std::function<bool(const VtScreen&)>& done,
                     std::chrono::milliseconds timeout = 10s) {
    // No sleep is needed: each TerminalOutput call waits up to 20 ms for new bytes. It returns the
    // output since the start, so an escape sequence cut in two by one read is whole in the next
    // replay.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      screen_.Replay(child.TerminalOutput());
      if (done(screen_)) return true;
    }
    return false;
  }
  // The watch screen draws each display row between bars after two spaces; both rows must match in
  // the same replay, so a half-drawn update does not count.
  bool WaitForLcd(CtlChild& child, const std::string& row1, const std::string& row2) {
    return WaitForScreen(child, [&](const VtScreen& s) {
      return s.Row(kLcdTop) == "  |" + row1 + "|" && s.Row(kLcdTop + 1) == "  |" + row2 + "|";
    });
  }
  // The settings are read through the master side, which the test still holds after the child has
  // gone. Line input and echo are both on in a terminal fit for a shell.
  static bool TerminalIsCooked(const CtlChild& child) {
    termios t{};
    return tcgetattr(child.terminal(), &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  // Kept in the fixture so that a failed wait can print the last screen it saw.
  VtScreen screen_;
};

TEST_F(CtlWatch, KeysGoInAndTheDisplayAndCursorComeOut) {
  Recorder& unit = StartRecorder(1);
  CtlChild child;
  ASSERT_TRUE(child.StartOnTerminal(KOLVEN_CTL_EXE, {"--port", "1", "watch"}, env_));
  // Waiting for the first display makes sure that the program is connected before a key is typed.
  ASSERT_TRUE(WaitForLcd(child, "PLAY      PRG 01", "STOP    00:00:00")) << screen_.Text();
  EXPECT_TRUE(screen_.alternate());
  EXPECT_NE(screen_.Row(1).find("COM1  remote"), std::string::npos) << screen_.Text();
  EXPECT_NE(screen_.Row(kLcdTop + 2).find("DMX"), std::string::npos);
  EXPECT_NE(screen_.Row(kLcdTop + 2).find("receiving"), std::string::npos);
  EXPECT_FALSE(screen_.cursorVisible());

  child.Type("m");
  ASSERT_TRUE(WaitForLcd(child, "REC       PRG 01", "STOP    00:00:00")) << screen_.Text();
  // ESC [ C is what a terminal sends for the right arrow.
  child.Type("\x1b[C");
  ASSERT_TRUE(WaitForLcd(child, "REC       PRG 02", "STOP    00:00:00")) << screen_.Text();
  child.Type("m");
  ASSERT_TRUE(WaitForLcd(child, "PROGRAM   PRG 02", "CNT 02  00:02:00")) << screen_.Text();
  // Enter edits the play count: the recorder's cursor sits on its digits.
  child.Type("\r");
  // Waits for the cursor, not for text: it was hidden until now, and its appearance is the sign
  // that editing has begun.
  ASSERT_TRUE(WaitForScreen(child, [](const VtScreen& s) { return s.cursorVisible(); })) << screen_.Text();
  EXPECT_EQ(screen_.cursorRow(), kLcdTop + 1);
  EXPECT_EQ(screen_.cursorColumn(), 4 + 4);
  child.Type("\x1b[C");
  ASSERT_TRUE(WaitForLcd(child, "PROGRAM   PRG 02", "CNT 03  00:02:00")) << screen_.Text();

  child.Type("q");
  const ChildResult r = child.Finish();
  EXPECT_EQ(r.status, 0);
  // Finish has already read the last bytes, so no wait is needed. They must leave the alternate
  // screen and show the cursor again.
  screen_.Replay(child.TerminalOutput(0ms));
  EXPECT_FALSE(screen_.alternate());
  EXPECT_TRUE(screen_.cursorVisible());
  EXPECT_TRUE(TerminalIsCooked(child));
  // The counts match the typing: "m" twice gives K4 twice, the right arrow twice gives K6 twice,
  // and Enter once gives K7. "q" ends the program and adds none of these.
  EXPECT_EQ(unit.transcript().CommandCount("K4"), 2u);
  EXPECT_EQ(unit.transcript().CommandCount("K6"), 2u);
  EXPECT_EQ(unit.transcript().CommandCount("K7"), 1u);
  ExpectReleased(unit, 1);
}

TEST_F(CtlWatch, CtrlCAndSignalsEndItRestoringTheTerminal) {
  struct Case {
    std::function<void(CtlChild&)> end;
    int status;
  };
  // Ctrl-C typed into watch is an ordinary way to quit and gives 0, while a signal sent to the
  // process gives 128 plus its number: 143 for SIGTERM, 129 for SIGHUP.
  const std::vector<Case> cases = {
      {[](CtlChild& c) { c.Type("\x03"); }, 0},  // Ctrl-C typed on the terminal
      {[](CtlChild& c) { c.Signal(SIGTERM); }, 128 + SIGTERM},
      {[](CtlChild& c) { c.Signal(SIGHUP); }, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    Recorder& unit = StartRecorder(1);
    CtlChild child;
    ASSERT_TRUE(child.StartOnTerminal(KOLVEN_CTL_EXE, {"--port", "1", "watch"}, env_));
    ASSERT_TRUE(WaitForLcd(child, "PLAY      PRG 01", "STOP    00:00:00")) << screen_.Text();
    c.end(child);
    const ChildResult r = child.Finish();
    EXPECT_EQ(r.status, c.status);
    screen_.Replay(child.TerminalOutput(0ms));
    EXPECT_FALSE(screen_.alternate());
    EXPECT_TRUE(TerminalIsCooked(child));
    ExpectReleased(unit, 1);
    // The next case needs port 1 for its own recorder.
    recorders_.clear();
  }
}

TEST_F(CtlWatch, ARecorderFallingSilentEndsItWithStatusFour) {
  // The recorder accepts the connect and then says nothing more. No key is typed, so watch has to
  // notice the silence by itself.
  StartRecorder(1, [](RecorderOptions& o) { o.misbehaviour.muteAfterRemote = true; });
  CtlChild child;
  ASSERT_TRUE(child.StartOnTerminal(KOLVEN_CTL_EXE, {"--port", "1", "watch"}, env_));
  const ChildResult r = child.Finish();
  EXPECT_EQ(r.status, 4);
  const std::string& out = child.TerminalOutput(0ms);
  screen_.Replay(out);
  EXPECT_FALSE(screen_.alternate());
  EXPECT_TRUE(TerminalIsCooked(child));
  // The message comes after the terminal is restored, so it stays readable.
  const auto restored = out.rfind("\x1b[?1049l");
  ASSERT_NE(restored, std::string::npos);
  EXPECT_NE(out.find("COM1: the recorder does not answer", restored), std::string::npos) << out;
  // Shows that the port was freed; TearDown closes it again.
  EXPECT_TRUE(ComOpen(1, kRateIdle, 0));
}

}  // namespace
}  // namespace kolven::ctl::test
