// Faults of the device on the line, against the real windows (offscreen) and
// the emulated recorder on pseudo-terminals: the device pulled mid-session
// and coming back, over-long lines without a carriage return, a line feed
// after every carriage return, and the recorder behind a network serial
// server (ser2net on loopback) that is busy, out of reach or dies.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "com_ports_qt.h"
#include "ini_file.h"
#include "network_port.h"
#include "program_window.h"
#include "recorder.h"
#include "serial.h"
#include "support/recorder_unit.h"
#include "support/ser2net_server.h"
#include "support/system_line.h"
#include "system_support.h"
#include "window_directory.h"

namespace kolven::systest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kPort = 9;
constexpr unsigned kOtherPort = 10;
const QString kNoAnswer = QStringLiteral("応答がありません");

class DeviceFaults : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folders_.valid()); }
  void TearDown() override {
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    units_.clear();
  }

  sim::Recorder& StartUnit(unsigned port) {
    units_.push_back(test::StartRecorder(port, folders_.ports().toStdString()));
    return *units_.back();
  }

  QString SettingsFile(const char* base) const {
    return QDir(folders_.settings()).filePath(QString::fromLatin1(base) + QStringLiteral(".INI"));
  }

  // The window of `program` on the stored port `port`, shown, its own 50 ms tick running.
  std::unique_ptr<Window> Open(Program program, unsigned port) {
    return OpenWindow(program, port, folders_.settings(), line_.io, line_.pacer);
  }

  // Responsive: the event loop turns, the tick still runs, and a published
  // window answers the window directory.
  void ExpectResponsive(Window& window) {
    EXPECT_TRUE(EventLoopTurns());
    const std::int32_t ticks = window.session().TickCnt();
    EXPECT_TRUE(WaitUntil([&] { return window.session().TickCnt() >= ticks + 3; })) << "the tick stopped";
    if (window.published()) {
      const auto rect = OffThread([&] {
        const auto ref = FindWindow(QString::fromLatin1(TDedEzaForm::kWindowClass), window.widget().windowTitle());
        return ref ? GetWindowRect(*ref) : std::nullopt;
      });
      ASSERT_TRUE(rect.has_value()) << "the window does not answer the window directory";
      EXPECT_EQ(*rect, window.widget().frameGeometry());
    }
  }

  PrivateFolders folders_;
  test::SystemLine line_;  // the forms' ports and clock
  std::vector<std::unique_ptr<sim::Recorder>> units_;
  BoxCloser boxes_;
};

// ------------------------------------------------ the device pulled and back

class PulledDevice : public DeviceFaults, public testing::WithParamInterface<Program> {};

