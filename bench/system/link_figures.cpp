// The master's link with one emulated recorder, in this process: the real
// TKolvenForm (offscreen) with its real 50 ms Timer1, the emulator on a pty,
// reached directly or through ser2net on loopback (an RFC 2217 port entry).
//   connect time      ConnectAction pressed -> remote mode (the call returns),
//                     and whether the answer to "E" or the "?" retry connected;
//                     through the server also a slave monitor's (TDedEzaForm)
//   display latency   a display line written by the emulator -> the cells show it
//   program list      Session::ListPrograms() from start to end
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStyleFactory>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "bench_support.h"
#include "steady_pacer.h"
#include "com_port_io.h"
#include "ded_eza_form.h"
#include "figures.h"
#include "ini_file.h"
#include "kolven_form.h"
#include "lcd_view.h"
#include "port_reader.h"
#include "recorder.h"
#ifdef KOLVEN_BENCH_SER2NET
#include "support/ser2net_server.h"
#endif

namespace kolven::bench {
namespace {

using namespace std::chrono_literals;

// The real window; counts the program-list lines the session hands it.
class BenchForm : public TKolvenForm {
 public:
  using TKolvenForm::TKolvenForm;
  int programLines = 0;

 protected:
  void AppendProgramLine(std::string_view text, bool grey) override {
    ++programLines;
    TKolvenForm::AppendProgramLine(text, grey);
  }
};

// Processes events until `done` holds or `ms` pass.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > deadline) return done();
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The marker lines go to cells 11..15: "A0B" + five digits + CR = 9 bytes.
constexpr int kFirstMarkerCell = 11;
std::string MarkerText(int i) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", i % 100000);
  return digits;
}

struct LatencySample {
  Clock::time_point called{};   // SendLine called
  Clock::time_point wire{};     // the emulator wrote it (its transcript's time)
  Clock::time_point shown{};    // the cells show it (end of the read or tick that took it in)
  Clock::time_point painted{};  // the last marker cell was next painted
};

class LatencyProbe : public QObject {
 public:
  LatencyProbe(BenchForm& form, std::vector<LatencySample>& samples, std::mutex& mutex,
               std::condition_variable& changed)
      : form_(form), samples_(samples), mutex_(mutex), changed_(changed) {
    // Connected after the form's own handlers: runs right after each
    // Timer1Timer and after each read of arriving bytes.
    connect(form.Timer1, &QTimer::timeout, this, [this] { AfterRead(); });
    if (auto* reader = form.findChild<ui::PortReader*>())
      connect(reader, &ui::PortReader::received, this, [this] { AfterRead(); });
    form.LcdPanel->cell(kFirstMarkerCell + 4)->installEventFilter(this);
  }
  std::atomic<int> expected{-1};  // the sample now on its way

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      std::lock_guard lock(mutex_);
      for (LatencySample& s : samples_)
        if (s.shown != Clock::time_point{} && s.painted == Clock::time_point{}) s.painted = Clock::now();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void AfterRead() {
    const int i = expected.load();
    if (i < 0) return;
    QString shownText;
    for (int k = kFirstMarkerCell; k < kFirstMarkerCell + 5; ++k) shownText += form_.LcdPanel->cell(k)->text();
    if (shownText != QString::fromStdString(MarkerText(i))) return;
    {
      std::lock_guard lock(mutex_);
      samples_[static_cast<std::size_t>(i)].shown = Clock::now();
      expected = -1;
    }
    changed_.notify_all();
  }

