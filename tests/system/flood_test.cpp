// A recorder that floods a minute's worth of random bytes at the full line
// rate against the real KolvenUtl window running its own 50 ms tick: the
// receive buffer and the memory stay bounded, the window stays responsive,
// and a normal status line afterwards is interpreted. The test pushes the
// minute's bytes six times as fast (a pty is not bound to the bit rate);
// KOLVEN_FLOOD_SPEEDUP=1 (the benchmark script) floods for the whole minute.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "ini_file.h"
#include "kolven_form.h"
#include "recorder.h"
#include "serial.h"
#include "support/system_line.h"
#include "system_support.h"
#include "wire_time.h"

namespace kolven::systest {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kPort = 4;
constexpr int kMinuteMs = 60000;
constexpr int kFullRateBytesPerSecond = 57600 / FrameBits({});  // the session's rate, 8N1

int FloodSpeedup() {
  const char* text = std::getenv("KOLVEN_FLOOD_SPEEDUP");
  const int speedup = text ? std::atoi(text) : 6;
  return std::clamp(speedup, 1, 60);
}
// Generous: the window allocates nothing per byte; this only catches growth
// with the amount received (a minute brings about 350 kB).
constexpr long kMaxGrowthKb = 96 * 1024;

TEST(Flood, AMinuteOfGarbageAtFullLineRateLeavesTheWindowBoundedAndWorking) {
  PrivateFolders folders;
  ASSERT_TRUE(folders.valid());
  BoxCloser boxes;
  sim::RecorderOptions options;
  options.port = kPort;
  options.portsDir = folders.ports().toStdString();
  options.dmx = sim::DmxMode::Toggle;
  options.dmxPeriodMs = 500;
  sim::Recorder unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();

  const QString settings = QDir(folders.settings()).filePath(QStringLiteral("KolvenUtl.INI"));
  ASSERT_TRUE(IniFile(settings.toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(kPort)));
  ASSERT_TRUE(IniFile(settings.toStdString()).WriteString("Custom", "Keep", "this line"));
  test::SystemLine line;
  const auto form = std::make_unique<TKolvenForm>(settings, line.io, line.pacer);
  form->show();
  form->UpdateActions();
  form->ConnectAction->trigger();
  ASSERT_TRUE(form->session().Remote());

  std::size_t longest = 0;
  QObject::connect(form->Timer1, &QTimer::timeout, form.get(),
                   [&] { longest = std::max(longest, form->session().RcvBuf().size()); });

  const int speedup = FloodSpeedup();
  const int floodMs = kMinuteMs / speedup;
  sim::Misbehaviour flood;
  flood.garbageBytesPerSecond = kFullRateBytesPerSecond * speedup;
  unit.SetMisbehaviour(flood);
  // The baseline once the flood and the window's reaction to it are running.
  ASSERT_TRUE(WaitUntil([&] { return unit.garbageBytesSent() > 2000; }, 10s));
  const long rssBefore = VmRssKb();
  ASSERT_GT(rssBefore, 0);

  QElapsedTimer clock;
  clock.start();
  long rssPeak = rssBefore;
  int slices = 0, stalled = 0;
  while (clock.elapsed() < floodMs) {
    // Each second: the event loop turns and the tick has moved on.
    const std::int32_t ticks = form->session().TickCnt();
    const bool turned = EventLoopTurns(5s);
    const bool ticked = WaitUntil([&] { return form->session().TickCnt() > ticks; }, 5s);
    if (!turned || !ticked) ++stalled;
    WaitUntil([] { return false; }, std::chrono::milliseconds(1000 - clock.elapsed() % 1000));
    rssPeak = std::max(rssPeak, VmRssKb());
    ++slices;
  }
  unit.SetMisbehaviour({});
  EXPECT_EQ(stalled, 0) << "of " << slices << " one-second slices";
  // At least the idle line rate (960 bytes/s) for most of the minute.
  EXPECT_GT(unit.garbageBytesSent(), 960u * 40);
  RecordProperty("floodMs", floodMs);
  EXPECT_LE(longest, Session::kMaxLine);
  EXPECT_LE(rssPeak - rssBefore, kMaxGrowthKb) << "VmRSS " << rssBefore << " -> " << rssPeak << " KiB";

  // A carriage return ends whatever the garbage left open; the next line is a
  // normal status message and is interpreted.
  unit.SendRaw("\r");
  unit.SendLine(":800100");
  EXPECT_TRUE(WaitUntil([&] { return form->session().DevStt() == 0x8001; }, 5s)) << form->session().DevStt();
  EXPECT_TRUE(EventLoopTurns());

  form->close();
  const IniFile ini(settings.toStdString());
  EXPECT_EQ(ini.ReadInteger("Option", "SerPort", 0), static_cast<int>(kPort));
  EXPECT_EQ(ini.ReadString("Custom", "Keep", ""), "this line");
  for (unsigned port = 1; port <= kComPortCount; ++port) ComClose(port);
}

}  // namespace
}  // namespace kolven::systest
