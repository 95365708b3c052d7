// The popup menu of the real KolvenUtl window, the about box and the web link;
// the firmware version against the emulated recorder on a pseudo-terminal.
#include <QAction>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

#include "about_box.h"
#include "form_fixture.h"
#include "glyph_button.h"
#include "lcd_view.h"
#include "recorder.h"
#include "serial.h"
#include "support/recorder_unit.h"
#include "support/session_test_api.h"

namespace kolven::test {
namespace {

using namespace std::chrono_literals;

// What the about box showed while it was open.
struct Shown {
  int openings = 0;
  QString caption, product, version, unitVersion, copyright, license;
  QFont productFont;
  bool modal = false;
};

// Closes the about box with its OK button as soon as it is the active modal
// window, noting what it showed.
class AboutCloser {
 public:
  AboutCloser() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<TAboutBox*>(QApplication::activeModalWidget());
      if (!box) return;
      ++shown.openings;
      shown.caption = box->windowTitle();
      shown.product = box->ProductName->text();
      shown.version = box->Version->text();
      shown.unitVersion = box->UnitVersion->text();
      shown.copyright = box->Copyright->text();
      shown.license = box->License->text();
      shown.productFont = box->ProductName->font();
      shown.modal = box->isModal();
      box->OKButton->click();
    });
    timer_.start();
  }
  Shown shown;

 private:
  QTimer timer_;
};

// Opens the about box through the popup menu; returns what it showed.
Shown OpenAbout(TKolvenForm& form) {
  AboutCloser closer;
  form.AboutItem->trigger();  // returns when the box is closed
  EXPECT_FALSE(form.AboutBox->isVisible());
  return closer.shown;
}

const QString kVersionText = QStringLiteral("Version " KOLVEN_TEST_VERSION ".0");

class AboutTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    savedName_ = QApplication::applicationName();
    savedIcon_ = QApplication::windowIcon();
    QApplication::setApplicationName(QStringLiteral("KolvenUtl"));  // as the entry point sets it
    QApplication::setWindowIcon(KolvenIcon());
  }
  void TearDown() override {
    EXPECT_TRUE(boxes_.texts.isEmpty()) << boxes_.texts.join(" / ").toStdString();
    FormTest::TearDown();
    if (unit_) unit_->Stop();
    QApplication::setApplicationName(savedName_);
    QApplication::setWindowIcon(savedIcon_);
  }

  static constexpr unsigned kPort = 5;
  sim::Recorder& StartUnit() {
    unit_ = StartRecorder(kPort, portsDir_);
    return *unit_;
  }

  std::unique_ptr<sim::Recorder> unit_;
  BoxCloser boxes_;  // message boxes are not expected here
  QString savedName_;
  QIcon savedIcon_;
};

// ------------------------------------------------------------ popup menu

TEST_F(AboutTest, ThePopupMenuHoldsItsFourItemsInOrder) {
  auto form = NewForm();
  ASSERT_NE(form->PopupMenu1, nullptr);
  const QList<QAction*> items = form->PopupMenu1->actions();
  ASSERT_EQ(items.size(), 4);
  const struct {
    const char* name;
    const char* caption;
    bool separator;
  } expected[] = {{"ProgListItem", "プログラム一覧(&L)", false},
                  {"ZymWebItem", "Zym Webサイト(&W)", false},
                  {"Sep_p_1", "", true},
                  {"AboutItem", "バージョン情報(&A)", false}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(items[i]->objectName(), expected[i].name);
    EXPECT_EQ(items[i]->text(), QString::fromUtf8(expected[i].caption));
    EXPECT_EQ(items[i]->isSeparator(), expected[i].separator);
  }
  EXPECT_EQ(items[0], form->ProgListItem);
  EXPECT_EQ(form->ProgListItem->text(), form->ProgListAcion->text());
  // Outside remote mode only the list is unavailable.
  form->UpdateActions();
  EXPECT_FALSE(form->ProgListItem->isEnabled());
  EXPECT_TRUE(form->ZymWebItem->isEnabled());
  EXPECT_TRUE(form->AboutItem->isEnabled());
}

