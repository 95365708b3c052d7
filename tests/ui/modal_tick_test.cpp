// The error box of a session keeps the tick going while it is shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include "modal_tick.h"
#include "support/event_wait.h"

namespace kolven::ui {
namespace {

// Closes the first message box once `ready` holds (bounded: 5 s).
void CloseBoxWhen(const std::function<bool()>& ready, QString* caption) {
  auto* poll = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [=] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || (!ready() && clock->elapsed() < 5000)) return;
    *caption = box->windowTitle();
    box->done(QMessageBox::Ok);
    poll->stop();
    poll->deleteLater();
    delete clock;
  });
  poll->start(5);
}

// The box is opened from inside the tick's own handler, as the watchdog does.
TEST(ModalTick, TicksGoOnWhileTheBoxIsShownAndStopAfterwards) {
  QTimer tick;
  tick.setInterval(20);
  int ticks = 0;
  bool boxShown = false;
  QString caption;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (boxShown) return;
    boxShown = true;
    CloseBoxWhen([&] { return ticks >= 3; }, &caption);
    ShowErrorBoxTicking(
        QStringLiteral("応答がありません"), tick, [&] { ++ticks; }, nullptr);
    tick.stop();
  });
  tick.start();
  EXPECT_TRUE(test::WaitUntil([&] { return boxShown && !tick.isActive(); }, std::chrono::seconds(10)));
  EXPECT_EQ(caption, QString::fromUtf8("エラー"));
  EXPECT_GE(ticks, 3);
  const int after = ticks;
  test::WaitUntil([] { return false; }, std::chrono::milliseconds(100));  // time for a stray tick
  EXPECT_EQ(ticks, after);                                                // the stand-in ended with the box
}

TEST(ModalTick, AStoppedTickStaysStopped) {
  QTimer tick;
  tick.setInterval(10);
  int ticks = 0;
  QString caption;
  QElapsedTimer clock;
  clock.start();
  CloseBoxWhen([&] { return clock.elapsed() > 100; }, &caption);
  ShowErrorBoxTicking(
      QStringLiteral("x"), tick, [&] { ++ticks; }, nullptr);
  EXPECT_EQ(caption, QString::fromUtf8("エラー"));
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace kolven::ui
