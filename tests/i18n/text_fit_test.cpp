// Every text of both windows and of the dialogs fits the control that shows
// it, in Japanese and in English, measured in the control's own font. CTest
// runs this program at the display scales 1, 1.5 and 2 (QT_SCALE_FACTOR):
// the metrics Qt lays text out with are the ones of that scale.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>

#include "about_box.h"
#include "ded_eza_form.h"
#include "error_box.h"
#include "info_form.h"
#include "ini_file.h"
#include "kolven_contract.h"
#include "kolven_form.h"
#include "language.h"
#include "language_desk.h"
#include "serial.h"
#include "support/box_closer.h"
#include "support/fakes.h"
#include "text_fit.h"

namespace kolven::test {
namespace {

using ui::Language;

// The ports the selectors list: the narrowest and the widest number.
constexpr unsigned kFirstPort = 1;
constexpr unsigned kLastPort = kComPortCount;
// The highest firmware version the recorder's two digits can report (9.90).
constexpr char kWidestVersion[] = "R99\r";

std::string LanguageName(Language language) { return language == Language::English ? "English" : "Japanese"; }

// The names whose texts a walk must have reached.
testing::AssertionResult Reached(const TextFit& fit, const QStringList& names) {
  QStringList missed;
  for (const QString& name : names)
    if (!fit.measured.contains(name)) missed << name;
  if (missed.isEmpty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not measured: " << missed.join(QStringLiteral(", ")).toStdString();
}

testing::AssertionResult AllFit(const TextFit& fit) {
  if (fit.misfits.isEmpty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "clipped:\n  " << fit.misfits.join(QStringLiteral("\n  ")).toStdString();
}

// Runs `whileOpen` on the dialog `open` shows modally, then closes it.
template <class Dialog>
void WhileModal(const std::function<void()>& open, const std::function<void(Dialog&)>& whileOpen) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || seen) return;
    seen = true;
    whileOpen(*dialog);
    dialog->done(QDialog::Accepted);
  });
  poll.start();
  open();  // returns when the dialog is closed
  EXPECT_TRUE(seen) << "the dialog was not shown";
}

class TextsFit : public testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    savedName_ = QApplication::applicationName();
    QApplication::setApplicationName(QStringLiteral("KolvenUtl"));  // the about box's title, as the program sets it
    ASSERT_TRUE(desk_.Enter(GetParam()));
    // Ports 1 and 16 present (any existing file is a present device).
    const QDir ports(desk_.Ports());
    for (const unsigned port : {kFirstPort, kLastPort})
      ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), ports.filePath(QStringLiteral("COM%1").arg(port))));
    // A recorder that answers the connect request and reports its version.
    port_.onCommand = [this](std::string_view command) {
      if (command != "E\r" || port_.openRate() != kRateIdle) return;
      port_.deviceRate = kRateSession;
      port_.SendAt(port_.nowMs() + 5, ":800100\r");
    };
  }
  void TearDown() override {
    desk_.Leave();
    QApplication::setApplicationName(savedName_);
  }

  QString Settings(const QString& name) const {
    const QString path = desk_.Settings(name);
    IniFile(path.toStdString()).WriteInteger("Option", "SerPort", kLastPort);  // opened at the start
    return path;
  }
  QString State(const char* state) const {
    return QString::fromStdString(LanguageName(GetParam())) + QLatin1Char(' ') + QString::fromLatin1(state);
  }

  // The port status after a tick on `port`: "NG" when it cannot be opened.
  void TickOnPort(ui::FormCore& form, unsigned port, bool opens) {
    port_.missingPorts.clear();
    if (!opens) port_.missingPorts.insert(port);
    const int index = form.PortComboBox->findText(QString::number(port));
    ASSERT_GE(index, 0) << port;
    form.PortComboBox->setCurrentIndex(index);
    form.PortComboBoxChange();
    form.Timer1Timer();
    ASSERT_EQ(form.ComSttLabel->text(), opens ? QStringLiteral("OK") : QStringLiteral("NG"));
  }

  // The port-status states of a window: before the first tick ("--"), on a
  // port that cannot be opened ("NG") and on one that is open ("OK").
  void PortStates(QWidget& window, ui::FormCore& form) {
    form.Timer1->stop();  // the test ticks
    window.show();
    fit_.Window(window, State("at the start"));
    TickOnPort(form, kFirstPort, false);
    fit_.Window(window, State("port not opened"));
    TickOnPort(form, kLastPort, true);
    fit_.Window(window, State("port open"));
  }

  ui::LanguageDesk desk_;
  FakePort port_;
  FakePacer pacer_{port_};
  TextFit fit_;
  QString savedName_;
};

