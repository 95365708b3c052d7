// The real slave monitor window: identity, layout, moving by the ears, the
// idle action update and the per-slave settings files (with emulated units
// on pseudo-terminals where a port must open).
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include "glyph_button.h"
#include "lcd_view.h"
#include "rcv_led.h"
#include "slave_fixture.h"

namespace kolven::test {
namespace {

using Identity = SlaveTest;
using Layout = SlaveTest;
using Moving = SlaveTest;
using SettingsFiles = SlaveTest;

// A minus and one digit choose the slave, zero included, and white space around them does no harm.
// No argument, two digits, a missing minus or a letter fall back to slave 1: "-12" gives 1, not 12
// or 2. The number must then show up alike in the window title, the label and the settings path.
TEST_F(Identity, CaptionTitleAndSettingsFileFollowTheArgument) {
  const struct {
    const char* argument;
    int slave;
  } cases[] = {{"", 1}, {"-3", 3}, {"-12", 1}, {"3", 1}, {"-x", 1}, {"-0", 0}, {" -7\t", 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    {
      auto form = NewForm(QString::fromLatin1(c.argument));
      EXPECT_EQ(form->windowTitle(), QStringLiteral("KOLVEN Slave%1").arg(c.slave));
      EXPECT_EQ(form->SlaveLabel->text(), QStringLiteral("スレーブ %1").arg(c.slave));
      EXPECT_EQ(QString::fromStdString(form->iniFile().Path()), SettingsPath(c.slave));
      form->close();
    }
    EXPECT_TRUE(QFile::exists(SettingsPath(c.slave)));
    // Four of the rows end at slave 1. Without this removal the file left by one of them would
    // satisfy the existence check of the next, even if that form had written nothing.
    QFile::remove(SettingsPath(c.slave));
  }
}

// Places are pinned to the pixel, as the designed strip has them. The display cells are 18 pixels
// apart with 16 to a row, so cell 17 is the second cell of row 2 and sits at x = 1 * 18 + 4 = 22,
// y = 27.
TEST_F(Layout, ComponentsSitWhereTheStripHasThem) {
  auto form = NewForm(QStringLiteral("-2"));
  EXPECT_EQ(form->size(), QSize(772, 75));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_STREQ(form->metaObject()->className(), "kolven::TDedEzaForm");
  EXPECT_EQ(form->objectName(), "DedEzaForm");
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(20, 20, 20));

  // Because positions count from the parent, a wrong parent would shift a widget on the screen
  // even with the right numbers: LcdPanel at (15, 12) in OpePanel at (30, 2) lies at (45, 14) in
  // the form. Hence the parent is compared as well.
  const struct {
    const char* name;
    QRect geometry;  // within the parent
    const char* parent;
  } places[] = {
      {"OpePanel", {30, 2, 710, 71}, "DedEzaForm"},      {"LcdPanel", {15, 12, 292, 50}, "OpePanel"},
      {"RcvLED", {327, 31, 11, 11}, "OpePanel"},         {"SlvGroupBox", {358, 6, 240, 57}, "OpePanel"},
      {"PortComboBox", {48, 23, 50, 21}, "SlvGroupBox"}, {"ComSttLabel", {104, 27, 30, 15}, "SlvGroupBox"},
      {"BitBtn8", {140, 22, 44, 24}, "SlvGroupBox"},     {"BitBtn9", {185, 22, 44, 24}, "SlvGroupBox"},
  };
  for (const auto& place : places) {
    auto* widget = form->findChild<QWidget*>(QString::fromLatin1(place.name));
    // Must stop the test here, since the next lines dereference the pointer.
    ASSERT_NE(widget, nullptr) << place.name;
    EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    EXPECT_EQ(widget->parentWidget()->objectName(), place.parent) << place.name;
  }
  // Labels sized to their captions, at their designed places.
  const struct {
    const char* name;
    const char* text;
    QPoint pos;
    const char* parent;
  } labels[] = {
      {"Label3", "DMX", {322, 14}, "OpePanel"},
      {"SlaveLabel", "スレーブ 2", {370, 6}, "OpePanel"},
      {"Label1", "COM", {11, 27}, "SlvGroupBox"},
      {"ComSttLabel", "--", {104, 27}, "SlvGroupBox"},
  };
  for (const auto& l : labels) {
    auto* label = form->findChild<QLabel*>(QString::fromLatin1(l.name));
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->text(), QString::fromUtf8(l.text)) << l.name;
    EXPECT_EQ(label->pos(), l.pos) << l.name;
    EXPECT_EQ(label->parentWidget()->objectName(), l.parent) << l.name;
    // The width a caption needs depends on the font, so it has a lower bound here instead of a
    // fixed number.
    EXPECT_GE(label->width(), label->sizeHint().width()) << l.name << ": clipped";
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white)) << l.name;
  }
  // The title lies over the group box's caption, which is left blank for it.
  EXPECT_EQ(form->SlvGroupBox->title(), QString(7, QChar(0x3000)));
  // The label fills its own background with the window's colour, so that the group box's frame
  // line does not run through the text.
  EXPECT_TRUE(form->SlaveLabel->autoFillBackground());
  EXPECT_EQ(form->SlaveLabel->palette().color(QPalette::Window), QColor(20, 20, 20));

  // The 32 cells of the display.
  for (int k = 0; k < 32; ++k)
    EXPECT_EQ(form->LcdPanel->cell(k)->geometry(), QRect((k % 16) * 18 + 4, k < 16 ? 5 : 27, 16, 20)) << k;

  // Only the connect and disconnect buttons: no keys, no exit button, no menu.
  EXPECT_EQ(form->findChildren<QAbstractButton*>().size(), 2);
  // The buttons take their state from these actions, which is why other tests enable, trigger and
  // check the actions and not the buttons.
  EXPECT_EQ(form->BitBtn8->defaultAction(), form->ConnectAction);
  EXPECT_EQ(form->BitBtn9->defaultAction(), form->DisConAction);
  EXPECT_EQ(form->contextMenuPolicy(), Qt::DefaultContextMenu);
  EXPECT_TRUE(form->actions().isEmpty());
  // The fixture stops the timer but its interval stays readable. At 50 ms a tick, the 40 ticks of
  // the watchdog come to 2 s.
  EXPECT_EQ(form->Timer1->interval(), 50);
}

