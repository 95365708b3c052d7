// The slave monitor's session through its real window against emulated
// slave units on pseudo-terminals: the single-attempt connect, the ignored
// "R" messages, the status poll, the watchdog, the port change at 9600 bit/s
// and the disconnect at close. The tests drive the ticks themselves.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "glyph_button.h"
#include "lcd_view.h"
#include "rcv_led.h"
#include "slave_fixture.h"

namespace kolven::test {
namespace {

using Connect = SlaveTest;
using RemoteSession = SlaveTest;
using PortChange = SlaveTest;
using Closing = SlaveTest;

constexpr unsigned kPort = 4;
const QColor kLit(172, 207, 99);
const QColor kUnlit(24, 32, 24);

void StartConnect(TestSlaveForm& form) {
  form.UpdateActions();
  ASSERT_TRUE(form.ConnectAction->isEnabled());
  form.ConnectAction->trigger();
}

// Commands the unit took or dropped (any bit rate), in order.
std::vector<std::string> HostBytes(const sim::Recorder& unit) {
  std::vector<std::string> out;
  for (const auto& e : unit.transcript().Entries())
    if (e.kind == sim::TranscriptEntry::Kind::Command || e.kind == sim::TranscriptEntry::Kind::Ignored)
      out.push_back(e.text);
  return out;
}

// Writes a marker command on the form's port and waits until the unit has
// it: everything the form wrote before has then arrived too.
void SendMarker(sim::Recorder& unit, unsigned port) {
  const std::size_t before = unit.transcript().CommandCount("Z");
  ASSERT_NE(ComWrite(port, "Z\r"), 0);
  ASSERT_TRUE(unit.transcript().WaitForCommand("Z", 2000ms, before + 1));
}

TEST_F(Connect, OneAttemptBringsTheUnitIntoRemoteModeAndTheDisplayFollows) {
  sim::Recorder& unit = StartUnit(kPort, sim::DmxMode::On);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  ASSERT_TRUE(form->session().ComOpened());
  StartConnect(*form);

  EXPECT_EQ(form->session().DevStt(), 0x8001) << ::testing::PrintToString(unit.transcript().Lines());
  EXPECT_EQ(form->beeps, 0);
  EXPECT_EQ(form->repaintedRow1, std::vector<std::string>{" REQUEST...     "});
  EXPECT_TRUE(unit.WaitForRemote(true, 2000ms));
  EXPECT_TRUE(unit.WaitForHostRate(57600, 2000ms));
  EXPECT_FALSE(form->ConnectAction->isEnabled());
  EXPECT_TRUE(form->DisConAction->isEnabled());
  EXPECT_EQ(form->LcdPanel->cell(0)->palette().color(QPalette::Window), kLit);
  EXPECT_EQ(form->LcdPanel->cell(31)->palette().color(QPalette::WindowText), QColor(Qt::black));

  // The rest of the unit's answer (firmware "R14" and its display) arrives
  // with the next tick: the display mirrors the unit, the version is ignored.
  ASSERT_TRUE(form->TickUntil([&] { return RowText(form->session().lcd(), 0) == unit.Row(0); }));
  EXPECT_EQ(RowText(form->session().lcd(), 1), unit.Row(1));
  EXPECT_EQ(form->session().DevVer(), 0);
  EXPECT_EQ(unit.transcript().CommandCount("E"), 1u);

  // DMX reception in remote mode: the indicator flickers lime / black.
  std::vector<QColor> led;
  for (int i = 0; i < 4; ++i) {
    const bool even = form->session().TickCnt() % 2 == 0;
    form->Timer1Timer();
    led.push_back(form->RcvLED->brushColour());
    EXPECT_EQ(led.back(), even ? QColor(0, 255, 0) : QColor(Qt::black));
  }
}

// From the keyboard: the focus starts on connect, Tab goes round the port
// selector and the port buttons that are on, and Space on connect leaves the
// focus on disconnect, where a second Space disconnects.
TEST_F(Connect, SpaceConnectsAndTheFocusMovesToDisconnect) {
  sim::Recorder& unit = StartUnit(kPort);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ASSERT_EQ(QApplication::focusWidget(), form->BitBtn8);
  QTest::keyClick(form->BitBtn8, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->PortComboBox) << "disconnect is off";
  QTest::keyClick(form->PortComboBox, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form->BitBtn8);

  QTest::keyClick(form->BitBtn8, Qt::Key_Space);  // blocks for the handshake
  EXPECT_TRUE(unit.WaitForRemote(true, 2000ms));
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn9);
  QTest::keyClick(form->BitBtn9, Qt::Key_Space);
  EXPECT_TRUE(unit.transcript().WaitForCommand("Q", 2000ms));
}

// A unit that never answers, on the fake port.
TEST_F(Connect, NoAnswerFailsAfterTheOneAttemptWithoutRetry) {
  StorePort(1, kPort);
  FakePort port;
  FakePacer pacer(port);
  auto form = NewForm(QStringLiteral("-1"), port, pacer);
  int waits = 0;
  bool hourglass = false;
  form->onSleep = [&] {
    ++waits;
    hourglass = QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  port.transcript.clear();
  StartConnect(*form);

  EXPECT_TRUE(hourglass);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(port.nowMs(), 2000);  // one attempt's wait of 2 s ...
  EXPECT_EQ(waits, 1);            // ... in one piece, and no 100 ms retry pause
  EXPECT_EQ(form->beeps, 1);
  EXPECT_EQ(form->repaintedRow1, std::vector<std::string>{" REQUEST...     "});
  EXPECT_EQ(RowText(form->session().lcd(), 0), " FAILD!         ");
  EXPECT_EQ(RowText(form->session().lcd(), 1), "                ");
  EXPECT_EQ(form->session().DevStt(), 0);
  EXPECT_TRUE(form->session().ComOpened());
  form->UpdateActions();
  EXPECT_TRUE(form->ConnectAction->isEnabled());
  EXPECT_FALSE(form->DisConAction->isEnabled());
  EXPECT_EQ(form->LcdPanel->cell(0)->palette().color(QPalette::Window), kUnlit);
  // "E", no poll, "Q" for a unit that may have heard "E" after all, and the
  // port is back at the idle rate.
  EXPECT_EQ(port.transcript,
            (std::vector<std::string>{"purge 4", "> E", "rate 4 @15", "> Q", "rate 4 @12", "purge 4"}));
}

// The unit's answer to the connect request, scripted on the fake port: the
// pauses and waits take no time, and nothing else reaches the form.
TEST_F(Connect, OnlyAWellFormedRemoteStatusAsTheFirstLineConnects) {
  StorePort(1, kPort);
  const struct {
    const char* name;
    std::string reply;  // what the unit sends after "E"
    bool connects;
    std::uint16_t devStt;
  } cases[] = {
      {"status", ":800100\r", true, 0x8001},
      {"bytes before the colon are skipped", "\x01zz:800000\r", true, 0x8000},
      {"line feed ends it", ":800000\nA00X\r", true, 0x8000},
      {"no line end: what came within the wait", ":800100", true, 0x8001},
      {"lower-case hex", ":80ab00\r", true, 0x80AB},
      {"non-printable bytes inside are dropped",
       ":80\x02"
       "0100\r",
       true, 0x8001},
      {"too short", ":80010\r", false, 0},
      {"too long", ":8001000\r", false, 0},
      {"remote bit clear", ":000100\r", false, 0x0001},
      {"display line first", "A00HELLO\r:800100\r", false, 0},
      {"empty line first", "\r:800100\r", false, 0},
      {"over-long line", ":" + std::string(600, '8') + "\r", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort port;
    FakePacer pacer(port);
    // Answers the request heard at 9600 bit/s at 57600, a moment later.
    port.onCommand = [&port, &c](std::string_view command) {
      if (command != "E\r" || port.openRate() != kRateIdle) return;
      port.deviceRate = kRateSession;
      port.SendAt(port.nowMs() + 5, c.reply);
    };
    auto form = NewForm(QStringLiteral("-1"), port, pacer);
    ASSERT_TRUE(form->session().ComOpened());
    StartConnect(*form);
    EXPECT_EQ(form->session().Remote(), c.connects);
    EXPECT_EQ(form->session().DevStt(), c.devStt);
    EXPECT_EQ(form->beeps, c.connects ? 0 : 1);
    EXPECT_EQ(form->repaintedRow1, std::vector<std::string>{" REQUEST...     "});
    EXPECT_EQ(port.openRate(), c.connects ? kRateSession : kRateIdle);
    if (!c.connects) {
      EXPECT_EQ(RowText(form->session().lcd(), 0), " FAILD!         ");
    }
    EXPECT_EQ(form->DisConAction->isEnabled(), c.connects);
    // One attempt, no status poll; "Q" after a failure unless the unit said
    // it is idle (a status message with the remote bit clear).
    const bool unitIdle = c.devStt != 0 && !c.connects;
    std::vector<std::string> writes{"E\r"};
    if (!c.connects && !unitIdle) writes.push_back("Q\r");
    EXPECT_EQ(port.writes, writes);
  }
}

TEST_F(Connect, ADisplayLineBeforeTheStatusMakesItFail) {
  sim::Misbehaviour m;
  m.displayBeforeStatus = true;
  sim::Recorder& unit = StartUnit(kPort, sim::DmxMode::Off, m);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  StartConnect(*form);
  ASSERT_TRUE(unit.transcript().WaitForSent("A00", 2000ms));
  EXPECT_FALSE(form->session().Remote());
  EXPECT_EQ(form->beeps, 1);
  EXPECT_EQ(RowText(form->session().lcd(), 0), " FAILD!         ");
  EXPECT_TRUE(unit.WaitForHostRate(9600, 2000ms));
  // The failed connect sent the unit, which had entered remote mode, back to idle.
  EXPECT_TRUE(unit.WaitForRemote(false, 2000ms));
  // Take every byte as a command now, at whatever rate it came.
  unit.SetCheckRate(false);
  SendMarker(unit, kPort);
  for (const std::string& bytes : HostBytes(unit)) EXPECT_EQ(bytes.find('?'), std::string::npos) << bytes;
}

TEST_F(RemoteSession, RMessagesChangeNothingOtherLinesStillDo) {
  sim::Recorder& unit = StartUnit(kPort);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  StartConnect(*form);
  ASSERT_TRUE(form->session().Remote());
  ASSERT_TRUE(form->TickUntil([&] { return RowText(form->session().lcd(), 0) == unit.Row(0); }));
  const std::string row1 = RowText(form->session().lcd(), 0);
  const std::uint16_t status = form->session().DevStt();

  // Firmware version, program entries, sequence entries; then lower-case
  // kinds that do change the display: cursor to 5, "@@" there, row 2.
  unit.SendRaw(
      "R14\rR01:03:0000000:0000C80\rR02:NO DATA\rRS1:02:00:01:30\rRS2:NO DATA\rr99\rR\r"
      "p05\rs@@\ra40MARKER\r");
  ASSERT_TRUE(form->TickUntil([&] { return RowText(form->session().lcd(), 1).substr(0, 6) == "MARKER"; }));
  EXPECT_EQ(form->session().DevVer(), 0);
  EXPECT_EQ(form->session().DevStt(), status);
  EXPECT_TRUE(form->session().Remote());
  std::string expected = row1;
  expected.replace(5, 2, "@@");
  EXPECT_EQ(RowText(form->session().lcd(), 0), expected);
}

TEST_F(RemoteSession, PollsTheStatusOnEveryTwentiethTick) {
  sim::Recorder& unit = StartUnit(kPort);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  StartConnect(*form);
  ASSERT_TRUE(form->session().Remote());
  ASSERT_EQ(form->session().TickCnt(), 0);

  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 19; ++i) form->Timer1Timer();
    SendMarker(unit, kPort);
    EXPECT_EQ(unit.transcript().CommandCount("?"), static_cast<std::size_t>(round - 1)) << round;
    form->Timer1Timer();  // the 20th
    EXPECT_TRUE(unit.transcript().WaitForCommand("?", 2000ms, static_cast<std::size_t>(round))) << round;
  }
  EXPECT_TRUE(form->session().Remote());  // every poll was answered
}

TEST_F(RemoteSession, WatchdogEndsTheSessionFortyTicksAfterTheLastByte) {
  sim::Recorder& unit = StartUnit(kPort);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  StartConnect(*form);
  ASSERT_TRUE(form->session().Remote());
  sim::Misbehaviour silent;
  silent.silent = true;
  unit.SetMisbehaviour(silent);
  BoxCloser& closer = boxes;

  // The first tick takes the rest of the connect answer and arms the watchdog.
  ASSERT_TRUE(PollUntil([] { return ComRxCount(kPort) > 0; }));
  form->Timer1Timer();
  ASSERT_EQ(form->session().RcvTmr(), 39);
  for (int tick = 2; tick < 40; ++tick) {
    form->Timer1Timer();
    ASSERT_TRUE(closer.texts.isEmpty()) << "tick " << tick;
  }
  EXPECT_TRUE(form->session().Remote());
  form->Timer1Timer();  // the 40th tick counting the one that received the last byte
  ASSERT_EQ(closer.texts, QStringList{QStringLiteral("応答がありません")});
  EXPECT_EQ(closer.captions, QStringList{QStringLiteral("エラー")});
  EXPECT_EQ(form->session().DevStt(), 0);
  EXPECT_EQ(form->session().RcvTmr(), -1);
  EXPECT_TRUE(form->session().ComOpened());
  EXPECT_EQ(RowText(form->session().lcd(), 0), " DISCONNECTED!  ");
  EXPECT_EQ(RowText(form->session().lcd(), 1), "                ");
  EXPECT_TRUE(unit.WaitForHostRate(9600, 2000ms));
  form->UpdateActions();
  EXPECT_TRUE(form->ConnectAction->isEnabled());
  EXPECT_FALSE(form->DisConAction->isEnabled());
  EXPECT_EQ(form->LcdPanel->cell(0)->palette().color(QPalette::Window), kUnlit);
  boxes.clear();
}

TEST_F(RemoteSession, AUnitSilentRightAfterTheConnectEndsTheSessionByTheWatchdog) {
  StorePort(1, kPort);
  FakePort port;
  FakePacer pacer(port);
  port.onCommand = [&port](std::string_view command) {  // the status, then nothing more
    if (command == "E\r") port.SendAt(port.nowMs() + 5, ":800000\r");
  };
  auto form = NewForm(QStringLiteral("-1"), port, pacer);
  StartConnect(*form);
  ASSERT_TRUE(form->session().Remote());
  // The connect's answer armed the watchdog: 40 ticks without a byte end
  // the session, as they do later.
  EXPECT_GT(form->session().RcvTmr(), 0);
  for (int i = 0; i < Session::kWatchdogTicks && boxes.texts.isEmpty(); ++i) form->Timer1Timer();
  EXPECT_EQ(boxes.texts, QStringList{"応答がありません"});
  boxes.texts.clear();
  EXPECT_FALSE(form->session().Remote());
}

TEST_F(PortChange, AnotherPortOpensAt9600TheSamePortDoesNothing) {
  sim::Recorder& unit4 = StartUnit(4);
  sim::Misbehaviour silent;
  silent.silent = true;
  sim::Recorder& unit6 = StartUnit(6, sim::DmxMode::Off, silent);
  StorePort(1, 4);
  auto form = NewForm(QStringLiteral("-1"));
  StartConnect(*form);
  ASSERT_TRUE(form->session().Remote());
  ASSERT_EQ(form->PortComboBox->currentText(), "4");
  // Bytes received from port 4 arm the watchdog.
  ASSERT_TRUE(form->TickUntil([&] { return RowText(form->session().lcd(), 0) == unit4.Row(0); }));

  // The port in use: nothing happens, the session stays at 57600.
  form->PortComboBoxChange();
  SendMarker(unit4, 4);
  unsigned markerRate = 0;
  for (const auto& e : unit4.transcript().Entries())
    if (e.kind == sim::TranscriptEntry::Kind::Command && e.text == "Z") markerRate = e.rate;
  EXPECT_EQ(markerRate, 57600u);
  EXPECT_TRUE(form->session().Remote());

  // Port 6: opened at the idle rate; the remote bit stays until the watchdog.
  form->PortComboBox->setCurrentIndex(form->PortComboBox->findText("6"));
  form->PortComboBoxChange();
  EXPECT_EQ(form->session().ComNo(), 6);
  EXPECT_TRUE(form->session().ComOpened());
  EXPECT_TRUE(unit6.WaitForHostRate(9600, 2000ms));
  EXPECT_TRUE(form->session().Remote());

  // Nobody answers on port 6: polls go there and the watchdog, armed by the
  // last bytes from port 4, ends the session within 40 ticks.
  for (int tick = 0; tick < 40 && boxes.texts.isEmpty(); ++tick) form->Timer1Timer();
  EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("応答がありません")});
  boxes.clear();
  EXPECT_TRUE(unit6.transcript().WaitForCommand("?", 2000ms));  // at 9600, the unit's idle rate
  EXPECT_EQ(RowText(form->session().lcd(), 0), " DISCONNECTED!  ");
  EXPECT_FALSE(form->session().Remote());
  EXPECT_TRUE(unit6.WaitForHostRate(9600, 2000ms));
}

