// The real KolvenUtl window against the emulated recorder on a pseudo-terminal:
// connect, keys, poll, watchdog, disconnect, port change, stored ports, close.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <optional>
#include <thread>

#include "form_fixture.h"
#include "glyph_button.h"
#include "lcd_view.h"
#include "recorder.h"
#include "serial.h"
#include "support/fakes.h"
#include "support/recorder_unit.h"

namespace kolven::test {
namespace {

using namespace std::chrono_literals;

const QColor kLit(172, 207, 99);

QString Row(TKolvenForm& form, int row) {
  QString text;
  for (int k = row * 16; k < row * 16 + 16; ++k) text += form.LcdPanel->cell(k)->text();
  return text;
}

class LinkTest : public FormTest {
 protected:
  static constexpr unsigned kPort = 9;

  // Starts an emulated recorder published as COM<port>.
  sim::Recorder& StartUnit(unsigned port = kPort) {
    units_.push_back(StartRecorder(port, portsDir_));
    return *units_.back();
  }

  // A form on the stored port `port`, shown, its tick stopped so that the
  // test runs the ticks itself; its ports are `io`'s (the machine's without).
  std::unique_ptr<TestForm> StartForm(int port = kPort, PortIo* io = nullptr) {
    WriteSetting("SerPort", std::to_string(port));
    auto form = io ? NewForm(*io, line_.pacer) : NewForm();
    form->Timer1->stop();
    form->show();
    QApplication::processEvents();
    return form;
  }

  // The rate the unit sees once it has sampled the host's side after every
  // change made so before: each setter returns when the unit's thread has
  // taken it, so the second returns after a whole round of the first.
  unsigned SettledHostRate(sim::Recorder& unit) {
    for (int i = 0; i < 2; ++i) unit.SetMisbehaviour(unit.misbehaviour());
    return unit.hostRate();
  }

  void Tick(TKolvenForm& form, int n = 1) {
    for (int i = 0; i < n; ++i) form.Timer1Timer();
  }

  // Runs the window's own 50 ms tick until `done` holds (at most 5 s), then
  // stops it. Events are processed without the loop ever blocking: the port
  // reader then follows the port the connect reopened only at the first
  // tick, and that tick reads what waits there, as the watchdog counts here
  // assume.
  bool TickUntil(TKolvenForm& form, const std::function<bool()>& done) {
    form.Timer1->start();
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    form.Timer1->stop();
    return done();
  }

  void Connect(TKolvenForm& form, sim::Recorder& unit) {
    form.UpdateActions();
    ASSERT_TRUE(form.ConnectAction->isEnabled())
        << "port " << form.session().ComNo() << (form.session().ComOpened() ? " open" : " closed: ") << ComLastError();
    form.ConnectAction->trigger();  // blocks for the handshake
    ASSERT_TRUE(form.session().Remote()) << Row(form, 0).toStdString();
    ASSERT_TRUE(unit.WaitForRemote(true, 2000ms));
  }

  // Sends a marker command through the session and waits until the unit has
  // it: every command the form sent before it has then arrived as well.
  void Flush(TKolvenForm& form, sim::Recorder& unit) {
    const std::size_t before = unit.transcript().CommandCount("?");
    form.session().SendCommand("?\r");
    ASSERT_TRUE(unit.transcript().WaitForCommand("?", 2000ms, before + 1));
  }

  void TearDown() override {
    EXPECT_TRUE(boxes_.texts.isEmpty()) << "unexpected box: " << boxes_.texts.join(" / ").toStdString();
    FormTest::TearDown();
    for (auto& unit : units_) unit->Stop();
  }