TEST_P(PulledDevice, WatchdogEndsTheSessionThePortStaysNGUntilTheDeviceIsBackAndChosenAgain) {
  sim::Recorder& unit = StartUnit(kPort);
  StartUnit(kOtherPort);  // a second device, so the selector offers another number
  auto window = Open(GetParam(), kPort);
  Session& session = window->session();
  ASSERT_TRUE(session.ComOpened());
  window->Connect();
  ASSERT_TRUE(session.Remote());
  ASSERT_TRUE(unit.WaitForRemote(true, 2000ms));
  // The connect's answer armed the watchdog; the line read here reloads it,
  // and nothing is left unread when the device goes.
  EXPECT_GT(session.RcvTmr(), 0);
  unit.SendLine("A00BEFORE PULLING");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session.lcd(), 0).rfind("BEFORE PULLING", 0) == 0; }));

  unit.HangUp(-1);  // pulled, and stays away
  ASSERT_TRUE(unit.WaitForHungUp(2000ms));
  EXPECT_EQ(ComRxCount(kPort), 0);  // reads give nothing ...
  EXPECT_EQ(ComReadByte(kPort), -1);
  const std::int32_t ticksAtHangUp = session.TickCnt();
  const int watchdogLeft = session.RcvTmr();  // nothing arrives any more to reload it
  // ... the tick goes on, the watchdog fires, the box is closed, and the
  // reopen of the vanished device fails.
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.texts.isEmpty() && !session.ComOpened(); }, 15s))
      << "box: " << boxes_.texts.join(" | ").toStdString();
  EXPECT_EQ(boxes_.texts, QStringList{kNoAnswer});
  EXPECT_GE(session.TickCnt(), ticksAtHangUp + watchdogLeft);
  EXPECT_FALSE(session.Remote());
  EXPECT_EQ(session.ComNo(), static_cast<int>(kPort));
  EXPECT_EQ(RowText(session.lcd(), 0), " DISCONNECTED!  ");
  ASSERT_TRUE(WaitUntil([&] { return window->portStatus().text() == "NG"; }));
  window->UpdateActions();
  EXPECT_FALSE(window->connectAction().isEnabled());
  ExpectResponsive(*window);
  EXPECT_EQ(boxes_.texts.size(), 1);  // the watchdog fired once

  // The device comes back under the same number, on a new pty.
  unit.HangUp(0);
  ASSERT_TRUE(unit.WaitForPublished(2, 5000ms));
  // Choosing the same number again does nothing; another number and back reopens it.
  window->ChoosePort(kPort);
  EXPECT_FALSE(session.ComOpened());
  window->ChoosePort(kOtherPort);
  ASSERT_TRUE(session.ComOpened());
  window->ChoosePort(kPort);
  ASSERT_TRUE(session.ComOpened());
  ASSERT_TRUE(WaitUntil([&] { return window->portStatus().text() == "OK"; }));
  // Both programs open a chosen port at 9600 bit/s, where the idle unit
  // listens: the first connect succeeds.
  ASSERT_TRUE(unit.WaitForHostRate(sim::kIdleRate, 2000ms));
  window->Connect();
  EXPECT_TRUE(session.Remote()) << RowText(session.lcd(), 0);
  EXPECT_TRUE(unit.WaitForRemote(true, 2000ms));
  ExpectResponsive(*window);

  // Settings intact: the chosen port is stored at close.
  window->widget().close();
  EXPECT_EQ(IniFile(SettingsFile(window->settingsBase()).toStdString()).ReadInteger("Option", "SerPort", 0),
            static_cast<int>(kPort));
  EXPECT_EQ(boxes_.texts.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, PulledDevice, testing::Values(Program::Master, Program::Slave),
                         [](const testing::TestParamInfo<Program>& p) { return ProgramName(p.param); });

// ------------------------------------------- lines the protocol must ignore

struct BadLines {
  const char* name;
  sim::Misbehaviour misbehaviour;
  // The first line of the key's answer reaches the display (it follows a clean CR).
  bool firstLineShows;
};
void PrintTo(const BadLines& lines, std::ostream* os) { *os << lines.name; }

class BadLineEnds : public DeviceFaults, public testing::WithParamInterface<BadLines> {};

// In remote mode the unit answers a key with row 1, a clear of row 2 and row
// 2. Over-long junk in front of an answer swallows its first line; a line
// feed after each CR makes every following line start with it, so those
// lines are ignored until a line arrives after a plain CR.
TEST_P(BadLineEnds, AreIgnoredAndTheDisplayWorksAgainAfterTheNextCleanLine) {
  sim::Recorder& unit = StartUnit(kPort);
  auto window = Open(Program::Master, kPort);
  auto& master = static_cast<MasterWindow&>(*window);
  Session& session = master.session();
  window->Connect();
  ASSERT_TRUE(session.Remote());

  std::size_t longest = 0;  // the longest RcvBuf at any tick
  QObject::connect(master.Timer1, &QTimer::timeout, &master,
                   [&] { longest = std::max(longest, session.RcvBuf().size()); });
  const std::string row0Before = unit.Row(0);
  ASSERT_TRUE(WaitUntil([&] { return RowText(session.lcd(), 0) == row0Before; }));

  // No poll may slip in between the change and the key: with the tick
  // stopped, a marker poll shows that the unit has answered all earlier ones.
  master.Timer1->stop();
  const std::size_t polls = unit.transcript().CommandCount("?");
  session.SendCommand("?\r");
  ASSERT_TRUE(unit.transcript().WaitForCommand("?", 2000ms, polls + 1));
  unit.SetMisbehaviour(GetParam().misbehaviour);
  master.K_Action[5]->trigger();  // K6, "→": the next program number in cells 14-15
  ASSERT_TRUE(WaitUntil([&] { return unit.Row(0) != row0Before; }));  // the unit took the key
  master.Timer1->start();
  const std::string row0After = unit.Row(0);
  // Queued behind the key's answer: a line right after it, then one more
  // that leaves cells 14-15 (the program number) as the key's answer left them.
  unit.SendLine("A40RIGHT BEHIND    ");
  unit.SendLine("A00CLEAN AGAIN   ");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session.lcd(), 0).substr(0, 14) == "CLEAN AGAIN   "; }, 5s))
      << RowText(session.lcd(), 0);
  EXPECT_EQ(RowText(session.lcd(), 0).substr(14), (GetParam().firstLineShows ? row0After : row0Before).substr(14));
  const bool behindShown = RowText(session.lcd(), 1) == "RIGHT BEHIND    ";
  EXPECT_EQ(behindShown, !GetParam().misbehaviour.lineFeedAfterCr);
  EXPECT_LE(longest, Session::kMaxLine);
  EXPECT_TRUE(session.Remote());  // the polls' answers keep coming, ignored or not
  EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join(" | ").toStdString();

  // Back to clean lines: one line ends whatever the last answer left behind,
  // the next one shows, and the keys work again.
  unit.SetMisbehaviour({});
  unit.SendLine("A40SACRIFICE       ");
  unit.SendLine("A40CLEAN ROW TWO   ");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session.lcd(), 1) == "CLEAN ROW TWO   "; })) << RowText(session.lcd(), 1);
  master.K_Action[4]->trigger();  // K5, "←": back to the first program
  EXPECT_TRUE(WaitUntil([&] {
    return unit.Row(0) == row0Before && RowText(session.lcd(), 0).substr(14) == row0Before.substr(14) &&
           RowText(session.lcd(), 1) == unit.Row(1);
  })) << RowText(session.lcd(), 0)
      << " / " << RowText(session.lcd(), 1);
  EXPECT_LE(longest, Session::kMaxLine);
  ExpectResponsive(*window);
}

