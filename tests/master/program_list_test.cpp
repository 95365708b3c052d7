// The program list of the real KolvenUtl window against the emulated recorder
// on a pseudo-terminal: the listing, replies with stray "?" and other kinds, a
// recorder that does not answer, listing again, the enabling of the action and
// the window's placement in the settings file.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <chrono>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "info_form.h"
#include "lcd_view.h"
#include "recorder.h"
#include "serial.h"
#include "support/fakes.h"
#include "support/recorder_unit.h"

namespace kolven::test {
namespace {

using namespace std::chrono_literals;

struct Line {
  QString text;
  bool grey = false;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& line) {
  return os << '"' << line.text.toStdString() << '"' << (line.grey ? " grey" : "");
}

// The emulated recorder's stored programs and sequences as list lines. The
// recorded programs hold (n * 45 + 30) s at 40 counts per second (mode bit 0
// clear) and play n % 10 times, n % 4 == 0 meaning endless ("LP"); 7 and 64
// are set apart: 60 s five times, and 0x100 .. 0xFFFFFF0 once, whose
// 6710879 s wrap round to 72 hours.
std::vector<Line> FactoryList() {
  const std::pair<int, const char*> recorded[] = {
      {1, "01:  1: 00:01:15 "},  {2, "02:  2: 00:02:00 "},  {3, "03:  3: 00:02:45 "},  {5, "05:  5: 00:04:15 "},
      {6, "06:  6: 00:05:00 "},  {7, "07:  5: 00:01:00 "},  {8, "08: LP: 00:06:30 "},  {10, "10: LP: 00:08:00 "},
      {11, "11:  1: 00:08:45 "}, {12, "12: LP: 00:09:30 "}, {20, "20: LP: 00:15:30 "}, {33, "33:  3: 00:25:15 "},
      {64, "64:  1: 72:07:59 "},
  };
  std::vector<Line> lines;
  for (int n = 1; n <= 64; ++n) lines.push_back({QStringLiteral("%1: __").arg(n, 2, 10, QChar('0')), true});
  for (const auto& [n, text] : recorded) lines[static_cast<std::size_t>(n - 1)] = {QString::fromLatin1(text), false};
  lines.push_back({QString(), false});
  lines.push_back({QStringLiteral("S1:  3: 00-10-00"), false});
  lines.push_back({QStringLiteral("S2: LP: 01-02-03"), false});
  lines.push_back({QStringLiteral("S3: __"), true});
  lines.push_back({QStringLiteral("S4: 12: 00-00-30"), false});
  return lines;
}

class ProgramListTest : public FormTest {
 protected:
  static constexpr unsigned kPort = 7;

  sim::Recorder& StartUnit() {
    unit_ = StartRecorder(kPort, portsDir_);
    return *unit_;
  }

  // The window on the emulated recorder's port, shown, its tick stopped (the
  // test runs it where it needs it).
  std::unique_ptr<TestForm> StartForm() {
    WriteSetting("SerPort", std::to_string(kPort));
    auto form = NewForm();
    form->Timer1->stop();
    form->show();
    QApplication::processEvents();
    return form;
  }

  // The window on a scripted recorder on `port` that answers the connect
  // request and nothing else, connected, its tick stopped.
  std::unique_ptr<TestForm> StartConnectedForm(FakePort& port, FakePacer& pacer) {
    WriteSetting("SerPort", std::to_string(kPort));
    port.onCommand = [&port](std::string_view command) {
      if (command != "E\r" || port.openRate() != kRateIdle) return;
      port.deviceRate = kRateSession;
      port.SendAt(port.nowMs() + 5, ":800100\r");
    };
    auto form = NewForm(port, pacer);
    form->Timer1->stop();
    form->show();
    QApplication::processEvents();
    form->UpdateActions();
    form->ConnectAction->trigger();
    EXPECT_TRUE(form->session().Remote());
    form->UpdateActions();
    return form;
  }
  // Connects and lets the tick take in everything the recorder sent with its
  // answer (firmware version, display), so that the next byte in the receive
  // queue belongs to the next request.
  void Connect(TestForm& form) {
    form.UpdateActions();
    ASSERT_TRUE(form.ConnectAction->isEnabled()) << form.ComSttLabel->toolTip().toStdString();
    form.ConnectAction->trigger();
    ASSERT_TRUE(form.session().Remote());
    form.Timer1->start();
    const bool settled = WaitUntil([&] {
      return form.session().DevVer() == 14 && form.LcdPanel->cell(0)->text() != QStringLiteral(" ") &&
             ComRxCount(kPort) == 0;
    });
    form.Timer1->stop();
    ASSERT_TRUE(settled);
    form.UpdateActions();
  }