// A right click anywhere on the window opens the menu: on the background and
// on the children that have no menu of their own, disabled ones included.
TEST_F(AboutTest, ARightClickAnywhereOpensThePopupMenu) {
  auto form = NewForm();
  form->show();
  ASSERT_TRUE(WaitUntil([&] { return form->isVisible(); }));
  form->UpdateActions();
  ASSERT_FALSE(form->OpePanel->isEnabled());  // not connected: the keys are off
  ASSERT_FALSE(form->BitBtn8->isEnabled());   // no port: connecting is off
  const struct {
    const char* name;  // nullptr: the form's background
    QPoint at;
  } places[] = {{nullptr, {5, 150}},         {"LcdPanel", {10, 10}}, {"Label6", {3, 3}}, {"OpePanel", {2, 90}},
                {"BitBtn5", {10, 10}},       {"RcvLED", {5, 5}},     {"Image1", {5, 5}}, {"Label7", {3, 3}},
                {"RemoteGroupBox", {5, 50}}, {"ExitButton", {5, 5}}, {"BitBtn8", {5, 5}}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.name ? place.name : "background");
    QWidget* target = place.name ? form->findChild<QWidget*>(QString::fromLatin1(place.name)) : form.get();
    ASSERT_NE(target, nullptr);
    ASSERT_FALSE(form->PopupMenu1->isVisible());
    QContextMenuEvent event(QContextMenuEvent::Mouse, place.at, target->mapToGlobal(place.at));
    QApplication::sendEvent(target, &event);
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
  }
}

// ---------------------------------------------------------------- web link

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

TEST_F(AboutTest, TheWebItemOpensTheMakersSite) {
  auto form = NewForm();
  UrlCatcher catcher;  // stands in for the desktop's browser
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  form->ZymWebItem->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls.front(), QUrl(QStringLiteral("https://www.zym.co.jp/")));
  EXPECT_TRUE(catcher.urls.front().isValid());
}

// --------------------------------------------------------------- about box

TEST_F(AboutTest, TheBoxShowsTheProgramAndTheFirmwareVersion) {
  const struct {
    int devVer;
    const char* unitVersion;
  } cases[] = {{0, "ZODOVUD V_._"},   {14, "ZODOVUD V1.40"}, {105, "ZODOVUD V10.50"}, {1, "ZODOVUD V0.10"},
               {99, "ZODOVUD V9.90"}, {-3, "ZODOVUD V_._"},  {-140, "ZODOVUD V_._"}};
  auto form = NewForm();
  form->show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.devVer);
    SessionTestApi::State(form->session()).DevVer = c.devVer;
    const Shown shown = OpenAbout(*form);
    EXPECT_EQ(shown.openings, 1);
    EXPECT_TRUE(shown.modal);
    EXPECT_EQ(shown.caption, "バージョン情報");
    EXPECT_EQ(shown.product, "KolvenUtl");
    EXPECT_EQ(shown.version, kVersionText);
    EXPECT_EQ(shown.unitVersion, QString::fromLatin1(c.unitVersion));
    EXPECT_EQ(shown.copyright, "Copyright (C) 2025 Zym Co., Ltd.");
    EXPECT_TRUE(shown.license.isEmpty());
  }
}

TEST_F(AboutTest, OpeningTwiceRebuildsTheLabels) {
  auto form = NewForm();
  form->show();
  SessionTestApi::State(form->session()).DevVer = 14;
  const Shown first = OpenAbout(*form);
  SessionTestApi::State(form->session()).DevVer = 0;
  const Shown second = OpenAbout(*form);
  EXPECT_EQ(first.unitVersion, "ZODOVUD V1.40");
  EXPECT_EQ(second.unitVersion, "ZODOVUD V_._");
  EXPECT_EQ(second.version, first.version);
  EXPECT_EQ(second.version, kVersionText);
  EXPECT_EQ(second.copyright, first.copyright);
  EXPECT_TRUE(second.license.isEmpty());
}

