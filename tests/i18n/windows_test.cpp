// The real windows in each language: the designed Japanese texts without a
// translation, their English translations with one.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "about_box.h"
#include "ded_eza_form.h"
#include "error_box.h"
#include "glyph_button.h"
#include "kolven_form.h"
#include "language.h"
#include "language_desk.h"
#include "port_hint.h"
#include "serial.h"
#include "support/box_closer.h"
#include "support/fakes.h"

namespace kolven::ui {
namespace {

// Builds the windows once per language and compares what their widgets hold with a table of
// expected words. Texts is one row of that table; kJapanese and kEnglish are the parameters of the
// WindowTexts suite, so each test body is written once and takes its words from GetParam. SetUp
// installs the language before a test constructs a window, and TearDown removes it again.
struct Texts {
  Language language;
  const char* remote;
  const char* slaves;
  const char* exit;
  // The first entry of the slave selector.
  const char* none;
  const char* connect;
  const char* disconnect;
  const char* connectTip;  // the longer form, in the buttons' tooltips
  const char* disconnectTip;
  // The slave monitor's tooltip on BitBtn8, whose English wording differs from the front panel's;
  // in Japanese the two are the same.
  const char* slaveConnectTip;
  const char* programList;
  const char* web;
  const char* about;
  const char* aboutTitle;
  const char* slaveLabel;
  const char* errorCaption;
  const char* noResponse;
  const char* portBusy;
};

// The values are matched to the fields by position. All but the first are plain strings, so two in
// the wrong order would still compile.
const Texts kJapanese{Language::Japanese,
                      "リモート",
                      "スレーブ",
                      "終了",
                      "無し",
                      "接続",
                      "切断",
                      "接続",
                      "切断",
                      "接続",
                      "プログラム一覧(&L)",
                      "Zym Webサイト(&W)",
                      "バージョン情報(&A)",
                      "バージョン情報",
                      "スレーブ 3",
                      "エラー",
                      "応答がありません",
                      "COM2 は他のプログラムが使用中です (/dev/ttyUSB1: Device or resource busy)。"};

// The button captions and their tooltips differ here ("Link" against a whole phrase), so a mix-up
// of the two that the Japanese row cannot show fails in this one.
const Texts kEnglish{Language::English,
                     "Remote",
                     "Slaves",
                     "Exit",
                     "0",
                     "Link",
                     "Unlink",
                     "Connect to the recorder (remote mode on)",
                     "Disconnect from the recorder (remote mode off)",
                     "Connect to the slave unit (remote mode on)",
                     "Program &List",
                     "Zym &Website",
                     "&About",
                     "About",
                     "Slave 3",
                     "Error",
                     "No response",
                     "COM2 is in use by another program (/dev/ttyUSB1: Device or resource busy)."};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Texts.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Texts& texts, std::ostream* out) {
  *out << (texts.language == Language::English ? "English" : "Japanese");
}

class WindowTexts : public testing::TestWithParam<Texts> {
 protected:
  void SetUp() override {
    // When this fails googletest skips the test body but still calls TearDown, so Leave also has
    // to cope with a desk that was only partly set up.
    ASSERT_TRUE(desk_.Enter(GetParam().language));  // no ports, no devices, no other windows
  }
  void TearDown() override { desk_.Leave(); }
  QString Settings(const QString& name) const { return desk_.Settings(name); }