  static std::vector<Line> Lines(TKolvenForm& form) {
    std::vector<Line> lines;
    const QColor grey = form.InfoForm->GrayTextColour();
    const QTextDocument* doc = form.InfoForm->InfoMemo->document();
    if (doc->isEmpty()) return lines;  // no line at all
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
      bool isGrey = false;
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QColor colour = it.fragment().charFormat().foreground().color();
        EXPECT_TRUE(colour == grey || colour == form.InfoForm->WindowTextColour()) << colour.name().toStdString();
        isGrey = colour == grey;
      }
      lines.push_back({block.text(), isGrey});
    }
    return lines;
  }

  static std::vector<std::string> ListRequests() {
    std::vector<std::string> requests;
    for (int n = 1; n <= 64; ++n) requests.push_back("L" + std::to_string(n));
    for (int n = 1; n <= 4; ++n) requests.push_back("LS" + std::to_string(n));
    return requests;
  }

  std::vector<std::string> CommandsSince(std::size_t first) const {
    std::vector<std::string> commands;
    for (const auto& entry : unit_->transcript().Entries())
      if (entry.kind == sim::TranscriptEntry::Kind::Command) commands.push_back(entry.text);
    return {commands.begin() + static_cast<std::ptrdiff_t>(std::min(first, commands.size())), commands.end()};
  }
  std::size_t CommandCount() const { return CommandsSince(0).size(); }

  // Ends one case of a table: the port closed as at a process end, the unit gone.
  void EndCase() {
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    unit_.reset();
  }

  void TearDown() override {
    EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join(" / ").toStdString();
    FormTest::TearDown();
    if (unit_) unit_->Stop();
  }

  std::unique_ptr<sim::Recorder> unit_;
  BoxCloser boxes_;
};

TEST_F(ProgramListTest, TheWindowStartsHiddenWithOneEmptyLineAndNoCaption) {
  auto form = NewForm();
  TInfoForm* info = form->InfoForm;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->objectName(), "InfoForm");
  EXPECT_FALSE(info->isVisible());
  EXPECT_TRUE(info->windowTitle().isEmpty());
  EXPECT_EQ(info->windowType(), Qt::Tool);
  EXPECT_EQ(info->size(), QSize(TInfoForm::kClientWidth, TInfoForm::kClientHeight));
  EXPECT_EQ(info->InfoMemo->document()->blockCount(), 1);
  EXPECT_TRUE(info->InfoMemo->toPlainText().isEmpty());
  EXPECT_FALSE(info->InfoMemo->isReadOnly());
  EXPECT_EQ(info->InfoMemo->lineWrapMode(), QTextEdit::NoWrap);
  // Fixed pitch, so that the columns of the list line up.
  const QFontMetrics metrics(info->InfoMemo->font());
  for (const QChar c : QStringLiteral("0:_ LPSiW-"))
    EXPECT_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('0'))) << c.toLatin1();
  EXPECT_EQ(info->InfoMemo->font().pixelSize(), 15);
  EXPECT_NE(info->GrayTextColour(), info->WindowTextColour());
}

// The recorder answers every request at once; with "?" in front of each
// answer the "?" is dropped and the list is the same.
TEST_F(ProgramListTest, AFullListShowsEveryEntryInItsColour) {
  for (const bool question : {false, true}) {
    SCOPED_TRACE(question ? "? before each reply" : "plain replies");
    sim::Recorder& unit = StartUnit();
    auto form = StartForm();
    Connect(*form);
    sim::Misbehaviour m;
    m.questionBeforeReply = question;
    unit.SetMisbehaviour(m);
    const std::size_t before = CommandCount();

    form->ProgListAcion->trigger();

    EXPECT_TRUE(form->InfoForm->isVisible());
    EXPECT_EQ(form->InfoForm->windowTitle(), "プログラム一覧");
    EXPECT_EQ(Lines(*form), FactoryList());
    EXPECT_EQ(CommandsSince(before), ListRequests());
    EXPECT_FALSE(QGuiApplication::overrideCursor());  // the hourglass is gone
    EXPECT_TRUE(form->session().Remote());
    form.reset();
    EndCase();
  }
}