  BenchForm& form_;
  std::vector<LatencySample>& samples_;
  std::mutex& mutex_;
  std::condition_variable& changed_;
};

// Lists the programs `runs` times, each started from the tick's slot as a
// click would be, half-way between two status polls: a line still waiting in
// the receive queue (a poll's reply) would shift every reply by one request
// and skip half the waits, which is not the usual case.
void ListPrograms(BenchForm& form, sim::Recorder& unit, int runs, const std::string& key, const char* what) {
  std::vector<double> listMs;
  double wireBytes = 0;
  int entries = 0;
  int requests = 0;
  int listed = 0;
  QObject listHook;
  QObject::connect(form.Timer1, &QTimer::timeout, &listHook, [&] {
    if (listed >= runs || form.session().TickCnt() % Session::kPollTicks != Session::kPollTicks / 2) return;
    unit.transcript().Clear();
    form.programLines = 0;
    const auto t0 = Clock::now();
    form.session().ListPrograms();
    listMs.push_back(MsBetween(t0, Clock::now()));
    entries = form.programLines;
    // Bytes on the wire for the listing: the requests and the entries, each with its CR.
    wireBytes = 0;
    requests = 0;
    for (const sim::TranscriptEntry& e : unit.transcript().Entries()) {
      const bool request = e.kind == sim::TranscriptEntry::Kind::Command && !e.text.empty() && e.text[0] == 'L';
      const bool entry = e.kind == sim::TranscriptEntry::Kind::Sent && !e.text.empty() && e.text[0] == 'R';
      if (request || entry) wireBytes += static_cast<double>(e.text.size() + 1);
      if (request) ++requests;
    }
    ++listed;
  });
  WaitUntil([&] { return listed >= runs; }, runs * 3000 + 2000);
  const Stats list = Summarise(listMs);
  const double floorMs = wireBytes * 10.0 / 57600.0 * 1000.0;
  std::printf(
      "program list, %s: %zu runs, min %.0f ms, median %.0f ms, max %.0f ms; %d lines; %.0f bytes on the "
      "wire (floor %.0f ms at 57600 bit/s)\n",
      what, list.count, list.min, list.median, list.max, entries, wireBytes, floorMs);
  ResultStats(key, list);
  Result(key + ".lines", entries);
  Result("list_wire_bytes", wireBytes);
  Result("list_floor_ms", floorMs);
  Result(key + ".requests", static_cast<double>(requests));
}

// How a series of presses of connect went: the time of each connect that
// reached remote mode, and how it got there.
struct ConnectTally {
  std::vector<double> ms;
  int firstAttempt = 0;  // the answer to "E" was heard
  int retried = 0;       // connected through the "?" retry (the master's)
  int failed = 0;        // no remote mode (" FAILD!")
};

// Presses connect `presses` times, disconnecting after each connect; the
// window stays connected after the last press when `stayConnected` (pressing
// again, uncounted, after a last press that failed).
ConnectTally PressConnect(ui::FormCore& form, sim::Recorder& unit, int presses, bool stayConnected) {
  ConnectTally tally;
  for (int press = 0; press < presses; ++press) {
    unit.WaitForHostRate(sim::kIdleRate, 2000ms);
    const std::size_t polls = unit.transcript().CommandCount("?");
    const auto t0 = Clock::now();
    form.ConnectAction->trigger();  // blocks until the handshake ends
    const auto t1 = Clock::now();
    // Each retry sends "?" (the tick, which polls, does not run meanwhile).
    const bool connected = form.session().Remote();
    const bool retried = unit.transcript().CommandCount("?") > polls;
    if (!connected || retried) {
      std::fprintf(stderr, "connect %d %s; the emulator's transcript ends:\n", press,
                   connected ? "needed the retry" : "failed");
      const auto lines = unit.transcript().Lines();
      for (std::size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i)
        std::fprintf(stderr, "  %s\n", lines[i].c_str());
    }
    if (!connected) {
      ++tally.failed;
      continue;
    }
    tally.ms.push_back(MsBetween(t0, t1));
    ++(retried ? tally.retried : tally.firstAttempt);
    if (stayConnected && press + 1 == presses) break;
    form.DisConAction->trigger();
    WaitUntil([&] { return !form.session().Remote() && form.ConnectAction->isEnabled(); }, 3000);
  }
  for (int extra = 0; stayConnected && !form.session().Remote() && extra < 3; ++extra) {
    unit.WaitForHostRate(sim::kIdleRate, 2000ms);
    form.ConnectAction->trigger();
  }
  return tally;
}

// Prints and records a tally under `key` ("connect_ms", "slave_connect_ms").
void ReportConnects(const ConnectTally& tally, const std::string& key, const char* what) {
  const Stats connect = Summarise(tally.ms);
  std::printf("%s: %d presses, median %.1f ms, max %.1f ms; first attempt %d, after the \"?\" retry %d, failed %d\n",
              what, tally.firstAttempt + tally.retried + tally.failed, connect.median, connect.max, tally.firstAttempt,
              tally.retried, tally.failed);
  ResultStats(key, connect);
  const std::string base = key.substr(0, key.rfind("_ms"));
  Result(base + "_first_attempt", tally.firstAttempt);
  Result(base + "_retries", tally.retried);
  Result(base + "_failed", tally.failed);
}

}  // namespace

