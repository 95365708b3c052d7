// The real front panel (KolvenUtl's form, offscreen) on a port entry naming a
// network serial server that misbehaves (tests/support's hostile peers on
// loopback): the window opens within the open limit, keeps turning its event
// loop and its tick while the peer floods, takes a key press to the peer,
// stays within a memory bound, closes at once, and its port status names
// what the peer did.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "ini_file.h"
#include "kolven_form.h"
#include "network_port.h"
#include "serial.h"
#include "support/hostile_peer.h"
#include "support/system_line.h"
#include "system_support.h"

namespace kolven::systest {
namespace {

using namespace std::chrono_literals;
using test::HostilePeer;
using test::Misbehaviour;
using test::StepGuard;

constexpr unsigned kPort = 5;
// What a step may overrun its limit by on a loaded machine; a step that
// does not end is what this catches.
constexpr auto kSlack = 3000ms;
// Generous: the window keeps a few kilobytes of the flood; a receive loop
// that never yields gathered hundreds of megabytes within seconds.
constexpr long kMaxGrowthKb = 48 * 1024;

struct WindowCase {
  Misbehaviour how;
  bool opens;
  const char* named;  // what the port status's tooltip says of a failed open
  bool connects;      // the connect is pressed, the session starts and a key reaches the peer
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << test::NameOf(c.how); }

class HostilePeerWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(HostilePeerWindow, StaysResponsiveBoundedAndSaysWhatThePeerDid) {
  const WindowCase& c = GetParam();
  PrivateFolders folders;
  ASSERT_TRUE(folders.valid());
  BoxCloser boxes;
  HostilePeer peer(c.how);
  ASSERT_TRUE(QFile::link(QString::fromStdString(peer.address()),
                          QDir(folders.ports()).filePath(QStringLiteral("COM%1").arg(kPort))));
  const QString settings = QDir(folders.settings()).filePath(QStringLiteral("KolvenUtl.INI"));
  ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(kPort)));
  test::SystemLine line;

  std::unique_ptr<TKolvenForm> form;
  {
    const StepGuard opening("the window's start with its port", net::kOpenLimit + kSlack);
    form = std::make_unique<TKolvenForm>(settings, line.io, line.pacer);
    form->show();
  }
  ASSERT_EQ(form->session().ComOpened(), c.opens) << line.io.LastError();
  ASSERT_TRUE(WaitUntil([&] { return form->ComSttLabel->text() == (c.opens ? "OK" : "NG"); }));
  if (!c.opens) {
    EXPECT_TRUE(form->ComSttLabel->toolTip().contains(QString::fromUtf8(c.named)))
        << form->ComSttLabel->toolTip().toStdString();
  }

  if (c.connects) {
    const StepGuard connecting("the connect", 2 * Session::kConnectWait + kSlack);
    form->UpdateActions();
    form->ConnectAction->trigger();
  }
  if (c.connects) {
    ASSERT_TRUE(form->session().Remote());
    form->UpdateActions();
    form->K_Action[0]->trigger();
    EXPECT_TRUE(WaitUntil([&] { return peer.Received("K1\r"); })) << "the key press never reached the peer";
  }
  // The baseline once the peer's misbehaviour and the window's reaction to
  // it run; then a few seconds of it.
  const long rssBefore = VmRssKb();
  for (int second = 0; second < 3; ++second) {
    const std::int32_t ticks = form->session().TickCnt();
    EXPECT_TRUE(EventLoopTurns(5s)) << "second " << second;
    EXPECT_TRUE(WaitUntil([&] { return form->session().TickCnt() >= ticks + 20; }, 10s)) << "second " << second;
  }
  const long growth = VmRssKb() - rssBefore;
  EXPECT_LE(growth, kMaxGrowthKb) << "VmRSS grew by " << growth << " KiB";
  if (c.connects) {
    EXPECT_TRUE(form->session().Remote()) << "the flood keeps the session alive";
  }

  {
    const StepGuard closing("the window's close", net::kCloseLimit + kSlack);
    form->close();
    form.reset();
    for (unsigned port = 1; port <= kComPortCount; ++port) line.io.Close(port);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostilePeerWindow,
    testing::Values(WindowCase{Misbehaviour::FloodAfterSettings, true, "", false},
                    WindowCase{Misbehaviour::FloodDuringNegotiation, true, "", false},
                    WindowCase{Misbehaviour::FloodAfterConnect, true, "", true},
                    WindowCase{Misbehaviour::EndlessSubnegotiation, true, "", false},
                    WindowCase{Misbehaviour::Dribble, false, "does not answer the line's settings", false},
                    WindowCase{Misbehaviour::Silent, false, "no COM-port control", false},
                    WindowCase{Misbehaviour::RefusesWithWont, false, "refuses COM-port control", false},
                    WindowCase{Misbehaviour::ClosesHalfway, false, "the server closed the connection", false},
                    WindowCase{Misbehaviour::HttpBanner, false, "not a serial server (it says \"HTTP/1.1 400", false},
                    WindowCase{Misbehaviour::SshBanner, false, "not a serial server (it says \"SSH-2.0-", false}),
    [](const testing::TestParamInfo<WindowCase>& p) { return std::string(test::NameOf(p.param.how)); });

}  // namespace
}  // namespace kolven::systest