TEST_F(Layout, OpePanelFollowsTheWidthTheMasterImposes) {
  auto form = NewForm(QStringLiteral("-1"));
  // Qt holds back the resize event of a hidden widget until it is shown, so the form must be
  // visible before the resize.
  form->show();
  form->resize(900, 75);
  // The panel keeps its left edge at 30 and leaves 32 pixels on the right: 900 - 62 = 838 wide
  // here, 772 - 62 = 710 at the designed width.
  EXPECT_EQ(form->OpePanel->geometry(), QRect(30, 2, 900 - 62, 71));
}

TEST_F(Moving, DraggingAnEarMovesTheWindowPressesOnThePanelDoNot) {
  auto form = NewForm(QStringLiteral("-1"));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QPoint start(200, 300);
  form->move(start);

  // Presses on the panel, the display and a label in the panel stay there.
  for (QWidget* target : {form->OpePanel, static_cast<QWidget*>(form->LcdPanel), static_cast<QWidget*>(form->Label3)}) {
    SCOPED_TRACE(target->objectName().toStdString());
    // The drag from (5, 5) to (45, 30) covers the same (40, 25) as the drags further down, so a
    // press that leaked through to the form would show as a changed position.
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(target, QPoint(45, 30));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(45, 30));
    EXPECT_EQ(form->pos(), start);
  }

  // The left ear, the right ear and the strip above the panel move it.
  const QPoint grips[] = {{10, 37}, {760, 37}, {400, 1}};
  // The panel covers x 30 to 739 and y 2 to 72 of the form, so the grips lie left of it, right of
  // it and above it. The moves add up: after three drags the window stands at start + (120, 75).
  QPoint expected = start;
  for (const QPoint grip : grips) {
    QTest::mousePress(form.get(), Qt::LeftButton, {}, grip);
    QTest::mouseMove(form.get(), grip + QPoint(40, 25));
    // Given in window coordinates after the window has moved, the release lies another (40, 25)
    // further on the screen. The position must not follow it.
    QTest::mouseRelease(form.get(), Qt::LeftButton, {}, grip + QPoint(40, 25));
    expected += QPoint(40, 25);
    EXPECT_EQ(form->pos(), expected) << grip.x() << "," << grip.y();
  }
  form->close();
}

