#include "error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace kolven {
namespace {

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool okButton = false;
  bool modal = false;
};

// Shows the box and closes it from a timer once it is the active modal
// window; returns what the box looked like.
std::optional<SeenBox> ShowAndClose(const QString& text, const QString& caption) {
  std::optional<SeenBox> seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    seen = SeenBox{box->windowTitle(),
                   box->text(),
                   box->icon(),
                   static_cast<int>(box->buttons().size()),
                   box->button(QMessageBox::Ok) != nullptr,
                   box->isModal()};
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  // A box that never appears must not hang the test: a second timer gives up.
  QTimer::singleShot(10000, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  ShowErrorBox(text, caption);
  return seen;
}

TEST(ErrorBoxTest, EmptyCaptionGivesTheJapaneseErrorCaption) {
  const std::optional<SeenBox> seen = ShowAndClose(QStringLiteral("応答がありません"), QString());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->title, QStringLiteral("エラー"));
  EXPECT_EQ(seen->text, QStringLiteral("応答がありません"));
  EXPECT_EQ(seen->icon, QMessageBox::Critical);
  EXPECT_EQ(seen->buttons, 1);
  EXPECT_TRUE(seen->okButton);
  EXPECT_TRUE(seen->modal);
}

TEST(ErrorBoxTest, GivenCaptionIsUsedUnchanged) {
  const std::optional<SeenBox> seen = ShowAndClose("port busy", "KOLVEN Slave3");
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->title, "KOLVEN Slave3");
  EXPECT_EQ(seen->text, "port busy");
}

TEST(ErrorBoxTest, TimersKeepRunningWhileTheBoxIsShown) {
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(5);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != nullptr && ticks >= 3) box->button(QMessageBox::Ok)->click();
  });
  closer.start(5);
  ShowErrorBox("x", "");
  EXPECT_GE(ticks, 3);
}

TEST(ErrorBoxTest, AClosingProgramsBoxClosesByItself) {
  QString seen;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) seen = box->text();
  });
  poll.start();
  // Nobody closes this box; a stuck one would be closed here after 10 s and fail the test.
  bool expired = false;
  QTimer::singleShot(8000, [&] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      expired = true;
      w->close();
    }
  });
  ShowErrorBoxFor(SettingsNotSavedText("/x/KolvenUtl.INI", "disk full"), QString(), 200);
  EXPECT_FALSE(expired);
  EXPECT_EQ(seen, QStringLiteral("設定を保存できませんでした。\n/x/KolvenUtl.INI\ndisk full"));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The box belongs to the form that shows it, not to whichever window is
// active, and a form that closes takes its open box with it.
TEST(ErrorBoxTest, TheBoxBelongsToItsFormAndEndsWithIt) {
  QWidget form;
  form.show();
  QWidget other;  // another window, active when the box opens
  other.show();
  QApplication::setActiveWindow(&other);
  QWidget* parent = nullptr;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    parent = box->parentWidget();
    CloseErrorBoxes(form);
  });
  closer.start(5);
  ShowErrorBox("x", "", &form);  // returns once the form's boxes are closed
  EXPECT_EQ(parent, &form);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace kolven