TEST_P(TextsFit, FrontPanel) {
  TKolvenForm form(Settings(QStringLiteral("KolvenUtl")), port_, pacer_);
  PortStates(form, form);
  form.UpdateActions();
  form.ConnectAction->trigger();
  port_.Send(kWidestVersion);
  form.Timer1Timer();
  ASSERT_TRUE(form.session().Remote());
  ASSERT_EQ(form.session().DevVer(), 99);
  form.UpdateActions();
  fit_.Window(form, State("connected"));
  for (const auto& [title, group] : {std::pair{"Label7", "RemoteGroupBox"}, std::pair{"Label8", "SlaveGroupBox"}})
    fit_.TitleOverFrame(*form.findChild<QLabel*>(QLatin1String(title)),
                        *form.findChild<QGroupBox*>(QLatin1String(group)), State("connected"));

  EXPECT_TRUE(AllFit(fit_));
  EXPECT_TRUE(Reached(fit_, {"Label6", "Label2", "Label5", "Label7", "Label8", "Label1", "PortComboBox", "ComSttLabel",
                             "BitBtn8", "BitBtn9", "SlvComboBox"}));
}

TEST_P(TextsFit, AboutBoxAndProgramList) {
  TKolvenForm form(Settings(QStringLiteral("KolvenUtl")), port_, pacer_);
  form.Timer1->stop();
  form.show();
  form.UpdateActions();
  form.ConnectAction->trigger();
  port_.Send(kWidestVersion);
  form.Timer1Timer();
  ASSERT_EQ(form.session().DevVer(), 99);

  WhileModal<TAboutBox>([&] { form.AboutItem->trigger(); },
                        [&](TAboutBox& box) {
                          ASSERT_EQ(box.UnitVersion->text(), QStringLiteral("ZODOVUD V9.90"));
                          fit_.Window(box, State("about box"));
                        });
  form.UpdateActions();
  form.ProgListAcion->trigger();  // the recorder lists nothing: every request times out on the port's clock
  ASSERT_TRUE(form.InfoForm->isVisible());
  fit_.Window(*form.InfoForm, State("program list"));

  EXPECT_TRUE(AllFit(fit_));
  EXPECT_TRUE(
      Reached(fit_, {"AboutBox", "ProductName", "Version", "UnitVersion", "Copyright", "OKButton", "InfoForm"}));
}

TEST_P(TextsFit, SlaveMonitor) {
  TDedEzaForm form(
      QStringLiteral("-7"), [this](const QString& name) { return Settings(name); }, port_, pacer_);
  PortStates(form, form);
  fit_.TitleOverFrame(*form.SlaveLabel, *form.SlvGroupBox, State("port open"));

  EXPECT_TRUE(AllFit(fit_));
  EXPECT_TRUE(Reached(fit_, {"Label3", "SlaveLabel", "Label1", "PortComboBox", "ComSttLabel", "BitBtn8", "BitBtn9"}));
}

TEST_P(TextsFit, ErrorBoxes) {
  const QString texts[] = {
      ui::SessionText(QT_TRANSLATE_NOOP("Session", "応答がありません")),
      SettingsNotSavedText(QStringLiteral("/home/operator/.config/kolven/KolvenUtl.INI"),
                           QStringLiteral("No space left on device")),
      SlaveNotStartedText({1, 2, 3, 4, 5, 6, 7}, QStringLiteral("/usr/local/bin/KolvenSlv"),
                          QStringLiteral("Permission denied")),
  };
  BoxCloser boxes;
  int shown = 0;
  boxes.whileShown = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    fit_.Window(*box, State("error box %1").arg(++shown));
  };
  for (const QString& text : texts) ShowErrorBox(text, QString());
  EXPECT_EQ(shown, 3);

  EXPECT_TRUE(AllFit(fit_));
  EXPECT_TRUE(Reached(fit_, {"kolvenErrorBox", "qt_msgbox_label"}));
}

INSTANTIATE_TEST_SUITE_P(Languages, TextsFit, testing::Values(Language::Japanese, Language::English),
                         [](const testing::TestParamInfo<Language>& param) { return LanguageName(param.param); });

}  // namespace
}  // namespace kolven::test