  std::vector<std::unique_ptr<sim::Recorder>> units_;
  BoxCloser boxes_;  // a box the test did not expect fails the test instead of blocking it
};

using Connecting = LinkTest;

TEST_F(Connecting, StoredPortOpensAtIdleRateAndIsSelected) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  EXPECT_TRUE(form->session().ComOpened());
  EXPECT_EQ(form->PortComboBox->currentText(), QString::number(kPort));
  EXPECT_TRUE(unit.WaitForHostRate(9600, 2000ms));
  Tick(*form);
  EXPECT_EQ(form->ComSttLabel->text(), "OK");
  EXPECT_EQ(form->ComSttLabel->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_TRUE(WaitUntil([&] { return form->ConnectAction->isEnabled(); }));  // idle update
  EXPECT_FALSE(form->DisConAction->isEnabled());
  EXPECT_TRUE(form->BitBtn8->isEnabled());
}

TEST_F(Connecting, BusyStoredPortStaysClosedAndIsKept) {
  sim::Recorder& unit = StartUnit();
  // A second name for the same device, held open by someone else.
  ASSERT_TRUE(QFile::link(QString::fromStdString(unit.PtyPath()), QString::fromStdString(portsDir_ + "/COM10")));
  ASSERT_TRUE(ComOpen(kPort, kRateIdle, 0));
  auto form = StartForm(10);
  EXPECT_FALSE(form->session().ComOpened());
  EXPECT_EQ(form->PortComboBox->currentIndex(), -1);
  Tick(*form);
  EXPECT_EQ(form->ComSttLabel->text(), "NG");
  EXPECT_TRUE(form->ComSttLabel->toolTip().startsWith(QString::fromUtf8("COM10 は他のプログラムが使用中です")))
      << form->ComSttLabel->toolTip().toStdString();
  form->close();
  ComClose(kPort);
  EXPECT_EQ(Settings().ReadInteger("Option", "SerPort", 0), 10);
}

TEST_F(Connecting, TheClosedWindowHasLeftRemoteModeAndFreedItsPort) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  Connect(*form, unit);
  form->close();
  EXPECT_TRUE(unit.WaitForRemote(false, 2000ms));
  EXPECT_EQ(ComDescriptor(kPort), -1) << "the port is still held by the closed window";
  EXPECT_TRUE(ComOpen(kPort, kRateIdle, 0)) << ComLastError();
  EXPECT_EQ(Settings().ReadInteger("Option", "SerPort", 0), static_cast<int>(kPort));
}

TEST_F(Connecting, FirstTryGoesRemoteAndLightsThePanel) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  Connect(*form, unit);
  EXPECT_EQ(unit.transcript().CommandCount("E"), 1u);
  EXPECT_EQ(form->beeps, 0);
  EXPECT_TRUE(unit.WaitForHostRate(57600, 2000ms));
  form->UpdateActions();
  EXPECT_FALSE(form->ConnectAction->isEnabled());
  EXPECT_TRUE(form->DisConAction->isEnabled());
  EXPECT_TRUE(form->OpePanel->isEnabled());
  EXPECT_EQ(form->LcdPanel->cell(0)->palette().color(QPalette::Window), kLit);
  EXPECT_TRUE(form->BitBtn9->isEnabled());
  EXPECT_GT(form->BitBtn9->glyphColour().red(), 200);  // 切断 lit red
  EXPECT_FALSE(form->BitBtn8->isEnabled());
  EXPECT_LT(form->BitBtn8->glyphColour().value(), 90);  // 接続 dark
  // The unit's display reaches the mirror within a few ticks.
  EXPECT_TRUE(TickUntil(*form, [&] {
    return Row(*form, 0).trimmed() == QString::fromStdString(unit.Row(0)).trimmed();
  })) << Row(*form, 0).toStdString();
}

TEST_F(Connecting, SucceedsAfterARetry) {
  sim::Recorder& unit = StartUnit();
  sim::Misbehaviour m;
  m.displayBeforeStatus = true;  // the first reply line is a display line, not the status
  unit.SetMisbehaviour(m);
  auto form = StartForm();
  // Once the unit has answered "E", it answers the retry's poll plainly. The
  // handshake blocks this thread, so a helper watches the unit.
  std::thread helper([&unit] {
    if (unit.transcript().WaitForSent(":", 5000ms)) unit.SetMisbehaviour(sim::Misbehaviour{});
  });
  form->UpdateActions();
  form->ConnectAction->trigger();
  helper.join();
  EXPECT_TRUE(form->session().Remote()) << Row(*form, 0).toStdString();
  EXPECT_EQ(unit.transcript().CommandCount("E"), 1u);
  EXPECT_EQ(unit.transcript().CommandCount("?"), 1u);  // the one retry's poll
  EXPECT_EQ(form->beeps, 0);
}