// Replies the recorder queued before the listing: each is read by the first
// request, later requests find nothing (the recorder is silent).
TEST_F(ProgramListTest, RepliesAreTakenAsTheyCome) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Line> lines;
    QString row0;  // the display's first row afterwards; empty: unchanged
  } cases[] = {
      {"? first is dropped", "?R07:05:0000000:0000960\r", {{"07:  5: 00:01:00 ", false}}, {}},
      {"? after the third character empties the reply", "R0?7:05:0000000:0000960\r", {}, {}},
      {"? after the third character, then a second reply", "R0?1:NO DATA\rR02:NO DATA\r", {{"02: __", true}}, {}},
      {"no data", "R01:NO DATA\r", {{"01: __", true}}, {}},
      {"sequence 1 without data keeps its empty line first", "RS1:NO DATA\r", {{"", false}, {"S1: __", true}}, {}},
      {"line feed ends a reply too", "R05:NO DATA\nR06:NO DATA\r", {{"05: __", true}, {"06: __", true}}, {}},
      {"a reply without line end is taken after the wait", "R03:NO DATA", {{"03: __", true}}, {}},
      {"a display message is applied, no line", "A00PROGRAM LIST    \r", {}, QStringLiteral("PROGRAM LIST    ")},
      {"entries out of range add nothing", "R65:NO DATA\rRS5:NO DATA\rR00:NO DATA\r", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On the fake port: the waits for the replies that never come take no time.
    FakePort port;
    FakePacer pacer(port);
    auto form = StartConnectedForm(port, pacer);
    port.Send(c.bytes);  // waiting when the listing starts

    form->ProgListAcion->trigger();

    EXPECT_TRUE(form->InfoForm->isVisible());
    EXPECT_EQ(Lines(*form), c.lines);
    if (!c.row0.isEmpty()) {
      QString row;
      for (int k = 0; k < 16; ++k) row += form->LcdPanel->cell(k)->text();
      EXPECT_EQ(row, c.row0);
    }
    EXPECT_EQ(port.pending(), 0u);
  }
}

TEST_F(ProgramListTest, ARecorderThatDoesNotAnswerLeavesTheWindowEmpty) {
  FakePort port;
  FakePacer pacer(port);
  auto form = StartConnectedForm(port, pacer);
  port.writes.clear();
  const long start = port.nowMs();
  int hourglassWaits = 0;
  form->onWait = [&] {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    if (cursor && cursor->shape() == Qt::WaitCursor) ++hourglassWaits;
  };

  form->ProgListAcion->trigger();
  EXPECT_EQ(hourglassWaits, 68) << "one wait per request, each under the hourglass";
  EXPECT_EQ(port.nowMs() - start, 68 * 200) << "each request waits its 200 ms";

  EXPECT_TRUE(form->InfoForm->isVisible());
  EXPECT_EQ(form->InfoForm->windowTitle(), "プログラム一覧");
  EXPECT_TRUE(Lines(*form).empty());
  EXPECT_TRUE(form->InfoForm->InfoMemo->toPlainText().isEmpty());
  // Every request went out all the same, one after the other.
  std::vector<std::string> requests;
  for (const std::string& r : ListRequests()) requests.push_back(r + "\r");
  EXPECT_EQ(port.writes, requests);
  EXPECT_FALSE(QGuiApplication::overrideCursor());
}

TEST_F(ProgramListTest, ListingAgainClearsTheOldList) {
  FakePort port;
  FakePacer pacer(port);
  auto form = StartConnectedForm(port, pacer);
  port.Send("R01:NO DATA\rR02:NO DATA\r");
  form->ProgListAcion->trigger();
  ASSERT_EQ(Lines(*form), (std::vector<Line>{{"01: __", true}, {"02: __", true}}));

  port.Send("R09:NO DATA\r");
  form->ProgListAcion->trigger();
  EXPECT_EQ(Lines(*form), (std::vector<Line>{{"09: __", true}}));  // not added to the old list
}

TEST_F(ProgramListTest, TheActionAndItsMenuItemFollowRemoteMode) {
  sim::Recorder& unit = StartUnit();
  auto form = StartForm();
  form->UpdateActions();
  EXPECT_FALSE(form->ProgListAcion->isEnabled());
  EXPECT_FALSE(form->ProgListItem->isEnabled());
  // Disabled, it does nothing: no request, no window.
  const std::size_t before = CommandCount();
  form->ProgListItem->trigger();
  EXPECT_FALSE(form->InfoForm->isVisible());

  Connect(*form);
  EXPECT_TRUE(form->ProgListAcion->isEnabled());
  EXPECT_TRUE(form->ProgListItem->isEnabled());
  EXPECT_EQ(form->ProgListItem->text(), "プログラム一覧(&L)");
  form->ProgListItem->trigger();  // the menu item runs the action
  EXPECT_TRUE(form->InfoForm->isVisible());
  EXPECT_EQ(Lines(*form), FactoryList());

  // The disconnect's status reply ends remote mode and disables the action
  // at once; the window keeps its list.
  form->DisConAction->trigger();
  ASSERT_TRUE(unit.WaitForRemote(false, 2000ms));
  form->Timer1->start();
  EXPECT_TRUE(WaitUntil([&] { return !form->ProgListAcion->isEnabled(); }));
  form->Timer1->stop();
  EXPECT_FALSE(form->ProgListItem->isEnabled());
  EXPECT_EQ(Lines(*form), FactoryList());
  EXPECT_EQ(CommandsSince(before).front(), "E");  // nothing was requested while disabled
}

// ------------------------------------------------------------- placement

