// The real KolvenUtl window without a recorder: layout, keys and shortcuts,
// the exit button, dragging, the idle action update and the settings file.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "form_fixture.h"
#include "glyph_button.h"
#include "lcd_view.h"

namespace kolven::test {
namespace {

using Layout = FormTest;

// The form is neither shown nor given time for events here, so the values checked are those its
// constructor leaves behind.
TEST_F(Layout, ComponentsSitWhereThePanelHasThem) {
  auto form = NewForm();
  EXPECT_EQ(form->size(), QSize(772, 179));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form->windowTitle(), "KOLVEN Utility");
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(20, 20, 20));

  const struct {
    const char* name;
    // Positions add up through the parents: Image2 at (669, 7) in OpePanel, itself at (30, 2),
    // sits at (699, 9) in the form.
    QRect geometry;  // within the parent
    const char* parent;
  } places[] = {
      {"OpePanel", {30, 2, 710, 97}, "KolvenForm"},
      {"LcdPanel", {15, 27, 292, 50}, "OpePanel"},
      {"RcvLED", {325, 46, 11, 11}, "OpePanel"},
      {"Image2", {669, 7, 13, 15}, "OpePanel"},
      {"Image1", {541, 108, 200, 25}, "KolvenForm"},
      {"RemoteGroupBox", {45, 110, 240, 57}, "KolvenForm"},
      {"PortComboBox", {48, 23, 50, 21}, "RemoteGroupBox"},
      {"ComSttLabel", {104, 27, 30, 15}, "RemoteGroupBox"},
      {"BitBtn8", {140, 22, 44, 24}, "RemoteGroupBox"},
      {"BitBtn9", {185, 22, 44, 24}, "RemoteGroupBox"},
      {"SlaveGroupBox", {300, 110, 78, 57}, "KolvenForm"},
      {"SlvComboBox", {10, 23, 58, 21}, "SlaveGroupBox"},
      {"ExitButton", {672, 146, 59, 24}, "KolvenForm"},
  };
  for (const auto& place : places) {
    auto* widget = form->findChild<QWidget*>(QString::fromLatin1(place.name));
    // The loop dereferences the widget next, so a missing name has to end the test here instead of
    // crashing it.
    ASSERT_NE(widget, nullptr) << place.name;
    EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    // The geometry is relative to the parent, so it fixes a place on the window only together with
    // this check.
    EXPECT_EQ(widget->parentWidget()->objectName(), place.parent) << place.name;
  }
  EXPECT_EQ(form->ExitButton->toolTip(), "終了");

  // The 32 cells of the display, in the panel's client area.
  for (int k = 0; k < 32; ++k) {
    QLabel* cell = form->LcdPanel->cell(k);
    // Two rows of 16 cells, each 16 by 20 with 2 pixels between neighbours. Cell 17 is column 1 of
    // the second row: x = 1 * 18 + 4 = 22, y = 27. The last column ends at 15 * 18 + 4 + 16 = 290,
    // inside the 292 of the panel.
    EXPECT_EQ(cell->geometry(), QRect((k % 16) * 18 + 4, k < 16 ? 5 : 27, 16, 20)) << k;
    // An empty cell holds one space, not an empty text.
    EXPECT_EQ(cell->text(), " ") << k;
  }

  // Texts of the panel (Japanese included) and their colours.
  const struct {
    const char* name;
    const char* text;
    QColor colour;
  } labels[] = {
      {"Label6", "VARNELOT", Qt::white},
      {"Label3", "DMX", Qt::white},
      {"Label2", "MENU   ←    →   ENTER       REC     ■", Qt::white},
      {"Label4", "F5", QColor(0, 128, 128)},
      {"Label5", "F9    F10   F11", QColor(0, 128, 128)},
      {"Label7", "リモート", Qt::white},
      {"Label1", "COM", Qt::white},
      {"ComSttLabel", "--", Qt::white},
      {"Label8", "スレーブ", Qt::white},
  };
  for (const auto& l : labels) {
    auto* label = form->findChild<QLabel*>(QString::fromLatin1(l.name));
    ASSERT_NE(label, nullptr) << l.name;
    EXPECT_EQ(label->text(), QString::fromUtf8(l.text)) << l.name;
    // Qt paints the labels of a disabled panel from the Disabled group. Reading that group by name
    // proves that the colours are not greyed while there is no session.
    EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText), l.colour) << l.name;
  }
  // The first entry means no slaves, so an entry's index equals the number of slaves. The settings
  // cases below rely on this: a stored "3" selects index 3.
  const QStringList slaves{"無し", "1", "2", "3", "4", "5", "6", "7"};
  QStringList items;
  for (int i = 0; i < form->SlvComboBox->count(); ++i) items << form->SlvComboBox->itemText(i);
  EXPECT_EQ(items, slaves);
}