// A recorder that never answers, on the fake port: the three attempts take
// their whole length on the port's clock, and no time here.
TEST_F(Connecting, FailsAfterThreeAttempts) {
  WriteSetting("SerPort", std::to_string(kPort));
  FakePort port;
  FakePacer pacer(port);
  auto form = NewForm(port, pacer);
  form->Timer1->stop();
  form->show();
  std::vector<Qt::CursorShape> cursors;  // the application's cursor at each wait
  form->onWait = [&] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    cursors.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
  };
  form->UpdateActions();
  port.transcript.clear();
  form->ConnectAction->trigger();
  EXPECT_EQ(cursors, std::vector<Qt::CursorShape>(3, Qt::WaitCursor)) << "one wait per attempt, hourglass shown";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(form->session().Remote());
  EXPECT_EQ(form->beeps, 1);
  // 15 characters over " REQUEST...retry": the last cell of the row stays.
  EXPECT_EQ(Row(*form, 0), " FAILD!        y");
  EXPECT_EQ(Row(*form, 1), QString(16, ' '));
  // "E" at the idle rate, a poll after each attempt at the session rate, "Q"
  // for a unit that may have heard "E" after all, then back to the idle rate;
  // three waits of 2 s and three pauses of 100 ms.
  EXPECT_EQ(port.transcript, (std::vector<std::string>{"purge 9", "> E", "rate 9 @15", "purge 9", "> ?", "purge 9",
                                                       "> ?", "purge 9", "> ?", "> Q", "rate 9 @12", "purge 9"}));
  EXPECT_EQ(port.nowMs(), 6300);
  EXPECT_TRUE(form->session().ComOpened());
  form->UpdateActions();
  EXPECT_TRUE(form->ConnectAction->isEnabled());
}

using Remote = LinkTest;

TEST_F(Remote, KeysSendTheirCommandsByClickAndShortcut) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  Connect(*form, unit);
  form->UpdateActions();
  ASSERT_TRUE(form->OpePanel->isEnabled());

  const struct {
    const char* button;
    Qt::Key key;
    int tag;
  } keys[] = {{"BitBtn1", Qt::Key_F5, 4},     {"BitBtn2", Qt::Key_Left, 5}, {"BitBtn3", Qt::Key_Right, 6},
              {"BitBtn4", Qt::Key_Return, 7}, {"BitBtn5", Qt::Key_F9, 3},   {"BitBtn6", Qt::Key_F10, 2},
              {"BitBtn7", Qt::Key_F11, 1}};
  for (const auto& k : keys) {
    const std::string command = "K" + std::to_string(k.tag);
    QTest::mouseClick(form->findChild<QWidget*>(k.button), Qt::LeftButton);
    EXPECT_TRUE(unit.transcript().WaitForCommand(command, 2000ms, 1)) << k.button;
    QTest::keyClick(form.get(), k.key);
    EXPECT_TRUE(unit.transcript().WaitForCommand(command, 2000ms, 2)) << command;
  }
  Flush(*form, unit);
  for (int tag = 1; tag <= 7; ++tag) EXPECT_EQ(unit.transcript().CommandCount("K" + std::to_string(tag)), 2u) << tag;
}

TEST_F(Remote, KeysSendNothingOutsideRemoteMode) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  for (const Qt::Key key :
       {Qt::Key_F5, Qt::Key_Left, Qt::Key_Right, Qt::Key_Return, Qt::Key_F9, Qt::Key_F10, Qt::Key_F11})
    QTest::keyClick(form.get(), key);
  for (QAction* action : form->K_Action) action->trigger();
  Flush(*form, unit);
  for (int tag = 1; tag <= 7; ++tag) EXPECT_EQ(unit.transcript().CommandCount("K" + std::to_string(tag)), 0u) << tag;
}

TEST_F(Remote, PollsEveryTwentyTicks) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  Connect(*form, unit);
  const std::size_t before = unit.transcript().CommandCount("?");
  const std::int32_t first = form->session().TickCnt();
  std::size_t polls = 0;
  for (int i = 0; i < 60; ++i) {
    const std::size_t answers = unit.transcript().SentCount(":");
    Tick(*form);
    if (form->session().TickCnt() % 20 == 0) {
      // A poll went out: let its answer arrive before ticking on, as the
      // real 50 ms ticks would, so the watchdog stays quiet.
      ++polls;
      ASSERT_TRUE(unit.transcript().WaitForCommand("?", 2000ms, before + polls));
      ASSERT_TRUE(unit.transcript().WaitForSent(":", 2000ms, answers + 1));
      // A pty hands bytes over asynchronously: wait until they are readable
      // here, or back-to-back ticks could outrun them into the watchdog.
      ASSERT_TRUE(WaitUntil([] { return ComRxCount(kPort) > 0; }, 2s));
    }
  }
  EXPECT_EQ(polls, 3u);  // three multiples of 20 among the counts first+1 .. first+60
  EXPECT_EQ(form->session().TickCnt(), first + 60);
  EXPECT_TRUE(form->session().Remote());
  Flush(*form, unit);
  EXPECT_EQ(unit.transcript().CommandCount("?"), before + 4);  // three polls and the marker
}