class ListPlacementTest : public ProgramListTest {
 protected:
  // A form in remote mode, its main window at `mainPos`.
  std::unique_ptr<TestForm> RemoteForm(QPoint mainPos) {
    StartUnit();
    auto form = StartForm();
    form->move(mainPos);
    Connect(*form);
    return form;
  }
  static QSize FrameExtra(const QWidget& window) { return window.frameGeometry().size() - window.geometry().size(); }
  QRect Stored() const {
    const IniFile ini = Settings();
    return {ini.ReadInteger("General", "InfoFormLeft", -1), ini.ReadInteger("General", "InfoFormTop", -1),
            ini.ReadInteger("General", "InfoFormWidth", -1), ini.ReadInteger("General", "InfoFormHeight", -1)};
  }
};

TEST_F(ListPlacementTest, FirstOpeningIsBesideTheMainWindowAndClosingStoresIt) {
  ASSERT_EQ(QGuiApplication::screens().size(), 1);
  ASSERT_GE(QGuiApplication::primaryScreen()->geometry().height(), 500);
  auto form = RemoteForm({10, 20});
  ASSERT_EQ(form->InfoForm->logicalDpiX(), 96);
  form->ProgListAcion->trigger();
  EXPECT_EQ(form->InfoForm->frameGeometry(), QRect(110, 70, 400, 400));

  // The user moves and sizes it (the stored bounds are the frame's).
  form->InfoForm->move(130, 90);
  form->InfoForm->resize(350, 300);
  const QRect moved(QPoint(130, 90), QSize(350, 300) + FrameExtra(*form->InfoForm));
  form->InfoForm->close();
  EXPECT_FALSE(form->InfoForm->isVisible());
  EXPECT_EQ(Stored(), moved);

  // Shown again: where it was closed, whatever the main window did.
  form->move(0, 0);
  form->ProgListAcion->trigger();
  EXPECT_EQ(form->InfoForm->frameGeometry(), moved);
}

TEST_F(ListPlacementTest, EscapeClosesTheListAndStoresItsBounds) {
  auto form = RemoteForm({10, 20});
  form->ProgListAcion->trigger();
  form->InfoForm->activateWindow();  // as a click on it would
  ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form->InfoForm; }));
  QTest::keyClick(form->InfoForm->InfoMemo, Qt::Key_Escape);
  EXPECT_FALSE(form->InfoForm->isVisible());
  EXPECT_EQ(Stored(), form->InfoForm->frameGeometry());
}

TEST_F(ListPlacementTest, AStoredPlacementIsRestored) {
  IniFile ini = Settings();
  ASSERT_TRUE(ini.WriteInteger("General", "InfoFormLeft", 150));
  ASSERT_TRUE(ini.WriteInteger("General", "InfoFormTop", 60));
  ASSERT_TRUE(ini.WriteInteger("General", "InfoFormWidth", 320));
  ASSERT_TRUE(ini.WriteInteger("General", "InfoFormHeight", 250));
  auto form = RemoteForm({10, 20});
  form->ProgListAcion->trigger();
  EXPECT_EQ(form->InfoForm->frameGeometry(), QRect(150, 60, 320, 250));
}

TEST_F(ListPlacementTest, AlreadyShownItStaysWhereItIs) {
  auto form = RemoteForm({10, 20});
  form->ProgListAcion->trigger();
  form->InfoForm->move(200, 100);
  form->ProgListAcion->trigger();
  EXPECT_EQ(form->InfoForm->frameGeometry().topLeft(), QPoint(200, 100));
  EXPECT_TRUE(form->InfoForm->isVisible());
}

// Closing the main window closes the list window, which stores its bounds
// when it was shown; a list window never shown leaves what is stored (its
// designed client area is no bounds of the user's), nothing or earlier bounds.
TEST_F(ListPlacementTest, ClosingTheMainWindowStoresTheListWindowsBounds) {
  {
    auto form = NewForm();
    form->show();
    form->close();
    EXPECT_EQ(Stored(), QRect(-1, -1, -1, -1));
  }
  {
    IniFile ini = Settings();
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormLeft", 150));
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormTop", 60));
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormWidth", 320));
    ASSERT_TRUE(ini.WriteInteger("General", "InfoFormHeight", 250));
    auto form = NewForm();
    form->show();
    form->close();
    EXPECT_EQ(Stored(), QRect(150, 60, 320, 250));
  }
  auto form = RemoteForm({10, 20});
  form->ProgListAcion->trigger();
  form->InfoForm->move(40, 30);
  form->InfoForm->resize(410, 280);
  const QRect moved(QPoint(40, 30), QSize(410, 280) + FrameExtra(*form->InfoForm));
  form->close();
  EXPECT_FALSE(form->InfoForm->isVisible());
  EXPECT_EQ(Stored(), moved);
}

}  // namespace
}  // namespace kolven::test