TEST_F(Layout, KeysCarryTheirActionsTagsAndShortcuts) {
  auto form = NewForm();
  const struct {
    const char* button;
    int left;
    int width;
    // The tag, not the button's number, ties a key to its action: BitBtn1 has tag 4 and so must
    // carry K4_Action, whose data is 4 as well.
    int tag;
    QKeySequence shortcut;
  } keys[] = {
      {"BitBtn1", 357, 39, 4, QKeySequence(Qt::Key_F5)},    {"BitBtn2", 397, 39, 5, QKeySequence(Qt::Key_Left)},
      {"BitBtn3", 437, 39, 6, QKeySequence(Qt::Key_Right)}, {"BitBtn4", 477, 59, 7, QKeySequence(Qt::Key_Return)},
      {"BitBtn5", 565, 39, 3, QKeySequence(Qt::Key_F9)},    {"BitBtn6", 616, 39, 2, QKeySequence(Qt::Key_F10)},
      {"BitBtn7", 656, 39, 1, QKeySequence(Qt::Key_F11)},
  };
  for (const auto& key : keys) {
    auto* button = form->findChild<QToolButton*>(QString::fromLatin1(key.button));
    ASSERT_NE(button, nullptr) << key.button;
    EXPECT_EQ(button->parentWidget(), form->OpePanel);
    // Top 27 and height 49 are shared by the whole row of keys, which is why the table gives only
    // left and width.
    EXPECT_EQ(button->geometry(), QRect(key.left, 27, key.width, 49)) << key.button;
    QAction* action = button->defaultAction();
    ASSERT_NE(action, nullptr) << key.button;
    EXPECT_EQ(action->objectName(), QStringLiteral("K%1_Action").arg(key.tag));
    EXPECT_EQ(action->data().toInt(), key.tag);
    EXPECT_EQ(action->shortcut(), key.shortcut) << key.button;
    // With this context a shortcut works wherever the focus is within the window; the Keys test
    // below depends on it.
    EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
  }
  // A tool button takes its enabled state from its default action, so enabling or disabling the
  // action is enough to switch the button.
  EXPECT_EQ(form->BitBtn8->defaultAction(), form->ConnectAction);
  EXPECT_EQ(form->BitBtn9->defaultAction(), form->DisConAction);
}

using Keys = FormTest;

// Every shortcut fires its own key action and no other, wherever the focus is
// and although the key panel is disabled (no remote session here).
TEST_F(Keys, ShortcutsFireTheirActionAnywhereInTheWindow) {
  auto form = NewForm();
  form->show();
  form->activateWindow();
  // Qt matches window shortcuts only in the active window; without this wait the first keys could
  // go unnoticed.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  // The idle update disables the panel some time after the show. Keys pressed earlier would not
  // test the disabled case.
  ASSERT_TRUE(WaitUntil([&] { return !form->OpePanel->isEnabled(); }));

  // A QSignalSpy is a QObject and cannot be copied or moved, so the vector holds pointers. The spy
  // at index tag - 1 watches the action of that tag, which requires K_Action to be in tag order.
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (QAction* action : form->K_Action) spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));

  const struct {
    Qt::Key key;
    int tag;
  } cases[] = {{Qt::Key_F11, 1},  {Qt::Key_F10, 2},   {Qt::Key_F9, 3},     {Qt::Key_F5, 4},
               {Qt::Key_Left, 5}, {Qt::Key_Right, 6}, {Qt::Key_Return, 7}, {Qt::Key_Enter, 7}};
  // The list needs a single element type, hence the casts. The two selectors are included because
  // a focused control gets the chance to use a key for itself.
  for (QWidget* target : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(form->PortComboBox),
                          static_cast<QWidget*>(form->SlvComboBox)}) {
    target->setFocus();
    for (const auto& c : cases) {
      // Counts start from zero for each key. Otherwise Enter, which fires the same action as
      // Return just before it, would be counted as 2.
      for (auto& spy : spies) spy->clear();
      QTest::keyClick(target, c.key);
      for (int tag = 1; tag <= 7; ++tag)
        EXPECT_EQ(spies[static_cast<std::size_t>(tag - 1)]->count(), tag == c.tag ? 1 : 0)
            << "key " << c.key << " on " << target->objectName().toStdString() << ", action K" << tag;
    }
  }
}

