// Time to list all 68 entries (64 programs, 4 sequences) through the real
// KolvenUtl window, session and serial layer, from an emulated recorder on a
// pseudo-terminal. Target: under 0.8 s.
//
// Argument: the recorder's delay before each answer, ms. 0 answers at once (a
// pty carries the bytes at once, so the figure is the listing's own cost);
// 5 stands for a real 57600 bit/s line, where a request and its 23-byte reply
// take about 4.5 ms on the wire, so the first 10 ms pause of every request
// is always spent.
//
//   master_proglist_bench [--benchmark_repetitions=N]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "steady_pacer.h"
#include "com_port_io.h"
#include "info_form.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "recorder.h"
#include "serial.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned kPort = 3;
constexpr int kListLines = 64 + 1 + 4;  // programs, the blank line, sequences

bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void BM_ListPrograms(benchmark::State& state) {
  QTemporaryDir dir;
  const QString ports = dir.filePath(QStringLiteral("ports"));
  QDir().mkpath(ports);
  QDir().mkpath(dir.filePath(QStringLiteral("no-sysfs")));
  QDir().mkpath(dir.filePath(QStringLiteral("windows")));
  QFile::setPermissions(dir.filePath(QStringLiteral("windows")),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("KOLVEN_PORTS_DIR", ports.toLocal8Bit());
  qputenv("KOLVEN_SYSFS_TTY", dir.filePath(QStringLiteral("no-sysfs")).toLocal8Bit());
  qputenv("KOLVEN_WINDOWS_DIR", dir.filePath(QStringLiteral("windows")).toLocal8Bit());

  kolven::sim::RecorderOptions options;
  options.port = kPort;
  options.portsDir = ports.toStdString();
  options.dmx = kolven::sim::DmxMode::Off;
  options.misbehaviour.answerDelayMs = static_cast<int>(state.range(0));
  kolven::sim::Recorder unit(options);
  if (!unit.Start()) {
    state.SkipWithError(unit.LastError().c_str());
    return;
  }
  const QString settings = dir.filePath(QStringLiteral("KolvenUtl.INI"));
  kolven::IniFile(settings.toStdString()).WriteInteger("Option", "SerPort", static_cast<int>(kPort));

  {
    kolven::ComPortIo serialPorts;
    kolven::host::SteadyPacer pacer;
    kolven::TKolvenForm form(settings, serialPorts, pacer);
    form.show();
    form.UpdateActions();
    form.ConnectAction->trigger();
    // Let the tick take in the rest of the answer to "E" (version, display).
    if (!form.session().Remote() ||
        !WaitUntil([&] { return form.session().DevVer() != 0 && kolven::ComRxCount(kPort) == 0; }, 3000)) {
      state.SkipWithError("no remote session with the emulated recorder");
      return;
    }
    form.Timer1->stop();  // the listing blocks the tick anyway; keep polls out of the figure
    form.UpdateActions();

    for (auto _ : state) {
      form.ProgListAcion->trigger();
      const int lines = form.InfoForm->InfoMemo->document()->blockCount();
      if (lines != kListLines) {
        state.SkipWithError("the list is incomplete");
        break;
      }
    }
    state.counters["entries"] = 68;
    form.close();
  }
  for (unsigned port = 1; port <= kolven::kComPortCount; ++port) kolven::ComClose(port);
  unit.Stop();
}
BENCHMARK(BM_ListPrograms)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
