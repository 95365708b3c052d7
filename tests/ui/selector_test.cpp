// A selector changes only on purpose: the wheel only while it has the focus,
// the keyboard only through its open list.
#include <QAbstractItemView>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "selector.h"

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
  auto* selector = new Selector(&window);
  selector->move(0, 40);
  selector->addItems({"1", "3", "5"});
  selector->setCurrentIndex(0);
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

TEST(WheelGuard, TabReachesASelectorWhoseKeysChooseOnlyInItsOpenList) {
  QWidget window;
  auto* before = new QComboBox(&window);
  auto* selector = new Selector(&window);
  selector->move(0, 40);
  selector->addItems({"1", "3", "5", "7"});
  selector->setCurrentIndex(1);
  QSignalSpy activated(selector, &QComboBox::activated);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  before->setFocus();
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(selector->hasFocus()) << "Tab reaches the selector";

  // Keys that step or search a closed combo box choose nothing here.
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Press press :
       {Press{Qt::Key_Down, Qt::NoModifier}, Press{Qt::Key_Up, Qt::NoModifier}, Press{Qt::Key_PageDown, Qt::NoModifier},
        Press{Qt::Key_End, Qt::NoModifier}, Press{Qt::Key_Home, Qt::NoModifier}, Press{Qt::Key_7, Qt::NoModifier}}) {
    QTest::keyClick(selector, press.key, press.modifiers);
    EXPECT_EQ(selector->currentIndex(), 1) << QKeySequence(press.key).toString().toStdString();
  }
  EXPECT_EQ(activated.count(), 0);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  // Alt+Down opens the list; there a choice is made deliberately.
  QTest::keyClick(selector, Qt::Key_Down, Qt::AltModifier);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr) << "Alt+Down opens the list";
  QTest::keyClick(selector->view(), Qt::Key_Down);
  QTest::keyClick(selector->view(), Qt::Key_Return);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(selector->currentIndex(), 2);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).toInt(), 2);
}

}  // namespace
}  // namespace kolven::ui