TEST_F(SettingsFiles, FirstStartOfSlave2OpensNothingAndCreatesItsFileAtClose) {
  // Two ports are on offer, so an empty selection below means that none was stored, not that none
  // exists.
  StartUnit(4);
  StartUnit(5);
  ASSERT_FALSE(QFile::exists(SettingsPath(2)));
  {
    auto form = NewForm(QStringLiteral("-2"));
    EXPECT_EQ(form->ComSttLabel->text(), "--");  // until the first tick
    EXPECT_EQ(form->PortComboBox->count(), 2);
    EXPECT_EQ(form->PortComboBox->itemText(0), "4");
    EXPECT_EQ(form->PortComboBox->itemText(1), "5");
    EXPECT_EQ(form->PortComboBox->currentIndex(), -1);
    form->show();
    // The result goes unchecked because the expectation on ConnectAction below fails if the wait
    // ran out.
    WaitUntil([&] { return !form->ConnectAction->isEnabled(); }, 1s);  // the idle update
    form->Timer1Timer();
    EXPECT_FALSE(form->session().ComOpened());
    EXPECT_EQ(form->ComSttLabel->text(), "NG");
    EXPECT_EQ(form->ComSttLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(form->ConnectAction->isEnabled());
    EXPECT_FALSE(form->DisConAction->isEnabled());
    EXPECT_FALSE(QFile::exists(SettingsPath(2)));  // nothing is written before the close
    form->close();
  }
  const IniFile ini = Settings(2);
  // The default of -1 tells a stored 0, meaning no port, from a key that was never written.
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", -1), 0);
  for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight", "WinState"})
    EXPECT_NE(ini.ReadString("General", key, "missing"), "missing") << key;
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", 0), 772);
  EXPECT_EQ(ini.ReadInteger("General", "WinHeight", 0), 75);
  EXPECT_FALSE(QFile::exists(SettingsPath(1)));
}

TEST_F(SettingsFiles, ASettingsWriteThatFailsAtCloseIsToldAndTheWindowStillCloses) {
  auto form = NewForm(QStringLiteral("-3"));
  form->show();
  // A hook that returns false makes the settings write fail, which is the way to get the error
  // box.
  IniFile::SetWriteHookForTesting([](IniFile::WriteStage) { return false; });
  form->close();
  // The hook is static and outlives the form. It goes before the first ASSERT, which could leave
  // the test early and let the writes of later tests fail too.
  IniFile::SetWriteHookForTesting({});
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(boxes.texts.size(), 1);
  EXPECT_EQ(boxes.captions, QStringList{"エラー"});
  const QStringList lines = boxes.texts[0].split('\n');
  ASSERT_EQ(lines.size(), 3) << boxes.texts[0].toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("設定を保存できませんでした。"));
  EXPECT_TRUE(lines[1].endsWith("/KolvenSlv3.INI")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("write interrupted")) << lines[2].toStdString();
  // TearDown reports any text still in the list as an unexpected box, so an expected one must be
  // cleared.
  boxes.clear();
}

// The port is freed as the window closes, before a box that keeps the
// process alive: the next slave monitor on the port may open it at once,
// whatever the closing process does afterwards.
TEST_F(SettingsFiles, TheClosingWindowFreesItsPortBeforeTheBoxThatDelaysItsEnd) {
  StartUnit(4);
  StorePort(3, 4);
  auto form = NewForm(QStringLiteral("-3"));
  form->show();
  ASSERT_TRUE(form->session().ComOpened());
  ASSERT_NE(ComDescriptor(4), -1);
  // Stays false if no box appears at all, so the last check also fails when the probe never ran.
  bool freeWhileShown = false;
  boxes.whileShown = [&] {
    // The order matters: the open is tried only once the form's descriptor is gone, so a port
    // still held counts as a failure. ComClose then ends the probe's own use of the port.
    freeWhileShown = ComDescriptor(4) == -1 && ComOpen(4, kRateIdle, 0);
    ComClose(4);
  };
  IniFile::SetWriteHookForTesting([](IniFile::WriteStage) { return false; });
  form->close();
  IniFile::SetWriteHookForTesting({});
  EXPECT_EQ(boxes.texts.size(), 1);
  boxes.clear();
  EXPECT_TRUE(freeWhileShown) << "the port was still held while the box was open";
}