TEST_F(Remote, WatchdogEndsTheSessionAfterFortySilentTicks) {
  sim::Recorder& unit = StartUnit();
  sim::Misbehaviour m;
  m.muteAfterRemote = true;  // after the connect the unit sends only what the test queues
  unit.SetMisbehaviour(m);
  auto form = StartForm();
  Connect(*form, unit);
  EXPECT_GT(form->session().RcvTmr(), 0);  // the connect's answer arms the watchdog
  // The last bytes the unit sends: queued behind the rest of its connect answer.
  unit.SendLine("A00WATCHDOG TEST 40");
  ASSERT_TRUE(TickUntil(*form, [&] { return Row(*form, 0) == "WATCHDOG TEST 40"; }));
  // The tick that received them reloaded 40 and counted down once.
  ASSERT_EQ(form->session().RcvTmr(), 39);

  ASSERT_TRUE(boxes_.texts.isEmpty());
  Tick(*form, 38);
  EXPECT_TRUE(boxes_.texts.isEmpty());
  EXPECT_TRUE(form->session().Remote());
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->BitBtn9->setFocus();  // the keyboard user's disconnect, ended under it by the box
  Tick(*form);                // 40 ticks after the byte: the box, closed by the closer
  ASSERT_EQ(boxes_.texts, QStringList{"応答がありません"});
  EXPECT_EQ(boxes_.captions, QStringList{"エラー"});
  boxes_.texts.clear();
  EXPECT_EQ(form->session().DevStt(), 0);
  EXPECT_EQ(form->session().RcvTmr(), -1);
  EXPECT_EQ(Row(*form, 0), " DISCONNECTED!  ");
  EXPECT_EQ(Row(*form, 1), QString(16, ' '));
  EXPECT_TRUE(unit.WaitForHostRate(9600, 2000ms));
  form->UpdateActions();
  EXPECT_TRUE(form->ConnectAction->isEnabled());
  EXPECT_FALSE(form->OpePanel->isEnabled());
  EXPECT_EQ(form->focusWidget(), form->BitBtn8) << "the focus went on to " << form->focusWidget();
}

TEST_F(Remote, AStatusAnswerArrivingDuringTheWatchdogBoxStillEndsTheSession) {
  sim::Recorder& unit = StartUnit();
  sim::Misbehaviour m;
  m.muteAfterRemote = true;
  unit.SetMisbehaviour(m);
  auto form = StartForm();
  Connect(*form, unit);
  unit.SendLine("A00LATE ANSWER TEST");
  ASSERT_TRUE(TickUntil(*form, [&] { return Row(*form, 0) == "LATE ANSWER TEST"; })) << Row(*form, 0).toStdString();
  ASSERT_EQ(form->session().RcvTmr(), 39);

  // While the box is open the ticks go on and the answer to the last poll
  // arrives: the remote bit is set again.
  bool lateAnswerTaken = false;
  boxes_.whileShown = [&] {
    unit.SendLine(":800100");
    lateAnswerTaken = WaitUntil([&] {
      form->Timer1Timer();
      return (form->session().DevStt() & 0x8000) != 0;
    });
  };
  Tick(*form, 39);
  ASSERT_EQ(boxes_.texts, QStringList{"応答がありません"});
  boxes_.texts.clear();
  boxes_.whileShown = nullptr;
  ASSERT_TRUE(lateAnswerTaken);

  // Whatever arrived meanwhile, the session is over after the box.
  EXPECT_FALSE(form->session().Remote());
  EXPECT_EQ(form->session().RcvTmr(), -1);
  EXPECT_TRUE(unit.WaitForHostRate(9600, 2000ms));
  EXPECT_EQ(Row(*form, 0), " DISCONNECTED!  ");
  form->UpdateActions();
  EXPECT_TRUE(form->ConnectAction->isEnabled());
  EXPECT_FALSE(form->DisConAction->isEnabled());
  EXPECT_FALSE(form->OpePanel->isEnabled());
  EXPECT_NE(form->LcdPanel->cell(0)->palette().color(QPalette::Window), kLit);

  // No polls at the idle rate and no second box.
  unit.SetCheckRate(false);
  const std::size_t polls = unit.transcript().CommandCount("?");
  Tick(*form, 60);
  Flush(*form, unit);
  EXPECT_EQ(unit.transcript().CommandCount("?"), polls + 1) << "only the marker";
}