  LanguageDesk desk_;
  test::FakePort port_;  // the windows open no port: the stored one is none
  // Built from port_, so it must be declared after it. The forms are locals of the test bodies and
  // are gone before either fake is destroyed.
  test::FakePacer pacer_{port_};
};

// A missing label gives a text such as "<no Label7>", so the comparison fails with the name in its
// message instead of crashing on a null pointer.
QString LabelText(const QWidget& form, const char* name) {
  const auto* label = form.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}

TEST_P(WindowTexts, FrontPanel) {
  const Texts& t = GetParam();
  TKolvenForm form(Settings(QStringLiteral("KolvenUtl")), port_, pacer_);
  EXPECT_EQ(LabelText(form, "Label7"), QString::fromUtf8(t.remote));
  EXPECT_EQ(LabelText(form, "Label8"), QString::fromUtf8(t.slaves));
  EXPECT_EQ(form.ExitButton->toolTip(), QString::fromUtf8(t.exit));
  EXPECT_EQ(form.SlvComboBox->itemText(0), QString::fromUtf8(t.none));
  EXPECT_EQ(form.BitBtn8->caption(), QString::fromUtf8(t.connect));
  EXPECT_EQ(form.BitBtn9->caption(), QString::fromUtf8(t.disconnect));
  EXPECT_EQ(form.BitBtn8->toolTip(), QString::fromUtf8(t.connectTip));
  EXPECT_EQ(form.BitBtn9->toolTip(), QString::fromUtf8(t.disconnectTip));
  EXPECT_EQ(form.ProgListItem->text(), QString::fromUtf8(t.programList));
  EXPECT_EQ(form.ZymWebItem->text(), QString::fromUtf8(t.web));
  EXPECT_EQ(form.AboutItem->text(), QString::fromUtf8(t.about));
  // The recorder's own key labels stay as printed on the unit.
  EXPECT_EQ(LabelText(form, "Label3"), QStringLiteral("DMX"));
  TAboutBox about;
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8(t.aboutTitle));
}

TEST_P(WindowTexts, SlaveMonitor) {
  const Texts& t = GetParam();
  // The argument "-3" selects slave 3, which gives both the label "Slave 3" and the caption
  // "KOLVEN Slave3". The callback keeps the settings file inside the desk's folder.
  TDedEzaForm form(
      QStringLiteral("-3"), [this](const QString& name) { return Settings(name); }, port_, pacer_);
  EXPECT_EQ(form.SlaveLabel->text(), QString::fromUtf8(t.slaveLabel));
  EXPECT_EQ(form.BitBtn8->caption(), QString::fromUtf8(t.connect));
  EXPECT_EQ(form.BitBtn8->toolTip(), QString::fromUtf8(t.slaveConnectTip));
  // The caption is what the front panel finds the window by: never translated.
  EXPECT_EQ(form.windowTitle(), QStringLiteral("KOLVEN Slave3"));
}

TEST_P(WindowTexts, PortHintAndErrorBox) {
  const Texts& t = GetParam();
  // Everything the hint needs is passed in, so no port has to be busy: 2 becomes "COM2", and the
  // device path and the system's reason appear unchanged inside the brackets in both languages.
  EXPECT_EQ(
      PortProblemHint(2, ComFailure::Busy, QStringLiteral("Device or resource busy"), QStringLiteral("/dev/ttyUSB1")),
      QString::fromUtf8(t.portBusy));
  // Has to exist before ShowErrorBox is called, because the box is modal and the test could not go
  // on to close it.
  test::BoxCloser boxes;
  // QT_TRANSLATE_NOOP only marks the text for extraction and leaves it as it is; the translation
  // is looked up at run time.
  ShowErrorBox(SessionText(QT_TRANSLATE_NOOP("Session", "応答がありません")), QString());
  // Comparing whole lists also checks that exactly one box was shown.
  EXPECT_EQ(boxes.captions, QStringList{QString::fromUtf8(t.errorCaption)});
  EXPECT_EQ(boxes.texts, QStringList{QString::fromUtf8(t.noResponse)});
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowTexts, testing::Values(kJapanese, kEnglish),
                         [](const testing::TestParamInfo<Texts>& param) {
                           // Becomes the end of the test's name, as in
                           // Languages/WindowTexts.FrontPanel/English, so it must be unique for
                           // each row and free of spaces.
                           return param.param.language == Language::English ? "English" : "Japanese";
                         });

}  // namespace
}  // namespace kolven::ui