TEST_F(SettingsFiles, EachSlaveOpensItsOwnStoredPortAndKeepsItsOwnChoice) {
  sim::Recorder& unit4 = StartUnit(4);
  sim::Recorder& unit5 = StartUnit(5);
  sim::Recorder& unit6 = StartUnit(6);
  // Units 4 and 5 belong to one slave each, and unit 6 is left for the change made below.
  StorePort(1, 4);
  StorePort(2, 5);
  {
    auto slave1 = NewForm(QStringLiteral("-1"));
    auto slave2 = NewForm(QStringLiteral("-2"));
    EXPECT_TRUE(slave1->session().ComOpened());
    EXPECT_TRUE(slave2->session().ComOpened());
    EXPECT_EQ(slave1->PortComboBox->currentText(), "4");
    EXPECT_EQ(slave2->PortComboBox->currentText(), "5");
    EXPECT_TRUE(unit4.WaitForHostRate(9600, 2000ms));
    EXPECT_TRUE(unit5.WaitForHostRate(9600, 2000ms));
    slave1->Timer1Timer();
    EXPECT_EQ(slave1->ComSttLabel->text(), "OK");
    EXPECT_EQ(slave1->ComSttLabel->palette().color(QPalette::WindowText), QColor(Qt::white));

    // The user picks port 6 in slave 2 from the keyboard: the list opened,
    // the next entry, Return (the selector's own signal).
    slave2->PortComboBox->setFocus();
    QTest::keyClick(slave2->PortComboBox, Qt::Key_Down, Qt::AltModifier);
    QTest::keyClick(slave2->PortComboBox->view(), Qt::Key_Down);
    QTest::keyClick(slave2->PortComboBox->view(), Qt::Key_Return);
    ASSERT_EQ(slave2->PortComboBox->currentText(), "6");
    // The handler is not called by hand here, unlike in the port change tests of the session, so
    // the new number proves that the selector's signal reaches it.
    EXPECT_EQ(slave2->session().ComNo(), 6);
    EXPECT_TRUE(unit6.WaitForHostRate(9600, 2000ms));
    slave1->close();
    slave2->close();
  }
  EXPECT_EQ(Settings(1).ReadInteger("Option", "SerPort", -1), 4);
  EXPECT_EQ(Settings(2).ReadInteger("Option", "SerPort", -1), 6);
}

TEST_F(SettingsFiles, AStoredPortThatCannotOpenIsKeptAndWrittenBack) {
  // One usable port is listed, so that the test can see the form not choosing it in place of the
  // stored one.
  StartUnit(4);
  const struct {
    const char* stored;   // SerPort as written in the file
    int comNo;            // what the form takes from it
    const char* written;  // what the close writes back
  } cases[] = {{"9", 9, "9"}, {"17", 17, "17"}, {"-3", -3, "-3"}, {"abc", 0, "0"}, {"", 0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(Settings(3).WriteString("Option", "SerPort", c.stored));
    {
      auto form = NewForm(QStringLiteral("-3"));
      EXPECT_FALSE(form->session().ComOpened());
      EXPECT_EQ(form->session().ComNo(), c.comNo);
      EXPECT_EQ(form->PortComboBox->currentIndex(), -1);
      form->Timer1Timer();
      EXPECT_EQ(form->ComSttLabel->text(), "NG");
      // The tooltip says why: port 9 has no entry, 17 is out of range, the others are no port.
      const QString why = QString::fromUtf8(c.comNo == 9    ? "COM9 が見つかりません"
                                            : c.comNo == 17 ? "COM17 は使えません"
                                                            : "ポートが選ばれていません");
      EXPECT_TRUE(form->ComSttLabel->toolTip().startsWith(why)) << form->ComSttLabel->toolTip().toStdString();
      form->close();
    }
    // Read as text to see exactly what the close wrote: a number survives even if it can never
    // open, such as 17 or -3, while "abc" and an empty value were taken as 0 and come back as "0".
    EXPECT_EQ(Settings(3).ReadString("Option", "SerPort", "missing"), c.written);
  }
}

TEST_F(SettingsFiles, StoredSizeHasNoEffectStoredPositionDoes) {
  IniFile ini = Settings(5);
  ASSERT_TRUE(ini.WriteInteger("General", "WinLeft", 12));
  ASSERT_TRUE(ini.WriteInteger("General", "WinTop", 340));
  // A size unlike the designed 772 x 75, so that obeying it would show.
  ASSERT_TRUE(ini.WriteInteger("General", "WinWidth", 400));
  ASSERT_TRUE(ini.WriteInteger("General", "WinHeight", 300));
  ASSERT_TRUE(ini.WriteInteger("General", "WinState", 0));
  auto form = NewForm(QStringLiteral("-5"));
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The frame rectangle equals the designed size only because the window is frameless; a title bar
  // would add to it.
  EXPECT_EQ(form->frameGeometry(), QRect(12, 340, 772, 75));
  form->close();
}

}  // namespace
}  // namespace kolven::test