TEST_F(Remote, DisconnectEndsTheSessionWhenTheUnitReports) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  Connect(*form, unit);
  form->UpdateActions();
  QTest::mouseClick(form->BitBtn9, Qt::LeftButton);
  EXPECT_TRUE(unit.transcript().WaitForCommand("Q", 2000ms));
  EXPECT_EQ(form->session().DevVer(), 0);
  ASSERT_TRUE(TickUntil(*form, [&] { return !form->session().Remote(); }));
  EXPECT_EQ(Row(*form, 0), " DISCONNECTED!  ");
  EXPECT_TRUE(unit.WaitForHostRate(9600, 2000ms));
  form->UpdateActions();
  EXPECT_NE(form->LcdPanel->cell(0)->palette().color(QPalette::Window), kLit);
}

TEST_F(Remote, ClosingTheWindowDisconnectsBeforeTheSettingsAreWritten) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  Connect(*form, unit);
  form->close();
  EXPECT_TRUE(unit.transcript().WaitForCommand("Q", 2000ms));
  EXPECT_EQ(Settings().ReadInteger("Option", "SerPort", 0), static_cast<int>(kPort));
}

TEST_F(Remote, ClosingWithoutASessionSendsNothing) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  form->close();
  // The closed window has freed its port: the marker goes through it opened
  // anew, after everything the window sent.
  ASSERT_TRUE(ComOpen(kPort, kRateIdle, 0)) << ComLastError();
  ASSERT_NE(ComWrite(kPort, "?\r"), 0);
  ASSERT_TRUE(unit.transcript().WaitForCommand("?", 2000ms, 1));
  EXPECT_EQ(unit.transcript().CommandCount("Q"), 0u);
}

using Focus = LinkTest;

// Presses `key` where the keyboard focus is, as the keyboard does.
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr) << "nothing has the focus";
  QTest::keyClick(focus, key, modifiers);
}

// The controls Tab visits from the focus on, until it is back.
QStringList TabCycle() {
  QStringList visited;
  const QWidget* start = QApplication::focusWidget();
  for (int i = 0; i < 10; ++i) {
    PressKey(Qt::Key_Tab);
    visited << QApplication::focusWidget()->objectName();
    if (QApplication::focusWidget() == start) break;
  }
  return visited;
}

// Every control is a Tab stop, the focus starts on connect, and a port
// button that its press disables hands the focus to its counterpart: Space,
// Space connects and disconnects and never reaches the exit button.
TEST_F(Focus, TabVisitsEveryControlAndSpaceConnectsAndDisconnects) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn8) << "the first focus is on connect";
  EXPECT_EQ(TabCycle(), QStringList({"SlvComboBox", "ExitButton", "PortComboBox", "BitBtn8"})) << "disconnect is off";

  PressKey(Qt::Key_Space);  // blocks for the handshake
  ASSERT_TRUE(form->session().Remote());
  ASSERT_TRUE(unit.WaitForRemote(true, 2000ms));
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn9) << "the focus moved on to " << QApplication::focusWidget();
  EXPECT_EQ(TabCycle(), QStringList({"SlvComboBox", "ExitButton", "PortComboBox", "BitBtn9"})) << "connect is off";

  PressKey(Qt::Key_Space);
  EXPECT_TRUE(unit.transcript().WaitForCommand("Q", 2000ms));
  ASSERT_TRUE(TickUntil(*form, [&] { return !form->session().Remote(); }));
  form->UpdateActions();
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn8);
  EXPECT_TRUE(form->isVisible()) << "the second Space closed the window";
  // A person takes longer between presses than the unit takes to look at the
  // line again: a pty tells it of no rate change, so an "E" written before it
  // has seen 9600 and after the connect has switched to 57600 would reach it
  // as noise at 57600, and the retries' polls cannot make up for that.
  ASSERT_TRUE(unit.WaitForHostRate(9600, 2000ms));

  PressKey(Qt::Key_Space);  // and connects again
  EXPECT_TRUE(form->session().Remote());
  EXPECT_EQ(QApplication::focusWidget(), form->BitBtn9);
}

// Without a port there is nothing to connect to: the focus starts on the
// port selector, and Tab skips both port buttons.
TEST_F(Focus, StartsOnThePortSelectorWithoutAPort) {
  auto form = StartForm(0);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(QApplication::focusWidget(), form->PortComboBox);
  EXPECT_EQ(TabCycle(), QStringList({"SlvComboBox", "ExitButton", "PortComboBox"}));
}