int RunLinkFigures(int latencySamples, int connectRuns, int listRuns, bool throughServer) {
  Sandbox sandbox;
  if (!sandbox.ok()) return 1;
  int argc = 1;
  char name[] = "KolvenUtl";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KolvenUtl"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<LatencySample> samples(static_cast<std::size_t>(latencySamples));
  std::map<std::string, int> markerIndex;  // "A0B00042" -> 42
  for (int i = 0; i < latencySamples; ++i) markerIndex["A0B" + MarkerText(i)] = i;

  sim::RecorderOptions o;
  o.port = 1;
  o.portsDir = sandbox.ports();
  o.dmx = sim::DmxMode::Off;
  // Directly: "E" answered the moment its CR has reached the unit. Through the
  // server: 1 ms later, as real firmware does, the window in which a rate change
  // sent across the network must reach the server's port.
  o.answerAfterMs = throughServer ? 1 : 0;
  o.pollMs = 1;
  o.observer = [&](const sim::TranscriptEntry& e) {
    if (e.kind != sim::TranscriptEntry::Kind::Sent) return;
    const auto it = markerIndex.find(e.text);
    if (it == markerIndex.end()) return;
    std::lock_guard lock(mutex);
    samples[static_cast<std::size_t>(it->second)].wire = e.when;
  };
  sim::Recorder unit(o);
  if (!unit.Start()) {
    std::fprintf(stderr, "emulator: %s\n", unit.LastError().c_str());
    return 1;
  }
  int port = 1;
#ifdef KOLVEN_BENCH_SER2NET
  // COM2 names the server, which serves the emulator's COM1.
  std::unique_ptr<test::Ser2net> server;
  if (throughServer) {
    server = std::make_unique<test::Ser2net>(sandbox.ports() + "/COM1");
    if (!server->running()) {
      std::fprintf(stderr, "ser2net did not start (scripts/setup.sh installs it)\n");
      return 1;
    }
    std::filesystem::create_symlink(server->address(), sandbox.ports() + "/COM2");
    port = 2;
  }
#else
  if (throughServer) {
    std::fprintf(stderr, "built without the tests' ser2net support\n");
    return 1;
  }
#endif
  IniFile(sandbox.SettingsFile("KolvenUtl")).WriteInteger("Option", "SerPort", port);

  ComPortIo ports;
  host::SteadyPacer pacer;
  BenchForm form(QString::fromStdString(sandbox.SettingsFile("KolvenUtl")), ports, pacer);
  form.show();
  if (!WaitUntil([&] { return form.ConnectAction->isEnabled(); }, 5000)) {
    std::fprintf(stderr, "the window did not open COM%d: %s\n", port, ports.LastError().c_str());
    return 1;
  }

  // ---- connect time: press connect -> remote mode, then disconnect again.
  const ConnectTally connects = PressConnect(form, unit, connectRuns, true);
  ReportConnects(connects, "connect_ms", "connect");
  if (!form.session().Remote()) {
    std::fprintf(stderr, "the window did not connect\n");
    return 1;
  }

  // ---- display latency, sampled at random phases of the tick.
  LatencyProbe probe(form, samples, mutex, changed);
  std::atomic<bool> senderDone{false};
  int lost = 0;
  std::thread sender([&] {
    std::mt19937 rng(20260101);
    std::uniform_real_distribution<double> phase(0.0, 50.0);
    for (int i = 0; i < latencySamples; ++i) {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(phase(rng)));
      probe.expected = i;
      {
        std::lock_guard lock(mutex);
        samples[static_cast<std::size_t>(i)].called = Clock::now();
      }
      unit.SendLine("A0B" + MarkerText(i));
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, 1s, [&] { return probe.expected.load() != i; })) {
        ++lost;
        probe.expected = -1;
      }
    }
    senderDone = true;
  });
  WaitUntil([&] { return senderDone.load(); }, latencySamples * 1200 + 5000);
  sender.join();
  WaitUntil([] { return false; }, 100);  // the last paint

  std::vector<double> wireToShown, calledToShown, wireToPainted;
  {
    std::lock_guard lock(mutex);
    for (const LatencySample& s : samples) {
      if (s.shown == Clock::time_point{} || s.wire == Clock::time_point{}) continue;
      wireToShown.push_back(MsBetween(s.wire, s.shown));
      calledToShown.push_back(MsBetween(s.called, s.shown));
      if (s.painted != Clock::time_point{}) wireToPainted.push_back(MsBetween(s.wire, s.painted));
    }
  }
  const Stats latency = Summarise(wireToShown);
  const Stats painted = Summarise(wireToPainted);
  std::printf(
      "display latency (emulator write -> cells show it): %zu samples, median %.2f ms, p95 %.2f ms, "
      "max %.2f ms; lost %d\n",
      latency.count, latency.median, latency.p95, latency.max, lost);
  std::printf("display latency (emulator write -> last cell painted): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
              painted.median, painted.p95, painted.max);
  ResultStats("latency_ms", latency);
  ResultStats("latency_painted_ms", painted);
  ResultStats("latency_from_call_ms", Summarise(calledToShown));
  Result("latency_lost", lost);

  // ---- program list, while in remote mode: first with the emulator answering
  // at once, then with each answer delayed by the wire time of a request and
  // its reply at 57600 bit/s (4 + 23 bytes: 4.7 ms, rounded up), as a real
  // line would. On a pty an answer "at once" may already be waiting when the
  // session first looks, which no serial line allows.
  ListPrograms(form, unit, listRuns, "list_ms", "emulator answers at once");
  sim::Misbehaviour wire;
  wire.answerDelayMs = 5;
  unit.SetMisbehaviour(wire);
  ListPrograms(form, unit, listRuns, "list_wire_ms", "answers after the wire time (5 ms)");
  Result("list_answer_delay_ms", wire.answerDelayMs);
  unit.SetMisbehaviour({});

  form.DisConAction->trigger();
  WaitUntil([&] { return !form.session().Remote(); }, 2000);
  form.Timer1->stop();
  if (throughServer) {
    // ---- a slave monitor's connect through the server: one attempt, no
    // retry. The server takes one client, so the front panel lets go first.
    ports.Close(static_cast<unsigned>(port));
    IniFile(sandbox.SettingsFile("KolvenSlv1")).WriteInteger("Option", "SerPort", port);
    TDedEzaForm slave(
        QStringLiteral("-1"),
        [&](const QString& base) { return QString::fromStdString(sandbox.SettingsFile(base.toStdString())); }, ports,
        pacer);
    slave.show();
    if (WaitUntil([&] { return slave.ConnectAction->isEnabled(); }, 5000))
      ReportConnects(PressConnect(slave, unit, connectRuns, false), "slave_connect_ms", "slave monitor connect");
    else std::fprintf(stderr, "the slave monitor did not open COM%d: %s\n", port, ports.LastError().c_str());
  }
  unit.Stop();
  return lost == 0 && latency.count > 0 ? 0 : 1;
}

}  // namespace kolven::bench