using Window = FormTest;

TEST_F(Window, ExitButtonClosesTheWindowAndStoresTheSettings) {
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  QTest::mouseClick(form->ExitButton, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  const IniFile ini = Settings();
  // No settings were stored before, so both numbers are written as 0. The default of -99 tells a
  // stored 0 from a missing key.
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", -99), 0);
  EXPECT_EQ(ini.ReadInteger("Option", "RmtSlaves", -99), 0);
  // Position and state depend on the desktop, so only their presence is checked; the size is fixed
  // and compared exactly below.
  for (const char* key : {"WinLeft", "WinTop", "WinWidth", "WinHeight", "WinState"})
    EXPECT_NE(ini.ReadInteger("General", key, -99999), -99999) << key;
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", 0), 772);
  EXPECT_EQ(ini.ReadInteger("General", "WinHeight", 0), 179);
}

TEST_F(Window, ASettingsWriteThatFailsAtCloseIsToldAndTheWindowStillCloses) {
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // The closer has to exist before the close, because the error box is modal and would otherwise
  // hold up the test.
  BoxCloser boxes;
  // The hook is set on the class, not on one object, and refuses whatever stage it is asked about.
  // It is cleared right after the close, before an assertion can leave the test, so that later
  // tests can write again.
  IniFile::SetWriteHookForTesting([](IniFile::WriteStage) { return false; });
  form->close();
  IniFile::SetWriteHookForTesting({});
  EXPECT_FALSE(form->isVisible());
  // This also guards the texts[0] accesses below against an empty list.
  ASSERT_EQ(boxes.texts.size(), 1) << "one box for the whole close";
  EXPECT_EQ(boxes.captions, QStringList{"エラー"});
  EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("設定を保存できませんでした。")))
      << boxes.texts[0].toStdString();
  EXPECT_TRUE(boxes.texts[0].contains(SettingsPath()));
  EXPECT_TRUE(boxes.texts[0].contains("write interrupted")) << "the reason";
}

TEST_F(Window, RestoresItsPositionButNotItsSize) {
  ASSERT_TRUE(Settings().WriteInteger("General", "WinLeft", 10));
  ASSERT_TRUE(Settings().WriteInteger("General", "WinTop", 20));
  // A stored size differing from the real one shows that it is ignored: the window must still come
  // up as 772 by 179.
  ASSERT_TRUE(Settings().WriteInteger("General", "WinWidth", 300));
  ASSERT_TRUE(Settings().WriteInteger("General", "WinHeight", 40));
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_EQ(form->pos(), QPoint(10, 20));
  EXPECT_EQ(form->size(), QSize(772, 179));
}

// Sends a left-button press, a move by `delta` and a release at `local`.
void Drag(QWidget& target, QPoint local, QPoint delta) {
  const QPointF global = target.mapToGlobal(QPointF(local));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &press);
  // A move has no button of its own, only the left one still held, as Qt reports a drag.
  QMouseEvent move(QEvent::MouseMove, QPointF(local + delta), global + QPointF(delta), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  // Move and release go to the top-level window even when the press went to a child. The window
  // thus gets the whole movement, and whether it follows depends on how it took the press.
  QApplication::sendEvent(target.window(), &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local + delta), global + QPointF(delta), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target.window(), &release);
}

TEST_F(Window, DraggingTheBareBackgroundMovesTheWindow) {
  ASSERT_TRUE(Settings().WriteInteger("General", "WinLeft", 5));
  ASSERT_TRUE(Settings().WriteInteger("General", "WinTop", 5));
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  // Read back after the show, since a window manager may not place the window exactly at the
  // stored 5, 5.
  const QPoint start = form->pos();

  // x = 12 is left of OpePanel, which starts at 30, and y = 90 is above the group boxes, which
  // start at 110.
  Drag(*form, QPoint(12, 90), QPoint(6, 9));  // the left ear
  // The window system may apply a move later, so the position is awaited rather than read once.
  EXPECT_TRUE(WaitUntil([&] { return form->pos() == start + QPoint(6, 9); }, 2s)) << form->pos().x();

  // Presses on the panel, a label, a selector box or the maker's logo (a
  // picture the mouse passes through to the form) do not move the window.
  const QPoint after = form->pos();
  // The press goes to the form itself, at (640, 120), as it would through the picture. The form
  // has to recognise the logo by the position.
  Drag(*form, form->findChild<QWidget*>("Image1")->geometry().center(), QPoint(6, 9));
  // Qt hands a mouse press that a widget ignores on to its parent, so presses on children can
  // reach the form too and still must not start a drag. This point lies below the display, which
  // ends at y = 77.
  Drag(*form->OpePanel, QPoint(200, 90), QPoint(6, 9));
  Drag(*form->findChild<QLabel*>("Label7"), QPoint(3, 3), QPoint(6, 9));
  Drag(*form->findChild<QWidget*>("SlaveGroupBox"), QPoint(40, 50), QPoint(6, 9));
  // Lets a move that is still pending take effect, so that it cannot slip past the check.
  QApplication::processEvents();
  EXPECT_EQ(form->pos(), after);
}