// Shift+F10 opens the popup menu, as the Menu key does, and presses no
// recorder key (F10 is stop).
TEST_F(Focus, ShiftF10OpensThePopupMenu) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  Connect(*form, unit);
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  PressKey(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(form->PopupMenu1->isVisible());
  form->PopupMenu1->close();
  Flush(*form, unit);
  EXPECT_EQ(unit.transcript().CommandCount("K2"), 0u);
}

using PortChange = LinkTest;

TEST_F(PortChange, ChoosingAnotherPortOpensItAtTheIdleRate) {
  sim::Recorder& first = StartUnit(kPort);
  sim::Recorder& second = StartUnit(11);
  auto form = StartForm();
  ASSERT_TRUE(first.WaitForHostRate(9600, 2000ms));
  const int index = form->PortComboBox->findText("11");
  ASSERT_GE(index, 0);
  form->PortComboBox->setCurrentIndex(index);
  emit form->PortComboBox->activated(index);
  EXPECT_EQ(form->session().ComNo(), 11);
  EXPECT_TRUE(form->session().ComOpened());
  EXPECT_EQ(SettledHostRate(second), 9600u);

  // The port in use again: nothing happens.
  emit form->PortComboBox->activated(index);
  EXPECT_TRUE(form->session().ComOpened());
  EXPECT_EQ(form->session().ComNo(), 11);
  form->close();
  EXPECT_EQ(Settings().ReadInteger("Option", "SerPort", 0), 11);
}

TEST_F(PortChange, AWheelOverTheSelectorsWithoutFocusChangesNothing) {
  StartUnit(kPort);
  StartUnit(11);
  auto form = StartForm();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  for (QComboBox* selector : {form->PortComboBox, form->SlvComboBox}) {
    ASSERT_FALSE(selector->hasFocus());
    const int index = selector->currentIndex();
    for (const int notch : {-120, 120, -120}) {
      const QPointF at(selector->width() / 2.0, selector->height() / 2.0);
      QWheelEvent wheel(at, selector->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(selector, &wheel);
    }
    EXPECT_EQ(selector->currentIndex(), index) << selector->objectName().toStdString();
  }
  EXPECT_EQ(form->session().ComNo(), static_cast<int>(kPort));
  EXPECT_TRUE(form->session().ComOpened());
}

TEST_F(PortChange, TheFirstConnectOnANewlyChosenPortSucceeds) {
  // The emulator takes a byte as sent at its rate when the host's rate showed
  // it just before or after, so a unit in remote mode may hear the "E" sent
  // right before the switch to 57600: it connects on the first attempt or on
  // the retry. An idle unit must connect on the first attempt.
  struct Case {
    const char* name;
    bool leftInRemoteMode;
    std::size_t maxRetryPolls;
  };
  const Case cases[] = {
      {"idle recorder: at once", false, 0},
      {"recorder still in remote mode from an earlier run", true, 1},
  };
  sim::Recorder& first = StartUnit(kPort);
  unsigned port = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Recorder& chosen = StartUnit(port);
    if (c.leftInRemoteMode) {
      ASSERT_TRUE(ComOpen(port, kRateIdle, 0));
      ComWrite(port, "E\r");
      ASSERT_TRUE(chosen.WaitForRemote(true, 2000ms));
      ComClose(port);
    }
    auto form = StartForm();
    ASSERT_TRUE(first.WaitForHostRate(9600, 2000ms));
    const int index = form->PortComboBox->findText(QString::number(port));
    ASSERT_GE(index, 0);
    form->PortComboBox->setCurrentIndex(index);
    emit form->PortComboBox->activated(index);
    ASSERT_TRUE(form->session().ComOpened());
    EXPECT_EQ(SettledHostRate(chosen), 9600u);

    form->UpdateActions();
    form->ConnectAction->trigger();  // blocks for the handshake
    EXPECT_TRUE(form->session().Remote()) << Row(*form, 0).toStdString();
    EXPECT_EQ(form->beeps, 0);
    EXPECT_TRUE(chosen.WaitForRemote(true, 2000ms));
    EXPECT_LE(chosen.transcript().CommandCount("?"), c.maxRetryPolls);
    form->close();
    form.reset();
    for (unsigned n = 1; n <= kComPortCount; ++n) ComClose(n);
    ++port;
  }
}

}  // namespace
}  // namespace kolven::test
