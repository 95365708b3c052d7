// The display as a screen reader has it, with Qt's accessibility bridge on
// (run in a11y_world.sh): one text of both rows with the cursor, one update
// event per display line and none from the 32 cells.
#include <QAccessible>
#include <QLabel>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "lcd_view.h"
#include "session.h"
#include "support/event_wait.h"
#include "support/fakes.h"

namespace kolven::ui {
namespace {

using namespace std::chrono_literals;

struct Heard {
  QAccessible::Event type;
  QObject* object;
  int position;      // text events: where the change starts or the cursor is
  QString removed;   // text updates
  QString inserted;  // text updates
};

std::vector<Heard>& heard() {
  static std::vector<Heard> events;
  return events;
}

void Record(QAccessibleEvent* event) {
  Heard h{event->type(), event->object(), -1, QString(), QString()};
  if (event->type() == QAccessible::TextUpdated) {
    const auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
    h.position = update->changePosition();
    h.removed = update->textRemoved();
    h.inserted = update->textInserted();
  } else if (event->type() == QAccessible::TextCaretMoved) {
    h.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
  }
  heard().push_back(h);
}

class LcdAccessible : public testing::Test {
 protected:
  void SetUp() override {
    // The bridge comes on once it has reached the accessibility bus.
    ASSERT_TRUE(test::WaitUntil([] { return QAccessible::isActive(); }, 10s))
        << "accessibility is off: run in tests/desktop/a11y_world.sh";
    view_.setModel(&rig_.session.lcd());
    view_.show();
    heard().clear();
    previous_ = QAccessible::installUpdateHandler(Record);
  }
  void TearDown() override { QAccessible::installUpdateHandler(previous_); }

  std::vector<Heard> Of(QObject* object, QAccessible::Event type) const {
    std::vector<Heard> found;
    for (const Heard& h : heard())
      if (h.object == object && h.type == type) found.push_back(h);
    return found;
  }
  // Events from anything but the view itself (the cells, say).
  std::size_t NotFromView() const {
    std::size_t n = 0;
    for (const Heard& h : heard()) n += h.object != &view_ ? 1 : 0;
    return n;
  }
  QAccessibleTextInterface& Text() {
    QAccessibleInterface* display = QAccessible::queryAccessibleInterface(&view_);
    EXPECT_NE(display, nullptr);
    EXPECT_NE(display->textInterface(), nullptr);
    return *display->textInterface();
  }
  QString AllText() {
    QAccessibleTextInterface& text = Text();
    return text.text(0, text.characterCount());
  }

  test::Rig rig_{kMasterVariant};
  LcdView view_;
  QAccessible::UpdateHandler previous_ = nullptr;
};

const QString kBlankRow(16, QLatin1Char(' '));

TEST_F(LcdAccessible, BothRowsAreOneTextUpdatedOncePerDisplayLine) {
  rig_.session.ProcessLine("A00PLAY    00:00:01");
  EXPECT_EQ(AllText(), QStringLiteral("PLAY    00:00:01\n") + kBlankRow);
  auto updates = Of(&view_, QAccessible::TextUpdated);
  ASSERT_EQ(updates.size(), 1U) << "one event for the line, not one per cell";
  EXPECT_EQ(updates[0].position, 0);
  EXPECT_EQ(updates[0].inserted, QStringLiteral("PLAY    00:00:01"));

  rig_.session.ProcessLine("A40P01  S1  LP 002");
  EXPECT_EQ(AllText(), QStringLiteral("PLAY    00:00:01\nP01  S1  LP 002 "));
  updates = Of(&view_, QAccessible::TextUpdated);
  ASSERT_EQ(updates.size(), 2U);
  EXPECT_EQ(updates[1].position, 17) << "the second row starts after the line break";
  EXPECT_EQ(updates[1].inserted, QStringLiteral("P01  S1  LP 002"));
  EXPECT_EQ(updates[1].removed, QString(15, QLatin1Char(' ')));

  // The time ticks on: only what changed is told, in one event.
  rig_.session.ProcessLine("A00PLAY    00:00:02");
  updates = Of(&view_, QAccessible::TextUpdated);
  ASSERT_EQ(updates.size(), 3U);
  EXPECT_EQ(updates[2].position, 15);
  EXPECT_EQ(updates[2].removed, QStringLiteral("1"));
  EXPECT_EQ(updates[2].inserted, QStringLiteral("2"));

  // The same line again changes nothing and tells nothing.
  rig_.session.ProcessLine("A00PLAY    00:00:02");
  EXPECT_EQ(Of(&view_, QAccessible::TextUpdated).size(), 3U);
  EXPECT_EQ(NotFromView(), 0U) << "the cells announced their own captions";
}

TEST_F(LcdAccessible, TheCursorIsTheModelsAndTheCellsAreHidden) {
  rig_.session.ProcessLine("A00MENU");
  EXPECT_EQ(Text().cursorPosition(), 4) << "after what was written";
  rig_.session.ProcessLine("P45");  // row two, column five
  EXPECT_EQ(Text().cursorPosition(), 22);
  const auto moves = Of(&view_, QAccessible::TextCaretMoved);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().position, 22);
  EXPECT_EQ(Of(&view_, QAccessible::TextUpdated).size(), 1U) << "a cursor move is not a text change";

  // Written past the last cell: the cursor is at the end of the text.
  rig_.session.ProcessLine("A4F!");
  EXPECT_EQ(Text().cursorPosition(), Text().characterCount());

  // A screen reader finds a character where the cell shows it, and no cells.
  QAccessibleInterface* display = QAccessible::queryAccessibleInterface(&view_);
  EXPECT_EQ(display->childCount(), 0);
  const QRect cell = view_.cell(20)->geometry();
  EXPECT_EQ(Text().characterRect(21), QRect(view_.mapToGlobal(cell.topLeft()), cell.size()));
  EXPECT_EQ(Text().offsetAtPoint(view_.mapToGlobal(cell.center())), 21);
  EXPECT_EQ(Text().characterRect(16), QRect()) << "the line break has no cell";
  EXPECT_EQ(NotFromView(), 0U);
}

}  // namespace
}  // namespace kolven::ui