TEST_F(AboutTest, TheBoxHasItsDesignedLayout) {
  auto form = NewForm();
  TAboutBox* box = form->AboutBox;
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isVisible());  // created hidden
  EXPECT_EQ(box->windowTitle(), "バージョン情報");
  EXPECT_EQ(box->windowType(), Qt::Tool);
  EXPECT_TRUE(box->OKButton->isDefault());
  EXPECT_EQ(box->OKButton->text(), "OK");
  EXPECT_EQ(box->Panel1->size(), QSize(TAboutBox::kClientWidth, 161));
  const struct {
    QLabel* label;
    QRect box;
  } labels[] = {{box->ProductName, {48, 24, 240, 29}},
                {box->Version, {58, 56, 220, 16}},
                {box->UnitVersion, {58, 78, 220, 16}},
                {box->Copyright, {37, 111, 263, 16}},
                {box->License, {37, 135, 263, 16}}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.label->objectName().toStdString());
    EXPECT_EQ(l.label->parentWidget(), box->Panel1);
    EXPECT_EQ(l.label->geometry(), l.box);
    EXPECT_TRUE(l.label->alignment() & Qt::AlignHCenter);
  }
  // Created with the labels empty but the title; the texts fit their boxes.
  EXPECT_EQ(box->ProductName->text(), "KolvenUtl");
  EXPECT_TRUE(box->Version->text().isEmpty());
  EXPECT_TRUE(box->UnitVersion->text().isEmpty());
  form->show();
  OpenAbout(*form);
  for (const auto& l : labels) {
    const QFontMetrics metrics(l.label->font());
    EXPECT_LE(metrics.horizontalAdvance(l.label->text()), l.box.width()) << l.label->objectName().toStdString();
  }
}

// A title of fewer than nine characters gets 18 points; "KolvenUtl" (nine)
// keeps the designed 19 pixels.
TEST_F(AboutTest, AShortTitleIsShownLarger) {
  const struct {
    const char* title;
    int pixelSize;  // -1: not set in pixels
    int pointSize;  // -1: not set in points
  } cases[] = {{"KolvenUtl", 19, -1}, {"Kolven", -1, 18}, {"KolvenUtility", 19, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    QApplication::setApplicationName(QString::fromLatin1(c.title));
    auto form = NewForm();
    form->show();
    const Shown shown = OpenAbout(*form);
    EXPECT_EQ(shown.product, c.title);
    EXPECT_EQ(shown.productFont.pixelSize(), c.pixelSize);
    EXPECT_EQ(shown.productFont.pointSize(), c.pointSize);
  }
}

// The icon is the application's own, taken when the box is created.
TEST_F(AboutTest, TheIconIsTheApplicationIcon) {
  QPixmap red(64, 64);
  red.fill(Qt::red);
  const struct {
    const char* name;
    QIcon icon;
  } cases[] = {{"the program's icon", KolvenIcon()}, {"another icon", QIcon(red)}};
  ASSERT_FALSE(KolvenIcon().isNull());  // the drawn icon is linked in
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::setWindowIcon(c.icon);
    auto form = NewForm();
    const QImage expected = c.icon.pixmap(QSize(32, 32)).toImage();
    const QPixmap shown = form->AboutBox->VirtualImage1->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_EQ(shown.toImage(), expected);
    EXPECT_EQ(form->AboutBox->ImageCollection1.size(), 1);
    EXPECT_EQ(form->AboutBox->VirtualImage1->geometry(), QRect(16, 16, 32, 32));
  }
}

// Against the emulated recorder: nothing before connecting, the version the
// recorder reports in remote mode, nothing again after a disconnect.
TEST_F(AboutTest, TheFirmwareVersionFollowsTheSession) {
  sim::Recorder& unit = StartUnit();
  WriteSetting("SerPort", std::to_string(kPort));
  auto form = NewForm();
  form->Timer1->stop();
  form->show();
  EXPECT_EQ(OpenAbout(*form).unitVersion, "ZODOVUD V_._");

  form->UpdateActions();
  form->ConnectAction->trigger();
  ASSERT_TRUE(form->session().Remote());
  form->Timer1->start();  // the tick reads the "R14" that follows the status
  ASSERT_TRUE(WaitUntil([&] { return form->session().DevVer() == 14; }));
  const Shown remote = OpenAbout(*form);  // the tick goes on while it is open
  EXPECT_EQ(remote.unitVersion, "ZODOVUD V1.40");
  EXPECT_TRUE(form->session().Remote());

  form->UpdateActions();
  form->DisConAction->trigger();
  ASSERT_TRUE(unit.WaitForRemote(false, 2000ms));
  EXPECT_EQ(OpenAbout(*form).unitVersion, "ZODOVUD V_._");
  form->Timer1->stop();
}

TEST(UnitVersionText, FormatsTenthsWithTwoDecimals) {
  EXPECT_EQ(UnitVersionText(12), "ZODOVUD V1.20");
  EXPECT_EQ(UnitVersionText(0), "ZODOVUD V_._");
  EXPECT_EQ(UnitVersionText(1000), "ZODOVUD V100.00");
  EXPECT_EQ(UnitVersionText(INT32_MIN), "ZODOVUD V_._");
}

}  // namespace
}  // namespace kolven::test

#include "about_box_test.moc"
