// The front panel under a network serial server that floods: the real
// TKolvenForm (offscreen) with its 50 ms Timer1 and port reader, on an
// rfc2217:// entry naming a server on loopback (tests/support's hostile peer)
// that answers the connect's "E" with a status line and then sends display
// lines as fast as the socket takes them. Measured: how soon a key press,
// posted to the key's button as the mouse would send it, reaches the server;
// how much resident memory grows while the flood runs; how long the window's
// close takes, with the port's.
#include <QApplication>
#include <QMouseEvent>
#include <QStyleFactory>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "blocking_wait.h"
#include "com_port_io.h"
#include "figures.h"
#include "glyph_button.h"
#include "ini_file.h"
#include "kolven_contract.h"
#include "kolven_form.h"
#include "steady_pacer.h"
#include "support/hostile_peer.h"

namespace kolven::bench {
namespace {

constexpr unsigned kPort = 5;

bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > deadline) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Serial data from the client that holds a key command ("K1\r".."K7\r").
std::size_t KeyCommands(const test::HostilePeer& peer, std::vector<Clock::time_point>* times = nullptr) {
  std::size_t n = 0;
  for (const auto& a : peer.arrivals())
    for (std::size_t at = 0; (at = a.data.find('K', at)) != std::string::npos; ++at) {
      ++n;
      if (times) times->push_back(a.when);
    }
  return n;
}

// A press and release of the left button in the middle of `button`, posted
// to the event loop as the window system's events would be.
void Click(QWidget& button) {
  const QPointF centre(button.width() / 2.0, button.height() / 2.0);
  const QPointF global = button.mapToGlobal(centre);
  QApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                   Qt::LeftButton, Qt::NoModifier));
  QApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                   Qt::NoButton, Qt::NoModifier));
}

}  // namespace

int RunFloodFigures(int presses, int seconds) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  int argc = 1;
  char name[] = "system_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  test::HostilePeer peer(test::Misbehaviour::FloodAfterConnect);
  const std::string entry = sandbox.ports() + "/COM" + std::to_string(kPort);
  if (::symlink(peer.address().c_str(), entry.c_str()) != 0) return 1;
  IniFile(sandbox.SettingsFile("KolvenUtl")).WriteInteger("Option", "SerPort", static_cast<int>(kPort));
  ComPortIo ports;
  host::SteadyPacer pacer;
  auto form = std::make_unique<TKolvenForm>(QString::fromStdString(sandbox.SettingsFile("KolvenUtl")), ports, pacer);
  form->show();
  if (!WaitUntil([&] { return form->ConnectAction->isEnabled(); }, 5000)) {
    std::fprintf(stderr, "flood-net: the port did not open: %s\n", ports.LastError().c_str());
    return 1;
  }
  form->ConnectAction->trigger();
  if (!form->session().Remote() || !WaitUntil([&] { return peer.flooded() > 1'000'000; }, 5000)) {
    std::fprintf(stderr, "flood-net: no session with the flooding server\n");
    return 1;
  }

  // Key presses, one at a time, each once the last has arrived.
  std::vector<double> keyMs;
  for (int i = 0; i < presses; ++i) {
    const std::size_t before = KeyCommands(peer);
    const auto pressed = Clock::now();
    Click(*form->KeyButtons[static_cast<std::size_t>(i % 7)]);
    if (!WaitUntil([&] { return KeyCommands(peer) > before; }, 5000)) {
      std::fprintf(stderr, "flood-net: press %d never reached the server\n", i);
      return 1;
    }
    std::vector<Clock::time_point> times;
    KeyCommands(peer, &times);
    keyMs.push_back(MsBetween(pressed, times[before]));
    WaitUntil([] { return false; }, 50);  // the next press a tick later
  }

  // Resident memory while the flood goes on.
  const long rssStart = ReadProc(::getpid()).rssKiB;
  const std::uint64_t floodStart = peer.flooded();
  long rssPeak = rssStart;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    WaitUntil([] { return false; }, 100);
    rssPeak = std::max(rssPeak, ReadProc(::getpid()).rssKiB);
  }
  const double floodMb = static_cast<double>(peer.flooded() - floodStart) / 1e6;
  const bool stillRemote = form->session().Remote();

  const auto closing = Clock::now();
  form->close();
  form.reset();
  for (unsigned port = 1; port <= kComPortCount; ++port) ports.Close(port);
  const double closeMs = MsBetween(closing, Clock::now());

  const Stats key = Summarise(keyMs);
  std::printf(
      "flood-net: %zu key presses, median %.1f ms, p95 %.1f ms, max %.1f ms to the server; VmRSS %ld -> %ld KiB "
      "over %d s (%.0f MB flooded, session %s); close %.1f ms\n",
      key.count, key.median, key.p95, key.max, rssStart, rssPeak, seconds, floodMb, stillRemote ? "still up" : "ended",
      closeMs);
  ResultStats("flood_key_ms", key);
  Result("flood_rss_growth_kib", static_cast<double>(rssPeak - rssStart));
  Result("flood_seconds", seconds);
  Result("flood_mb", floodMb);
  Result("flood_close_ms", closeMs);
  return 0;
}

}  // namespace kolven::bench
