// What the real slave monitor window hands its display server while nothing
// it shows changes: its ticks must not paint, flush or schedule a repaint,
// in a session or not; while the indicator flickers, it alone repaints, once
// a tick, inside its own 11 x 11 pixels.
#include <QPaintEvent>
#include <QWindow>

#include <map>

#include "lcd_view.h"
#include "rcv_led.h"
#include "slave_fixture.h"

namespace kolven::test {
namespace {

// Everything the application would draw: each widget's paint events with
// the region painted, and every update request (the window's repaint manager
// paints what is dirty and flushes it to the display; sent at once by a
// repaint, posted by an update).
class DrawingCounter : public QObject {
 public:
  DrawingCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~DrawingCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  DrawingCounter(const DrawingCounter&) = delete;
  DrawingCounter& operator=(const DrawingCounter&) = delete;

  std::map<QObject*, int> paints;
  std::map<QObject*, QRegion> painted;
  int updateRequests = 0;

  int TotalPaints() const {
    int total = 0;
    for (const auto& [widget, count] : paints) total += count;
    return total;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++paints[watched];
      painted[watched] += static_cast<QPaintEvent*>(event)->region();
    } else if (event->type() == QEvent::UpdateRequest) {
      ++updateRequests;
    }
    return false;
  }
};

struct SteadyCase {
  const char* name;
  bool connect;
  sim::DmxMode dmx;
  bool flickers;  // the indicator changes on every tick
};

class SteadyState : public SlaveTest, public testing::WithParamInterface<SteadyCase> {};

constexpr unsigned kPort = 4;
// Two status polls' worth of ticks.
constexpr int kTicks = 40;

// One tick as the timer runs it, then the event loop turns once (posted
// updates and the idle action update run). A tick that polled waits for the
// answer, which the next tick reads: ticks run much faster than 50 ms here,
// and a late answer would let the watchdog fire.
void Tick(TestSlaveForm& form) {
  form.Timer1Timer();
  ASSERT_TRUE(EventLoopTurns());
  if (form.session().Remote() && form.session().TickCnt() % 20 == 0) {
    ASSERT_TRUE(PollUntil([&] { return ComRxCount(static_cast<unsigned>(form.session().ComNo())) > 0; }, 5000ms));
  }
}

TEST_P(SteadyState, TicksThatChangeNothingVisibleDrawNothing) {
  const SteadyCase& c = GetParam();
  sim::Recorder& unit = StartUnit(kPort, c.dmx);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  ASSERT_TRUE(form->session().ComOpened());
  form->show();
  ASSERT_TRUE(WaitUntil([&] { return form->windowHandle() && form->windowHandle()->isExposed(); }));
  if (c.connect) {
    form->UpdateActions();
    form->ConnectAction->trigger();
    ASSERT_TRUE(form->session().Remote());
    ASSERT_TRUE(form->TickUntil([&] { return RowText(form->session().lcd(), 1) == unit.Row(1); }));
  }
  // Past the first paint, the connect's display and a status poll and its answer.
  const std::size_t polls = unit.transcript().CommandCount("?");
  for (int i = 0; i < kTicks / 2; ++i) Tick(*form);
  if (c.connect) {
    ASSERT_TRUE(unit.transcript().WaitForCommand("?", 2000ms, polls + 1));
  }
  Tick(*form);

  DrawingCounter counter;
  const std::size_t pollsBefore = unit.transcript().CommandCount("?");
  for (int i = 0; i < kTicks; ++i) Tick(*form);

  // The ticks did run: two polls went out in a session.
  EXPECT_EQ(unit.transcript().CommandCount("?") - pollsBefore, c.connect ? 2u : 0u);
  const QObject* led = form->RcvLED;
  EXPECT_EQ(counter.paints[form->RcvLED], c.flickers ? kTicks : 0) << "the indicator's repaints";
  EXPECT_EQ(counter.TotalPaints() - counter.paints[form->RcvLED], 0) << "nothing else is painted";
  for (const auto& [widget, count] : counter.paints) {
    EXPECT_TRUE(widget == led) << qPrintable(widget->objectName()) << " painted " << count << " times";
  }
  if (c.flickers) {
    EXPECT_EQ(counter.painted[form->RcvLED], QRegion(form->RcvLED->rect())) << "its own pixels only";
  }
  // The window's repaint manager flushes to the display on each update
  // request: one a tick for the flicker, sent at once, none posted for later.
  EXPECT_EQ(counter.updateRequests, c.flickers ? kTicks : 0) << "flushes of the window";
}

using Resting = SlaveTest;

// A window with its port open and no session has nothing to tick: its timer
// rests instead of waking the program 20 times a second, and counts the
// ticks it left out. The connect wakes it; the ticks go on on their grid.
TEST_F(Resting, AWindowWithNothingToTickRestsUntilTheConnectWakesIt) {
  StartUnit(kPort, sim::DmxMode::On);
  StorePort(1, kPort);
  auto form = NewForm(QStringLiteral("-1"));
  ASSERT_TRUE(form->session().ComOpened());
  int wakeUps = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, [&] { ++wakeUps; });
  const auto started = std::chrono::steady_clock::now();
  form->Timer1->start();  // the fixture stopped it
  ASSERT_TRUE(WaitUntil([&] { return form->Timer1->interval() > ui::kTickMs; })) << "the timer does not rest";
  EXPECT_EQ(form->ComSttLabel->text(), QStringLiteral("OK")) << "a tick ran first";

  // The event loop turns for 1.2 s: the timer wakes the window once a
  // second at most (a busy machine only delays it), and the tick count
  // still follows the time.
  const std::int32_t ticks = form->session().TickCnt();
  const auto restFrom = std::chrono::steady_clock::now();
  wakeUps = 0;
  WaitUntil([&] { return std::chrono::steady_clock::now() - restFrom >= 1200ms; });
  EXPECT_LE(wakeUps, 2);

  form->UpdateActions();
  form->ConnectAction->trigger();
  ASSERT_TRUE(form->session().Remote());
  ASSERT_TRUE(EventLoopTurns());
  const auto woken = std::chrono::steady_clock::now();
  EXPECT_LE(form->Timer1->interval(), ui::kTickMs) << "the session wakes the timer";
  // Every 50 ms since the rest began is counted, and no more than since the start.
  EXPECT_GE(form->session().TickCnt() - ticks, 24);
  EXPECT_LE(form->session().TickCnt(), (woken - started) / 50ms + 1);
  // And it ticks every 50 ms again.
  const std::int32_t woke = form->session().TickCnt();
  EXPECT_TRUE(WaitUntil([&] { return form->session().TickCnt() >= woke + 3; }));
  EXPECT_EQ(form->Timer1->interval(), ui::kTickMs);
}

INSTANTIATE_TEST_SUITE_P(Window, SteadyState,
                         testing::Values(SteadyCase{"PortOpenNoSession", false, sim::DmxMode::On, false},
                                         SteadyCase{"RemoteWithoutDmx", true, sim::DmxMode::Off, false},
                                         SteadyCase{"RemoteWithDmx", true, sim::DmxMode::On, true}),
                         [](const testing::TestParamInfo<SteadyCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kolven::test
