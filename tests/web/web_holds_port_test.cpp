// The real front panel window (offscreen) beside the real KolvenWeb on
// loopback, both on the same emulated recorder: a port the server holds is
// refused to the window, which names the server as its holder, and the window
// opens and connects once a page of the server released the port.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ini_file.h"
#include "kolven_form.h"
#include "recorder.h"
#include "serial.h"
#include "support/box_closer.h"
#include "support/event_wait.h"
#include "support/recorder_unit.h"
#include "support/system_line.h"
#include "web_child.h"
#include "web_client.h"

namespace kolven::web::test {
namespace {

using namespace std::chrono_literals;
using kolven::test::WaitUntil;

constexpr unsigned kPort = 1;
constexpr unsigned kOtherPort = 2;

class WebHoldsPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ports_ = dir_.filePath(QStringLiteral("ports")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ports_)));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("settings"))));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("no-sysfs"))));
    // This test's ports and settings only, for the window and the server alike.
    qputenv("KOLVEN_PORTS_DIR", QByteArray::fromStdString(ports_));
    qputenv("KOLVEN_SETTINGS_DIR", dir_.filePath(QStringLiteral("settings")).toLocal8Bit());
    qputenv("KOLVEN_SYSFS_TTY", dir_.filePath(QStringLiteral("no-sysfs")).toLocal8Bit());
  }
  void TearDown() override {
    EXPECT_TRUE(boxes_.texts.isEmpty()) << "unexpected box: " << boxes_.texts.join(" / ").toStdString();
    form_.reset();
    for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
    web_.reset();
    units_.clear();
    qunsetenv("KOLVEN_PORTS_DIR");
    qunsetenv("KOLVEN_SETTINGS_DIR");
    qunsetenv("KOLVEN_SYSFS_TTY");
  }

  sim::Recorder& StartUnit(unsigned port) {
    units_.push_back(kolven::test::StartRecorder(port, ports_));
    return *units_.back();
  }

  // The front panel on the stored port `port`, shown, its own tick running.
  TKolvenForm& OpenForm(unsigned port) {
    const QString settings = dir_.filePath(QStringLiteral("KolvenUtl.INI"));
    EXPECT_TRUE(IniFile(settings.toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(port)));
    form_ = std::make_unique<TKolvenForm>(settings, line_.io, line_.pacer);
    form_->show();
    EXPECT_TRUE(kolven::test::EventLoopTurns());
    return *form_;
  }

  void ChoosePort(TKolvenForm& form, unsigned port) {
    const int index = form.PortComboBox->findText(QString::number(port));
    ASSERT_GE(index, 0) << "port " << port << " not listed";
    form.PortComboBox->setCurrentIndex(index);
    emit form.PortComboBox->activated(index);
  }

  QTemporaryDir dir_;
  std::string ports_;
  kolven::test::SystemLine line_;  // the window's ports and clock
  std::vector<std::unique_ptr<sim::Recorder>> units_;
  std::unique_ptr<WebChild> web_;
  std::unique_ptr<TKolvenForm> form_;
  kolven::test::BoxCloser boxes_;
};

TEST_F(WebHoldsPort, TheWindowIsRefusedWithTheServerNamedAndConnectsAfterTheRelease) {
  sim::Recorder& unit = StartUnit(kPort);
  StartUnit(kOtherPort);  // a second device, so the selector offers another number
  web_ = std::make_unique<WebChild>();
  RunningWeb running;
  ASSERT_TRUE(StartServing(*web_, {"--port", std::to_string(kPort), "--listen", "127.0.0.1:0"}, running, true))
      << web_->output();
  const HttpReply login = Http(running.port, "GET", "/login?token=" + running.token);
  ASSERT_EQ(login.status, 303) << login.body;
  WsPage page;
  int refused = 0;
  ASSERT_TRUE(page.Open(running.port, PageHeaders(running.port, CookieFrom(login)), refused)) << refused;
  ASSERT_TRUE(page.ReadUntil({"\"type\":\"state\"", "\"portOk\":true"}));

  TKolvenForm& form = OpenForm(kPort);
  EXPECT_FALSE(form.session().ComOpened());
  ASSERT_TRUE(WaitUntil([&] { return form.ComSttLabel->text() == "NG"; }));
  const QString hint = form.ComSttLabel->toolTip();
  EXPECT_TRUE(hint.startsWith(QStringLiteral("COM%1 は他のプログラムが使用中です").arg(kPort))) << hint.toStdString();
  EXPECT_TRUE(hint.contains(QStringLiteral("KolvenWeb"))) << "the holder named: " << hint.toStdString();
  form.UpdateActions();
  EXPECT_FALSE(form.ConnectAction->isEnabled());

  page.Send(R"({"type":"take-control","id":1})");
  page.Send(R"({"type":"release","unit":0,"id":2})");
  ASSERT_TRUE(page.ReadUntil({"\"type\":\"result\"", "\"id\":2", "\"ok\":true"}));
  ASSERT_TRUE(page.ReadUntil({"\"type\":\"state\"", "\"reason\":\"released\"", "\"held\":false"}));

  // Another number and back opens the released port; the connect succeeds.
  ASSERT_NO_FATAL_FAILURE(ChoosePort(form, kOtherPort));
  ASSERT_TRUE(form.session().ComOpened());
  ASSERT_NO_FATAL_FAILURE(ChoosePort(form, kPort));
  ASSERT_TRUE(form.session().ComOpened()) << ComLastError();
  ASSERT_TRUE(WaitUntil([&] { return form.ComSttLabel->text() == "OK"; }));
  ASSERT_TRUE(unit.WaitForHostRate(sim::kIdleRate, 2000ms));
  form.UpdateActions();
  ASSERT_TRUE(form.ConnectAction->isEnabled());
  form.ConnectAction->trigger();  // blocks for the handshake
  EXPECT_TRUE(form.session().Remote());
  EXPECT_TRUE(unit.WaitForRemote(true, 2000ms));
}

}  // namespace
}  // namespace kolven::web::test