sim::Misbehaviour Overlong() {
  sim::Misbehaviour m;
  m.overlongLineBytes = static_cast<int>(3 * Session::kMaxLine);
  return m;
}
sim::Misbehaviour LineFeeds() {
  sim::Misbehaviour m;
  m.lineFeedAfterCr = true;
  return m;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadLineEnds,
                         testing::Values(BadLines{"OverlongLineWithoutCr", Overlong(), false},
                                         BadLines{"LineFeedAfterEveryCr", LineFeeds(), true}),
                         [](const testing::TestParamInfo<BadLines>& p) { return p.param.name; });

// ------------------------------------- the recorder behind a serial server

// The recorder on the emulator's pty, served by ser2net on loopback; the
// windows reach it through COM<kNetworkPort>, an entry naming the server.
class NetworkServer : public DeviceFaults, public testing::WithParamInterface<Program> {
 protected:
  static constexpr unsigned kNetworkPort = 5;

  void SetUp() override {
    DeviceFaults::SetUp();
    if (!test::Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/setup.sh)";
    unit_ = &StartUnit(kPort);
    // Across the network the rate request follows "E" by its wire time and
    // half a millisecond; the emulator, which learns the rate of the host's
    // bytes by looking at the pty after it took them, may then take "E" for
    // a byte sent at 57600 on a busy machine. Here the windows are under
    // test: the unit takes every byte and is heard at any rate. The request's timing is checked where
    // the port is (network_port_test: never before the bytes' wire time) and
    // measured by the bench (system_bench link-net, rate checks on).
    unit_->SetCheckRate(false);
    server_ = std::make_unique<test::Ser2net>(folders_.ports().toStdString() + "/COM" + std::to_string(kPort));
    ASSERT_TRUE(server_->running());
    ASSERT_TRUE(QFile::link(QString::fromStdString(server_->address()),
                            QDir(folders_.ports()).filePath(QStringLiteral("COM%1").arg(kNetworkPort))));
  }
  void TearDown() override {
    line_.io.Close(kNetworkPort);
    server_.reset();
    DeviceFaults::TearDown();
  }

  sim::Recorder* unit_ = nullptr;
  std::unique_ptr<test::Ser2net> server_;
};

