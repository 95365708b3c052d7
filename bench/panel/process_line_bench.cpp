// Throughput of the line interpreter on the traffic of a recorder in remote
// mode, and proof that display lines cost no heap allocation once warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "session.h"

// Every allocation of the process is counted; the benchmarks report the
// allocations made inside their timed loops.
namespace {
std::atomic<long> g_allocations{0};

void* CountedAlloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kolven {
namespace {

// A port that is always open; the tick benchmark feeds it bytes.
class BenchPort final : public PortIo {
 public:
  std::string rx;
  std::size_t next = 0;
  bool Open(unsigned, std::int32_t, std::uint8_t) override { return true; }
  void Close(unsigned) override {}
  std::int32_t Write(unsigned, std::string_view) override { return 1; }
  std::int32_t RxCount(unsigned) override { return static_cast<std::int32_t>(rx.size() - next); }
  std::int32_t ReadByte(unsigned) override { return next < rx.size() ? static_cast<unsigned char>(rx[next++]) : -1; }
  void PurgeRx(unsigned) override { next = rx.size(); }
  bool SetRate(unsigned, std::int32_t) override { return true; }
};

class BenchHost final : public SessionHost {
 public:
  Session* session = nullptr;
  long listLines = 0;
  void UpdateActions() override { session->DisConActionUpdate(); }
  void AppendProgramLine(std::string_view, bool) override { ++listLines; }
  void RepaintLcd() override {}
  void Beep() override {}
  void ShowError(const std::string&) override {}
  void Sleep(int) override {}
  // Only lines are interpreted here: the session never waits.
  WaitClock::time_point Now() override { return {}; }
  void AwaitInput(unsigned, std::chrono::milliseconds) override {}
};

// What a recorder sends while the user works its menus: display lines of
// every kind, a status reply each second, now and then a version or an entry.
std::vector<std::string> TrafficMix(bool displayOnly) {
  const std::vector<std::string> screen = {
      "A00 PLAY   P01   ",
      "A40 00:01:23.4  \x7E",
      "P45",
      "S\x7F",
      "C0C",
      "A07\xC8\xC9",
      "L40",
      "A40REC  CH 1-512 ",
      "p4A",
      "s12",
      "A0F*",
      "C0F",
      "l00",
      "A00MENU           ",
      "a41>",
  };
  std::vector<std::string> mix;
  for (int round = 0; round < 8; ++round) {
    mix.insert(mix.end(), screen.begin(), screen.end());
    if (displayOnly) continue;
    mix.push_back(":800100");
    if (round == 3) mix.push_back("R12");
    if (round == 6) mix.push_back("R07:05:0000000:0000960");
  }
  return mix;
}

struct Bench {
  explicit Bench(bool slave) : session(slave ? kSlaveVariant : kMasterVariant, host, port) {
    host.session = &session;
    session.OpenStoredPort(1);
    session.ProcessLine(":800100");  // remote mode, display lit
  }
  BenchPort port;
  BenchHost host;
  Session session;
};

void ReportAllocations(benchmark::State& state, long allocations, long lines) {
  state.counters["allocs_per_line"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(lines));
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations));
}

// arg 0: 0 master, 1 slave; arg 1: 1 display lines only, 0 the full mix.
void BM_ProcessLine(benchmark::State& state) {
  Bench bench(state.range(0) != 0);
  const std::vector<std::string> mix = TrafficMix(state.range(1) != 0);
  for (const std::string& line : mix) bench.session.ProcessLine(line);  // warm-up
  std::size_t i = 0;
  long lines = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    bench.session.ProcessLine(mix[i]);
    if (++i == mix.size()) i = 0;
    ++lines;
  }
  ReportAllocations(state, g_allocations.load() - before, lines);
  benchmark::DoNotOptimize(bench.session.lcd().cells());
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ProcessLine)->ArgsProduct({{0, 1}, {1, 0}})->ArgNames({"slave", "display_only"});

// The whole receive path of the tick: bytes from the port, CR framing, lines.
void BM_TickReceive(benchmark::State& state) {
  Bench bench(false);
  std::string stream;
  long linesPerPass = 0;
  for (const std::string& line : TrafficMix(true)) {
    stream += line + '\r';
    ++linesPerPass;
  }
  bench.port.rx = stream;
  bench.session.Timer1Timer();  // warm-up
  long lines = 0;
  const long before = g_allocations.load();
  for (auto _ : state) {
    bench.port.next = 0;
    bench.session.Timer1Timer();
    lines += linesPerPass;
  }
  ReportAllocations(state, g_allocations.load() - before, lines);
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_TickReceive);

}  // namespace
}  // namespace kolven

BENCHMARK_MAIN();
