// A wheel over a guarded selector changes it only while it has the focus.
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "wheel_guard.h"

namespace kolven::ui {
namespace {

// One notch down over the middle of `widget`, as the window system sends it.
void WheelNotch(QWidget& widget) {
  const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
  QWheelEvent wheel(at, widget.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&widget, &wheel);
}

TEST(WheelGuard, AWheelOverASelectorWithoutFocusChangesNothing) {
  QWidget window;
  auto* other = new QComboBox(&window);
  auto* selector = new QComboBox(&window);
  selector->move(0, 40);
  selector->addItems({"1", "3", "5"});
  selector->setCurrentIndex(0);
  IgnoreWheelWithoutFocus({selector});
  QSignalSpy activated(selector, &QComboBox::activated);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  other->setFocus();
  ASSERT_FALSE(selector->hasFocus());

  WheelNotch(*selector);
  EXPECT_EQ(selector->currentIndex(), 0);
  EXPECT_EQ(activated.count(), 0);
  EXPECT_FALSE(selector->hasFocus()) << "a wheel gives no focus";

  // Chosen on purpose: clicked, it has the focus and the wheel works as usual.
  QTest::mouseClick(selector, Qt::LeftButton);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  ASSERT_TRUE(selector->hasFocus());
  WheelNotch(*selector);
  EXPECT_EQ(selector->currentIndex(), 1);
  EXPECT_EQ(activated.count(), 1);
}

}  // namespace
}  // namespace kolven::ui