TEST_P(NetworkServer, SessionRunsThroughTheServerAndEndsAsAPulledAdapterWhenItDies) {
  auto window = Open(GetParam(), kNetworkPort);
  Session& session = window->session();
  ASSERT_TRUE(session.ComOpened()) << line_.io.LastError();
  ASSERT_TRUE(WaitUntil([&] { return window->portStatus().text() == "OK"; }));
  EXPECT_EQ(window->portStatus().toolTip(),
            QStringLiteral("COM5 (%1)").arg(QString::fromStdString(server_->address())));
  window->Connect();
  ASSERT_TRUE(session.Remote()) << RowText(session.lcd(), 0);
  ASSERT_TRUE(unit_->WaitForRemote(true, 2000ms));
  // The unit is polled in remote mode.
  ASSERT_TRUE(WaitUntil([&] { return unit_->transcript().CommandCount("?") > 0; }, 5s));
  if (QAction* key = window->keyAction(3)) {
    key->trigger();
    EXPECT_TRUE(WaitUntil([&] { return unit_->transcript().CommandCount("K3") > 0; }));
  }
  unit_->SendLine("A00THROUGH A SERVER");
  ASSERT_TRUE(WaitUntil([&] { return RowText(session.lcd(), 0) == "THROUGH A SERVER"; })) << RowText(session.lcd(), 0);

  server_->Kill();  // the server, or the network, goes away mid-session
  ASSERT_TRUE(WaitUntil([&] { return !boxes_.texts.isEmpty() && !session.ComOpened(); }, 15s))
      << "box: " << boxes_.texts.join(" | ").toStdString();
  EXPECT_EQ(boxes_.texts, QStringList{kNoAnswer});
  EXPECT_FALSE(session.Remote());
  EXPECT_EQ(RowText(session.lcd(), 0), " DISCONNECTED!  ");
  ASSERT_TRUE(WaitUntil([&] { return window->portStatus().text() == "NG"; }));
  EXPECT_TRUE(window->portStatus().toolTip().contains(QStringLiteral("Connection refused")))
      << window->portStatus().toolTip().toStdString();
  ExpectResponsive(*window);

  // The server is back, and the recorder, switched off and on meanwhile, is
  // idle again (a unit still in remote mode hears no "E" at 9600 bit/s: only
  // the master's retries would reach it). The port is chosen again (another
  // number, a server nobody runs, and back) and the recorder connects, then
  // leaves remote mode on "Q".
  unit_->HangUp(0);
  ASSERT_TRUE(unit_->WaitForPublished(2, 5000ms));
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(QFile::link(QStringLiteral("rfc2217://127.0.0.1:%1").arg(test::FreeLoopbackPort()),
                          QDir(folders_.ports()).filePath(QStringLiteral("COM%1").arg(kNetworkPort + 1))));
  RefreshComPortList(window->ports());  // as when the user opens the selector
  window->ChoosePort(kNetworkPort + 1);
  EXPECT_FALSE(session.ComOpened());
  window->ChoosePort(kNetworkPort);
  ASSERT_TRUE(session.ComOpened()) << line_.io.LastError();
  window->Connect();
  EXPECT_TRUE(session.Remote()) << RowText(session.lcd(), 0);
  window->UpdateActions();
  window->disconnectAction().trigger();
  EXPECT_TRUE(unit_->transcript().WaitForCommand("Q", 2000ms));
  // The next status answer ends the session; the port opens again at 9600.
  ASSERT_TRUE(WaitUntil([&] { return !session.Remote() && session.ComOpened(); }));
  EXPECT_TRUE(unit_->WaitForRemote(false, 2000ms));
  EXPECT_EQ(boxes_.texts.size(), 1);
}

TEST_P(NetworkServer, ABusyOrUnreachableServerGivesNGWithItsReasonAndTheWindowStaysResponsive) {
  // Another client (another PC) holds the server's one place.
  net::NetworkPort::Failure failure;
  auto other = net::NetworkPort::Open(*net::ParseServerAddress(server_->address()), {}, failure);
  ASSERT_TRUE(other) << failure.error;
  {
    auto window = Open(GetParam(), kNetworkPort);
    EXPECT_FALSE(window->session().ComOpened());
    ASSERT_TRUE(WaitUntil([&] { return window->portStatus().text() == "NG"; }));
    EXPECT_EQ(window->portStatus().toolTip().toStdString(),
              "COM5 は他のプログラムが使用中です (" + server_->address() + ": Port already in use)。");
    ExpectResponsive(*window);
    window->widget().close();
  }
  other.reset();
  server_->Kill();
  auto window = Open(GetParam(), kNetworkPort);
  EXPECT_FALSE(window->session().ComOpened());
  ASSERT_TRUE(WaitUntil([&] { return window->portStatus().text() == "NG"; }));
  EXPECT_TRUE(window->portStatus().toolTip().startsWith(QStringLiteral("COM5 が見つかりません")))
      << window->portStatus().toolTip().toStdString();
  ExpectResponsive(*window);
  // Another port still works from this window.
  window->ChoosePort(kPort);
  EXPECT_TRUE(window->session().ComOpened());
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, NetworkServer, testing::Values(Program::Master, Program::Slave),
                         [](const testing::TestParamInfo<Program>& p) { return ProgramName(p.param); });

}  // namespace
}  // namespace kolven::systest