using Actions = FormTest;

// Right after start without a port: the idle update disables the actions and
// the key panel and shows the display unlit; the first tick shows "NG" in red.
TEST_F(Actions, IdleUpdateWithoutAPort) {
  auto form = NewForm();
  EXPECT_EQ(form->LcdPanel->cell(0)->palette().color(QPalette::Window), QColor(Qt::black));  // as designed
  form->show();
  // The states come from the idle update, not from the show itself, so the test has to wait for
  // them.
  EXPECT_TRUE(WaitUntil([&] {
    return !form->ConnectAction->isEnabled() && !form->DisConAction->isEnabled() && !form->OpePanel->isEnabled();
  }));
  EXPECT_EQ(form->LcdPanel->cell(0)->palette().color(QPalette::Window), QColor(24, 32, 24));
  EXPECT_FALSE(form->BitBtn8->isEnabled());
  EXPECT_FALSE(form->BitBtn9->isEnabled());

  EXPECT_EQ(form->ComSttLabel->text(), "--");
  // From here on only the tick called by hand runs.
  form->Timer1->stop();
  form->Timer1Timer();
  EXPECT_EQ(form->ComSttLabel->text(), "NG");
  EXPECT_EQ(form->ComSttLabel->palette().color(QPalette::WindowText), QColor(Qt::red));
}

// ------------------------------------------------------------ settings file

struct SettingsCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* serPort;    // stored text, nullptr = key missing
  const char* rmtSlaves;  // stored text, nullptr = key missing
  int slaveIndex;         // SlvComboBox after the window is shown
  // The number survives although no such port can be opened: a stored 3 or -5 is written back
  // unchanged, while text that is no number becomes 0.
  int serPortWritten;
  // Equals slaveIndex in each case, -1 for no selection included.
  int rmtSlavesWritten;
};

// FormTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SettingsFile : public FormTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFile, ReadAtStartAndWrittenAtClose) {
  const SettingsCase& c = GetParam();
  // A null pointer leaves the key out of the file, whereas an empty string stores the key with an
  // empty value.
  if (c.serPort) WriteSetting("SerPort", c.serPort);
  if (c.rmtSlaves) WriteSetting("RmtSlaves", c.rmtSlaves);
  auto form = NewForm();
  // No port of these numbers exists: nothing is opened and nothing selected.
  EXPECT_FALSE(form->session().ComOpened());
  EXPECT_EQ(form->PortComboBox->currentIndex(), -1);
  form->show();
  EXPECT_EQ(form->SlvComboBox->currentIndex(), c.slaveIndex);
  form->close();
  const IniFile ini = Settings();
  // The default lies outside the expected values, -1 and -5 included, so a key that was not
  // written cannot pass for one that was.
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", -999), c.serPortWritten);
  EXPECT_EQ(ini.ReadInteger("Option", "RmtSlaves", -999), c.rmtSlavesWritten);
}

// The limits covered: 8 is past the last entry, 7, and selects nothing, as does -1. Blanks around
// a number are ignored. 4294967297 is 2^32 + 1 and must give 0, not the 1 that a cut to 32 bits
// would leave.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile,
                         testing::Values(SettingsCase{"FirstStart", nullptr, nullptr, 0, 0, 0},
                                         SettingsCase{"ThreeSlaves", "0", "3", 3, 0, 3},
                                         SettingsCase{"SevenSlaves", "nonsense", "7", 7, 0, 7},
                                         SettingsCase{"MissingPortKeptAndTooManySlaves", "3", "8", -1, 3, -1},
                                         SettingsCase{"NegativeValues", "-5", "-1", -1, -5, -1},
                                         SettingsCase{"BlanksAroundNumbers", " 12 ", "  2", 2, 12, 2},
                                         SettingsCase{"HugeNumbers", "99999999999", "4294967297", 0, 0, 0},
                                         SettingsCase{"EmptyValues", "", "", 0, 0, 0}),
                         [](const testing::TestParamInfo<SettingsCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kolven::test