TEST_F(PortChange, ANonNumberOrNoSelectionDoesNothing) {
  sim::Recorder& unit = StartUnit(4);
  StorePort(1, 4);
  auto form = NewForm(QStringLiteral("-1"));
  form->PortComboBox->setCurrentIndex(-1);
  form->PortComboBoxChange();
  form->PortComboBox->addItem(QStringLiteral("x"));
  form->PortComboBox->setCurrentIndex(form->PortComboBox->count() - 1);
  form->PortComboBoxChange();
  EXPECT_EQ(form->session().ComNo(), 4);
  EXPECT_TRUE(form->session().ComOpened());
  SendMarker(unit, 4);  // still the open port
}

TEST_F(Closing, InRemoteModeSendsQBeforeTheSettingsAreWritten) {
  sim::Recorder& unit = StartUnit(kPort);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  StartConnect(*form);
  ASSERT_TRUE(form->session().Remote());

  std::vector<bool> qBeforeWrite;
  IniFile::SetWriteHookForTesting([&](IniFile::WriteStage stage) {
    if (stage == IniFile::WriteStage::TempCreated)
      qBeforeWrite.push_back(unit.transcript().WaitForCommand("Q", 2000ms));
    return true;
  });
  form->close();
  IniFile::SetWriteHookForTesting(nullptr);

  ASSERT_FALSE(qBeforeWrite.empty());
  EXPECT_TRUE(qBeforeWrite.front());
  EXPECT_EQ(unit.transcript().CommandCount("Q"), 1u);
  EXPECT_TRUE(unit.WaitForRemote(false, 2000ms));
  EXPECT_EQ(Settings(1).ReadInteger("Option", "SerPort", 0), static_cast<int>(kPort));
  EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(Closing, WithoutASessionSendsNothing) {
  sim::Recorder& unit = StartUnit(kPort);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  form->Timer1Timer();
  form->close();
  // The closed window has freed its port: the marker goes through it opened
  // anew, after everything the window sent.
  ASSERT_TRUE(ComOpen(kPort, kRateIdle, 0)) << ComLastError();
  SendMarker(unit, kPort);
  EXPECT_EQ(HostBytes(unit), std::vector<std::string>{"Z"});
  EXPECT_EQ(Settings(1).ReadInteger("Option", "SerPort", 0), static_cast<int>(kPort));
}

}  // namespace
}  // namespace kolven::test
