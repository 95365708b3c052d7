// The form core both windows are built on: the first show and first close
// it turns into the form's FormShow and FormClose, and its waits on the port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>

#include "form_core.h"
#include "support/event_wait.h"
#include "support/fakes.h"

namespace kolven::ui {
namespace {

// Runs FormCore on a bare widget with a fake port and pacer, so no real device takes part. The
// test form counts how often its two hooks are called and re-exports the wait and the closed flag,
// which lets a test drive the form directly and then compare counters.
class CoreForm final : public QWidget, public FormCore {
 public:
  CoreForm(const QString& settingsPath, PortIo& io, Pacer& pacer) : FormCore(*this, kSlaveVariant, io, pacer) {
    OpenSettings(settingsPath);
  }

  using FormCore::AwaitInput;
  using FormCore::FormClosed;
  int shows = 0;
  int closes = 0;

 protected:
  void FormShow() override { ++shows; }
  void FormClose() override { ++closes; }
};

class FormCoreTest : public ::testing::Test {
 protected:
  // Order matters: pacer_ is built on port_, and form_ takes the folder's path and both fakes, so
  // it comes last and is destroyed first.
  QTemporaryDir dir_;
  test::FakePort port_;
  test::FakePacer pacer_{port_};
  CoreForm form_{dir_.filePath(QStringLiteral("core.ini")), port_, pacer_};
};

TEST_F(FormCoreTest, OnlyTheFirstShowAndTheFirstCloseReachTheForm) {
  form_.show();
  EXPECT_EQ(form_.shows, 1);
  form_.hide();
  form_.show();
  EXPECT_EQ(form_.shows, 1);

  // The earlier hide() does not count as a close.
  EXPECT_FALSE(form_.FormClosed());
  EXPECT_TRUE(form_.close());
  EXPECT_TRUE(form_.FormClosed());
  form_.show();
  EXPECT_TRUE(form_.close());
  EXPECT_EQ(form_.closes, 1);
  EXPECT_EQ(form_.shows, 1);
}

TEST_F(FormCoreTest, AWaitPaintsWhatChangedAndRunsNothingElse) {
  QLabel label(QStringLiteral("before"));
  label.show();
  ASSERT_TRUE(test::WaitUntil([&] { return label.isVisible(); }));
  // Flushes the label's first paints before the filter goes in, so that only the later text change
  // is counted.
  QCoreApplication::processEvents();
  int paints = 0, timers = 0, queued = 0;
  struct PaintCounter : QObject {
    int& count;
    explicit PaintCounter(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count;
      return false;
    }
  } counter(paints);
  label.installEventFilter(&counter);
  QTimer busy;
  QObject::connect(&busy, &QTimer::timeout, [&] { ++timers; });
  // A zero interval is due on every pass of the event loop, so ordinary event processing inside
  // the wait would raise `timers`.
  busy.start(0);
  QMetaObject::invokeMethod(
      &label, [&] { ++queued; }, Qt::QueuedConnection);
  label.setText(QStringLiteral("after"));

  form_.AwaitInput(1, std::chrono::milliseconds(5));  // the fake port: the wait takes no time
  EXPECT_GE(paints, 1) << "the changed label is painted while the thread waits";
  EXPECT_EQ(timers, 0);
  EXPECT_EQ(queued, 0);
  busy.stop();
  // The queued call was held back, not lost: it runs now, once.
  QCoreApplication::processEvents();
  EXPECT_EQ(queued, 1);
}

}  // namespace
}  // namespace kolven::ui
