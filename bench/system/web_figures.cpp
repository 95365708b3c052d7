// KolvenWeb's figures, taken from outside in a real headless Chromium: a
// click to the key's bytes on the unit's line, a display line from the unit
// to the page's text, the server's CPU with pages open, the page's weight and
// start under DevTools throttling, and the way back after the network
// returns. Prints its section of bench/RESULTS.md on stdout (progress on
// stderr); `scripts/bench.sh web` runs it.
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "figures.h"
#include "web_rig.h"

namespace kolven::bench {
namespace {

using namespace std::chrono_literals;

// The page counts follow from it: eight pages open for the still window, four for the busy one.
// Some row labels and texts say 8 literally.
constexpr int kUnits = 8;
// The still windows begin once the HTTP connections of the pages' loads
// have closed (the server drops one idle for 10 s): the still state alone.
constexpr auto kPageLoadsSettled = 12s;

void Progress(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

// One row of the report: a figure, its target and the load around it.
struct Row {
  std::string figure;
  std::string measured;
  std::string target;
  std::string load;
  std::string verdict;  // "met", "**missed**" or "—"
};

// snprintf cuts the text off at the buffer's size and still ends it with a null, so a huge value
// is shortened rather than written past the end.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The limit itself counts as met. The unrounded value is compared, so with a limit of 10 a median
// of 10.04 prints as "10.0 ms" and is missed.
std::string Verdict(double value, double limit) { return value <= limit ? "met" : "**missed**"; }

// The two load averages bracket the sampling. A measuring function that fails returns before
// loadAfter is set, and its caller then adds no rows.
struct Samples {
  std::vector<double> values;
  std::string loadBefore, loadAfter;
  std::string Load() const { return loadBefore + " → " + loadAfter; }
};

void AddLatencyRows(std::vector<Row>& rows, const std::string& name, const Samples& s, double medianLimit,
                    double p95Limit) {
  // The sample count is shown in the median row and holds for the two rows below it. The min / max
  // row has no target, so it gets a dash as its verdict.
  const Stats stats = Summarise(s.values);
  const std::string count = " (" + std::to_string(stats.count) + " samples)";
  rows.push_back({name + ", median" + count, Fixed(stats.median, 1) + " ms", "≤ " + Fixed(medianLimit, 0) + " ms",
                  s.Load(), Verdict(stats.median, medianLimit)});
  rows.push_back({"… p95", Fixed(stats.p95, 1) + " ms", "≤ " + Fixed(p95Limit, 0) + " ms", s.Load(),
                  Verdict(stats.p95, p95Limit)});
  rows.push_back({"… min / max", Fixed(stats.min, 1) + " / " + Fixed(stats.max, 1) + " ms", "—", s.Load(), "—"});
}

// Sleeps a random 10..60 ms, so that samples fall at every phase of the
// server's and the page's ticks.
void Pause(std::mt19937& random) {
  // Both ends are included. The callers seed the generator with fixed numbers, so the sequence of
  // pauses repeats from one run of the same program to the next.
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(10, 60)(random)));
}

// ---------------------------------------------------------------- the key

// The time the emulator read the command `command` for the `count`th time.
std::optional<Clock::time_point> CommandTime(const sim::Recorder& unit, const std::string& command, std::size_t count) {
  // `count` starts at 1. The tests short-circuit, so `seen` grows only on entries of this command:
  // a count of 3 returns the third "K5", however many "K6" lie between. Fewer matches give
  // nullopt.
  std::size_t seen = 0;
  for (const sim::TranscriptEntry& entry : unit.transcript().Entries())
    if (entry.kind == sim::TranscriptEntry::Kind::Command && entry.text == command && ++seen == count)
      return entry.when;
  return std::nullopt;
}

// Clicks the two keys in turn and takes the time from the mouse release to the emulator's own
// record of the command. The page has to be in control of a unit in remote mode, or no command
// arrives and the first wait fails.
bool KeyLatencies(WebRig& rig, BrowserPage& page, int clicks, Samples* out, std::string* error) {
  // Left and right: keys that leave the emulated recorder as it is.
  struct Key {
    const char* label;
    std::string command;
    double x = 0, y = 0;
  };
  Key keys[] = {{"左", "K5"}, {"右", "K6"}};
  // The centres are looked up once, before the first click, so the page's layout must not shift
  // while the clicks run.
  for (Key& key : keys)
    if (!CentreOf(page, QStringLiteral("button.key[aria-label=\"%1\"]").arg(QString::fromUtf8(key.label)), &key.x,
                  &key.y, error))
      return false;
  sim::Recorder& unit = rig.unit(0);
  // Starts the command counts from zero, so earlier key commands cannot take part.
  unit.transcript().Clear();
  std::mt19937 random(34);
  out->loadBefore = LoadAverage();
  for (int i = 0; i < clicks; ++i) {
    const Key& key = keys[i % 2];
    // Read before the click. If "K5" has arrived twice so far, the wait below is for the third,
    // and an earlier one cannot be mistaken for this click's.
    const std::size_t count = unit.transcript().CommandCount(key.command) + 1;
    Clock::time_point released;
    if (!ClickAt(page, key.x, key.y, &released, error)) return false;
    // Gives up after 5 s. The comma expression in the return fills in the error text and then
    // yields false; the same form is used throughout the file.
    if (!unit.transcript().WaitForCommand(key.command, 5s, count))
      return *error = "click " + std::to_string(i) + ": " + key.command + " did not reach the unit", false;
    // The wait only tells that the command came. Its time is taken from the transcript, so the
    // delay in waking this thread is not part of the figure.
    const auto read = CommandTime(unit, key.command, count);
    if (!read) return *error = "click " + std::to_string(i) + ": no transcript entry", false;
    out->values.push_back(MsBetween(released, *read));
    Pause(random);
  }
  out->loadAfter = LoadAverage();
  return true;
}

// ------------------------------------------------------------ the display

std::optional<Clock::time_point> SentTime(const sim::Recorder& unit, const std::string& line) {
  // The first match is enough because the lines sent by DisplayLatencies carry a running number
  // and the transcript was cleared before them.
  for (const sim::TranscriptEntry& entry : unit.transcript().Entries())
    if (entry.kind == sim::TranscriptEntry::Kind::Sent && entry.text == line) return entry.when;
  return std::nullopt;
}

// Sends numbered lines one at a time and sets the page's stamp of each against the transcript's
// time of the write. The two times come from different clocks, so `clock` converts between them
// and also tells how far the result can be off.
bool DisplayLatencies(WebRig& rig, BrowserPage& page, int lines, Samples* out, PageClock* clock, std::string* error) {
  // The page stamps each change of the front panel's display text, first of
  // all the observers (this one is made before any wait's).
  QJsonValue ignored;
  // The time is taken first in the callback, before the text is read. Mutations that leave the
  // text as it was are skipped, and the list keeps the 64 newest stamps.
  if (!Eval(page,
            QStringLiteral("(() => { const lcd = document.querySelector('%1'); let last = lcd.textContent;"
                           "  window.lcdStamps = [];"
                           "  new MutationObserver(() => { const t = performance.now(); const text = lcd.textContent;"
                           "    if (text === last) return; last = text; window.lcdStamps.push([t, text]);"
                           "    if (window.lcdStamps.length > 64) window.lcdStamps.shift(); })"
                           "  .observe(lcd, {subtree: true, childList: true, characterData: true}); })()")
                .arg(UnitSelector(0, "lcd")),
            &ignored, error))
    return false;
  // Measured before the samples, as their page times are converted with this offset.
  if (!MeasurePageClock(page, 30, clock, error)) return false;
  sim::Recorder& unit = rig.unit(0);
  unit.transcript().Clear();
  std::mt19937 random(35);
  out->loadBefore = LoadAverage();
  for (int i = 0; i < lines; ++i) {
    char marker[16];
    // Zero padding gives each line a text of its own with the same length: i = 7 makes "LAT
    // 00007", and the whole line sent is "A40LAT 00007".
    std::snprintf(marker, sizeof marker, "LAT %05d", i);
    const std::string line = std::string("A40") + marker;  // the second row, from its first cell
    // The pause comes before the write, so the writes fall at varying moments of the ticks.
    Pause(random);
    unit.SendLine(line);
    // Finds the stamp by the line's marker rather than taking the newest, so other changes of the
    // display in between do no harm.
    const QString stamped = QStringLiteral("window.lcdStamps.find((s) => s[1].includes('%1'))").arg(marker);
    // The page made the stamp when the text changed, so the time this wait and the following Eval
    // take does not enter the figure.
    if (!page.WaitFor(stamped, error, 5s)) return false;
    QJsonValue stamp;
    if (!Eval(page, stamped + QStringLiteral("[0]"), &stamp, error)) return false;
    const auto written = SentTime(unit, line);
    if (!written) return *error = "no transcript entry for " + line, false;
    // Both terms are on the bench's clock in ms. The samples carry the clock's uncertainty, which
    // is reported beside them.
    out->values.push_back(clock->ToBenchMs(stamp.toDouble()) - BenchMs(*written));
  }
  out->loadAfter = LoadAverage();
  // The clock once more: a drift between the two would show here.
  PageClock after;
  if (!MeasurePageClock(page, 30, &after, error)) return false;
  // The worse of the two measurements plus the shift between them: uncertainties of 0.3 and 0.4 ms
  // with offsets 0.1 ms apart give 0.5 ms.
  clock->uncertaintyMs =
      std::max(clock->uncertaintyMs, after.uncertaintyMs) + std::abs(after.offsetMs - clock->offsetMs);
  return true;
}

// ------------------------------------------------------------ server CPU

// Context switches of all live threads of `pid` (each wake-up is one).
long ContextSwitches(pid_t pid) {
  // The kernel's counters run from each thread's start, so callers use the difference of two
  // readings.
  long total = 0;
  std::error_code ec;
  // With the error code, a process whose task folder cannot be opened gives an empty loop and a
  // total of 0 instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      long n = 0;
      // sscanf matches from the start of the line, so the first pattern does not fit the
      // "nonvoluntary" line and each counter is added once.
      if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &n) == 1 ||
          std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &n) == 1)
        total += n;
    }
  }
  return total;
}

// One measurement window of the server, with percentages of one core. A negative floorPercent
// tells AddCpuRows to leave out the floor row.
struct Cpu {
  double statPercent = 0;    // utime + stime from /proc/PID/stat
  double schedPercent = 0;   // the scheduler's run time of its threads, to the nanosecond
  double wakeUps = 0;        // context switches a second
  double floorPercent = -1;  // bare wake-ups beside it (scheduler run time), -1 not taken
  double floorWakeUps = 0;   // theirs a second
  double seconds = 0;
  std::string loadBefore, loadAfter;
  std::string Load() const { return loadBefore + " → " + loadAfter; }
};

// KolvenWeb `pid` over `seconds`; with `floor`, the processes that show
// what the sessions' tick alone costs, over the same window.
Cpu MeasureCpu(pid_t pid, int seconds, const std::vector<pid_t>& floor = {}) {
  // The readings are nested: the floor processes are read first at the start and last at the end,
  // so their window encloses the server's. The reads just around the sleep are the server's own.
  Cpu cpu;
  cpu.loadBefore = LoadAverage();
  std::vector<ProcSample> floor0;
  long floorSwitches = 0;
  for (const pid_t p : floor) {
    floor0.push_back(ReadProc(p));
    // Subtracted at the start and added at the end, so one number collects the difference over all
    // processes: 100 → 700 and 50 → 650 give -150 + 1350 = 1200.
    floorSwitches -= ContextSwitches(p);
  }
  const double stat0 = StatCpuSeconds(pid);
  const ProcSample sched0 = ReadProc(pid);
  const long switches0 = ContextSwitches(pid);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double stat1 = StatCpuSeconds(pid);
  const ProcSample sched1 = ReadProc(pid);
  const long switches1 = ContextSwitches(pid);
  std::vector<ProcSample> floor1;
  for (const pid_t p : floor) {
    floor1.push_back(ReadProc(p));
    floorSwitches += ContextSwitches(p);
  }
  // The time that really passed, not the `seconds` asked for, divides the figures below.
  cpu.seconds = MsBetween(t0, Clock::now()) / 1000;
  // CPU seconds per second of wall time, as a percentage: 0.03 s used in 30 s is 0.1 %.
  cpu.statPercent = 100 * (stat1 - stat0) / cpu.seconds;
  cpu.schedPercent = CpuPercent({sched0}, {sched1}, cpu.seconds);
  cpu.wakeUps = static_cast<double>(switches1 - switches0) / cpu.seconds;
  // Without floor processes the -1 stays and no floor row appears.
  if (!floor.empty()) {
    cpu.floorPercent = CpuPercent(floor0, floor1, cpu.seconds);
    cpu.floorWakeUps = static_cast<double>(floorSwitches) / cpu.seconds;
  }
  cpu.loadAfter = LoadAverage();
  return cpu;
}

void AddCpuRows(std::vector<Row>& rows, const std::string& name, const Cpu& cpu, double limit) {
  // A negative limit means a figure without a target: it is shown with dashes and no verdict.
  // RunWebFigures uses this for the window before the sessions.
  const std::string target = limit < 0 ? "—" : "≤ " + Fixed(limit, 1) + " %";
  rows.push_back({name + " (" + Fixed(cpu.seconds, 0) + " s, /proc/PID/stat)", Fixed(cpu.statPercent, 3) + " %", target,
                  cpu.Load(), limit < 0 ? "—" : Verdict(cpu.statPercent, limit)});
  // Both ways of measuring are held against the same limit and get verdicts of their own, so one
  // can be met and the other missed.
  rows.push_back({"… the same window from the threads' scheduler run time (schedstat); wake-ups a second",
                  Fixed(cpu.schedPercent, 3) + " %; " + Fixed(cpu.wakeUps, 0) + " /s", target, cpu.Load(),
                  limit < 0 ? "—" : Verdict(cpu.schedPercent, limit)});
  // The second test keeps the division below from dividing by zero when the floor processes did
  // not run.
  if (cpu.floorPercent >= 0 && cpu.floorWakeUps > 0) {
    // What one bare wake-up costs here, and so KolvenWeb's wake-ups alone.
    const double perWakeUp = cpu.floorPercent / cpu.floorWakeUps;
    // One percent of a second is 10,000 µs, hence the factor 1e4. For example, 0.32 % at 160
    // wake-ups a second is 0.002 % per wake-up, or 20 µs; a server waking 50 times a second would
    // then need 0.1 % for that alone.
    rows.push_back(
        {"… floor in the same window: 8 processes that do nothing but wake 20 times a second, together "
         "(schedstat); one bare wake-up; KolvenWeb's wake-ups at that cost",
         Fixed(cpu.floorPercent, 3) + " % at " + Fixed(cpu.floorWakeUps, 0) + " /s; " + Fixed(perWakeUp * 1e4, 0) +
             " µs; " + Fixed(perWakeUp * cpu.wakeUps, 3) + " %",
         "—", cpu.Load(), "—"});
  }
}

// Processes that do nothing but wake every 50 ms, one per unit.
class TickFloor {
 public:
  // Starts system_bench from this program's own folder in its "floor wake" mode. A process that
  // fails to start is left out, so pids() can hold fewer than `count`.
  explicit TickFloor(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = Spawn(ExecutableDir() + "/system_bench", {"floor", "wake"});
      if (pid > 0) pids_.push_back(pid);
    }
  }
  // The processes live as long as this object, so its scope decides which measurements they run
  // beside.
  ~TickFloor() {
    for (const pid_t pid : pids_) Terminate(pid, 1000);
  }
  const std::vector<pid_t>& pids() const { return pids_; }

 private:
  std::vector<pid_t> pids_;
};

// Each of the units writes `perSecond` display lines a second, spread evenly.
class LineWriter {
 public:
  LineWriter(WebRig& rig, int perSecond) : thread_([this, &rig, perSecond] { Run(rig, perSecond); }) {}
  // Asks the loop to stop and waits for it. The loop looks at the flag once per line, so this can
  // take about one step. The rig must outlive the writer, because the thread uses it until the
  // join.
  ~LineWriter() {
    stop_ = true;
    thread_.join();
  }
  long written() const { return written_; }

 private:
  void Run(WebRig& rig, int perSecond) {
    // With 2 lines a second and 8 units the step is 1,000,000 / 16 = 62,500 µs. The units take
    // turns, so each one gets a line every half second.
    const auto step = std::chrono::microseconds(1'000'000 / (perSecond * rig.unitCount()));
    auto next = Clock::now();
    for (long n = 0; !stop_; ++n) {
      char text[32];
      // The running number makes each line differ from the one before, so each write changes the
      // display's text.
      std::snprintf(text, sizeof text, "A40RATE %06ld", n);
      rig.unit(static_cast<int>(n % rig.unitCount())).SendLine(text);
      ++written_;
      // The next time is counted from the last due time, not from now. A late line therefore does
      // not lower the rate: the following ones catch up.
      next += step;
      std::this_thread::sleep_until(next);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> written_{0};
  // Has to stay the last member: members are initialised in the order of declaration, and the
  // thread reads stop_ and written_ as soon as it starts.
  std::thread thread_;
};

// -------------------------------------------------------------- the page

struct PageLoad {
  // The -1 of the three times means not reported; LoadPage overwrites the paint times only when
  // the page has such an entry.
  double firstPaintMs = -1;
  double firstContentfulPaintMs = -1;
  double liveMs = -1;  // live, with the unit's display text shown
  double httpBytes = 0;
  double socketBytes = 0;  // WebSocket payloads received until live
  int requests = 0;
  std::vector<std::string> foreign;  // requests to anywhere but the server
  std::string timeline;              // each request's start and end, from the navigation's start
};

// Empties the queue of one event type for this page. The deadline is the present moment, so it
// takes what has already arrived and does not wait for more.
std::vector<QJsonObject> TakeEvents(test::DevTools& tools, const BrowserPage& page, const char* method) {
  std::vector<QJsonObject> events;
  while (auto event = tools.WaitEvent(QString::fromLatin1(method), page.session(), Clock::now()))
    events.push_back(*event);
  return events;
}

// LoadPage drains these before it navigates. An event type it reads later has to be listed here
// too, or leftovers of the previous load would still be queued.
constexpr const char* kNetworkEvents[] = {
    "Network.requestWillBeSent",      "Network.loadingFinished",
    "Network.webSocketCreated",       "Network.webSocketWillSendHandshakeRequest",
    "Network.webSocketFrameReceived", "Network.webSocketHandshakeResponseReceived",
    "Network.responseReceived"};

// One request of a load on the network's clock (DevTools timestamps, s).
struct Span {
  std::string path;
  // A negative value means not known: Timeline leaves out a span without a start and prints "?"
  // for a missing end.
  double start = -1, end = -1;
};

// "path start–end ms, ..." from the first request's start, in order.
std::string Timeline(std::map<QString, Span> spans) {
  std::vector<Span> list;
  for (const auto& [id, span] : spans)
    if (span.start >= 0) list.push_back(span);
  // After sorting, the front entry is the earliest start and becomes time zero. With a first start
  // at 10.000 s, a request from 10.150 to 10.320 s reads "150–320 ms". An empty list skips the
  // loop and gives an empty text.
  std::sort(list.begin(), list.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::string text;
  for (const Span& span : list)
    text += (text.empty() ? "" : ", ") + span.path + " " + Fixed(1000 * (span.start - list.front().start), 0) + "–" +
            (span.end >= 0 ? Fixed(1000 * (span.end - list.front().start), 0) : std::string("?")) + " ms";
  return text;
}

// Loads the page anew (the cookie kept, nothing cached: the server forbids
// it) and reads what it took.
bool LoadPage(WebRig& rig, BrowserPage& page, PageLoad* load, std::string* error) {
  // Drains old events, navigates, waits until the page is live, then works out times and bytes
  // from the page's own data and the queued DevTools events. StampLiveDisplay must have been
  // called on this page before, since its script sets the window.liveAt waited for here.
  test::DevTools& tools = rig.tools();
  for (const char* method : kNetworkEvents) TakeEvents(tools, page, method);
  if (!page.Navigate(rig.base() + "/", error)) return false;
  // A new document starts with a new window object, so the liveAt of the previous load cannot
  // satisfy this wait.
  if (!page.WaitFor(QStringLiteral("window.liveAt !== undefined"), error, 20s)) return false;
  QJsonValue value;
  // liveAt and the paint entries are both on the page's clock, which starts at the navigation, so
  // they need no conversion.
  if (!Eval(page,
            QStringLiteral("({live: window.liveAt, paints: performance.getEntriesByType('paint')"
                           "  .map((e) => [e.name, e.startTime])})"),
            &value, error))
    return false;
  const QJsonObject result = value.toObject();
  load->liveMs = result.value(QLatin1String("live")).toDouble();
  for (const QJsonValue paint : result.value(QLatin1String("paints")).toArray()) {
    const QJsonArray entry = paint.toArray();
    if (entry.at(0).toString() == QLatin1String("first-paint")) load->firstPaintMs = entry.at(1).toDouble();
    if (entry.at(0).toString() == QLatin1String("first-contentful-paint"))
      load->firstContentfulPaintMs = entry.at(1).toDouble();
  }
  // What crossed the network for this load: its own requests only (the
  // previous page's socket may still report).
  const std::string server = rig.base().substr(rig.base().find("://"));  // "://127.0.0.1:PORT"
  // Keyed by request id. The loops below look ids up here and ignore events of any other request.
  std::map<QString, Span> ours;
  const auto id = [](const QJsonObject& e) { return e.value(QLatin1String("requestId")).toString(); };
  const auto when = [](const QJsonObject& e) { return e.value(QLatin1String("timestamp")).toDouble(); };
  const auto note = [&](const QString& request, const QString& url, double start) {
    ++load->requests;
    const std::string text = url.toStdString();
    const std::size_t scheme = text.find("://");
    // The search begins after the "://", so it finds the slash that ends the host. A URL without
    // one has no path and is listed whole.
    const std::size_t path = scheme == std::string::npos ? scheme : text.find('/', scheme + 3);
    ours[request] = {path == std::string::npos ? text : text.substr(path, text.find('?', path) - path), start};
    // The character after the match must be a slash or the end of the text. A bare prefix test
    // would take port 8080 for a server on port 808.
    if (scheme == std::string::npos || text.compare(scheme, server.size(), server) != 0 ||
        (text.size() > scheme + server.size() && text[scheme + server.size()] != '/'))
      load->foreign.push_back(text);
  };
  // This loop and the next must run first, because they fill `ours`.
  for (const QJsonObject& e : TakeEvents(tools, page, "Network.requestWillBeSent"))
    note(id(e), e.value(QLatin1String("request")).toObject().value(QLatin1String("url")).toString(), when(e));
  // The socket has no start yet; the handshake event below supplies it.
  for (const QJsonObject& e : TakeEvents(tools, page, "Network.webSocketCreated"))
    note(id(e), e.value(QLatin1String("url")).toString(), -1);
  // Runs before the response loop, which fills in an end only where this one left none.
  for (const QJsonObject& e : TakeEvents(tools, page, "Network.loadingFinished"))
    if (const auto it = ours.find(id(e)); it != ours.end()) {
      load->httpBytes += e.value(QLatin1String("encodedDataLength")).toDouble();
      it->second.end = when(e);
    }
  // A body the page never reads ends at its response's headers.
  for (const QJsonObject& e : TakeEvents(tools, page, "Network.responseReceived"))
    if (const auto it = ours.find(id(e)); it != ours.end() && it->second.end < 0) it->second.end = when(e);
  // The socket: from its upgrade request to its first message (the hello).
  for (const QJsonObject& e : TakeEvents(tools, page, "Network.webSocketWillSendHandshakeRequest"))
    if (const auto it = ours.find(id(e)); it != ours.end()) it->second.start = when(e);
  // Counts the payload's size in UTF-8 without the frames' own headers. Later frames add bytes but
  // leave the end where the first one put it.
  for (const QJsonObject& e : TakeEvents(tools, page, "Network.webSocketFrameReceived"))
    if (const auto it = ours.find(id(e)); it != ours.end()) {
      load->socketBytes += static_cast<double>(
          e.value(QLatin1String("response")).toObject().value(QLatin1String("payloadData")).toString().toUtf8().size());
      if (it->second.end < 0) it->second.end = when(e);
    }
  // Only empties the queue; the events themselves are not used.
  TakeEvents(tools, page, "Network.webSocketHandshakeResponseReceived");
  load->timeline = Timeline(ours);
  return true;
}

// Slows the CPU first, then the network, and stops at the first call that fails, so `reply` holds
// the error to report. DevTools takes the throughput in bytes a second: 1.6 Mbit/s / 8 = 200,000.
bool Throttle(BrowserPage& page, std::string* error) {
  test::CdpReply reply = page.Call(QStringLiteral("Emulation.setCPUThrottlingRate"), {{QStringLiteral("rate"), 6}});
  if (reply.ok())
    reply = page.Call(QStringLiteral("Network.emulateNetworkConditions"),
                      {{QStringLiteral("offline"), false},
                       {QStringLiteral("latency"), 150},
                       {QStringLiteral("downloadThroughput"), 1.6e6 / 8},
                       {QStringLiteral("uploadThroughput"), 1.6e6 / 8}});
  if (!reply.ok()) return *error = reply.error, false;
  return true;
}

// The moment (page clock) the page is live with `text` on the display, kept
// as window.liveAt; set up before each document of the page starts.
bool StampLiveDisplay(BrowserPage& page, const std::string& text, std::string* error) {
  // Watches the whole document because there is no body yet when the script runs. Attributes are
  // included since "offline" is a class of the body, and the observer disconnects at the first
  // match, so liveAt keeps the first moment. `text` goes into a quoted script string as it is and
  // must not contain a single quote.
  const QString script =
      QStringLiteral(
          "new MutationObserver((changes, observer) => {"
          "  const lcd = document.querySelector('%1');"
          "  if (!document.body || document.body.classList.contains('offline') || !lcd ||"
          "      !lcd.textContent.includes('%2')) return;"
          "  window.liveAt = performance.now(); observer.disconnect();"
          "}).observe(document, {subtree: true, childList: true, characterData: true, attributes: true});")
          .arg(UnitSelector(0, "lcd"), QString::fromStdString(text));
  // The script runs in documents created after this call, not in the one now shown, so a
  // navigation has to follow.
  const test::CdpReply reply =
      page.Call(QStringLiteral("Page.addScriptToEvaluateOnNewDocument"), {{QStringLiteral("source"), script}});
  if (!reply.ok()) return *error = reply.error, false;
  return true;
}

// ------------------------------------------------------- back from offline

bool ReconnectTimes(BrowserPage& page, int runs, int offlineSeconds, Samples* out, PageClock* clock,
                    std::string* error) {
  QJsonValue ignored;
  // Starts from the page's present state and stamps only the change from not live to live; other
  // changes of the body's class leave no stamp.
  if (!Eval(page,
            QStringLiteral("(() => { window.liveStamps = []; let wasLive = %1;"
                           "  new MutationObserver(() => { const live = %1; if (live === wasLive) return;"
                           "    wasLive = live; if (live) window.liveStamps.push(performance.now()); })"
                           "  .observe(document.body, {attributes: true, attributeFilter: ['class']}); })()")
                .arg(kPageLive),
            &ignored, error))
    return false;
  if (!MeasurePageClock(page, 30, clock, error)) return false;
  out->loadBefore = LoadAverage();
  for (int run = 0; run < runs; ++run) {
    // Waits until the page itself says it is offline. Otherwise it might not notice the break, and
    // coming back would leave no new stamp.
    if (!page.SetOffline(true, error) || !page.WaitFor(kPageOffline, error, 10s)) return false;
    // The offline time counts from the moment the page was seen offline, not from the DevTools
    // call.
    std::this_thread::sleep_for(std::chrono::seconds(offlineSeconds));
    const auto online = Clock::now();
    if (!page.SetOffline(false, error) || !page.WaitFor(kPageLive, error, 15s)) return false;
    QJsonValue stamp;
    // The page has just been seen live again, so the newest stamp is this run's.
    if (!Eval(page, QStringLiteral("window.liveStamps[window.liveStamps.length - 1]"), &stamp, error)) return false;
    out->values.push_back(clock->ToBenchMs(stamp.toDouble()) - BenchMs(online));
  }
  out->loadAfter = LoadAverage();
  return true;
}

// -------------------------------------------------------------- the report

constexpr const char* kHowTaken = R"(
How each figure is taken:

- **Click → unit**: the page in control, the front panel in remote mode. Each click is DevTools
  `Input.dispatchMouseEvent` (move, press, release) at the centre of the key "左" or "右" in turn; the start is
  the moment just before the release (the event that makes the click) is sent to the browser, the end is the
  emulator's transcript time of reading the key's command ("K5", "K6") from its pty. A random pause of 10..60 ms
  between clicks spreads them over the server's tick.
- **Display line → page**: the emulator writes "A40LAT nnnnn" (row 2) to its pty at a random moment; the start is
  its transcript time of the write. In the page a MutationObserver on the display stamps `performance.now()` when
  the display's text changes; the page's clock is set against the bench's steady clock from the Runtime.evaluate
  round trips (both are the machine's monotonic clock).
- **Server CPU**: utime + stime of the KolvenWeb process from `/proc/PID/stat` over the window (clock ticks of
  10 ms: 0.03 % of one core over 30 s), and beside it the scheduler's run time of its threads
  (`/proc/PID/task/*/schedstat`) over the same window, 12 s after the pages were open (when the server has
  closed their loads' idle HTTP connections) and 2 s after the lines started;
  the first window is taken before the units are connected (their ports open, the sessions' tick resting). The
  units are the emulator in the bench process (not counted); in the second window a thread of the bench writes
  each unit's display line in turn, 16 lines a second in all. Wake-ups: the context switches of its threads
  (`/proc/PID/task/*/status`) a second. The floor beside the still figure: eight `system_bench floor wake`
  processes (a loop that only sleeps 50 ms in `poll`, no work) measured in the same window, their run time and
  context switches: what one wake-up costs on this machine before any work, and so what KolvenWeb's wake-ups
  cost alone.
- **The page**: a page of its own, logged in, then throttled (`Emulation.setCPUThrottlingRate` 6,
  `Network.emulateNetworkConditions` 150 ms latency, 200 000 bytes/s down and up) and loaded anew from `/` (the
  server forbids caching). Bytes: the sum of `Network.loadingFinished` `encodedDataLength` of the load's requests
  plus the WebSocket messages it received until live; every `requestWillBeSent` and `webSocketCreated` URL is
  checked against the server's address. First paint: the `first-paint` entry of the page's Paint Timing. Live:
  a MutationObserver added before the document starts stamps the moment the page is not "offline" and its display
  shows the unit's line, from the navigation's start.
- **Back from offline**: the live page in control is put offline by `Network.emulateNetworkConditions`, waits
  until it says so, stays offline 10 s, is put online again; the start is the moment before the DevTools call,
  the end the page's own stamp (a MutationObserver on the body's class) of going live, on the bench's clock.
)";

// The section's rows and notes as the figures come in.
struct Report {
  std::vector<Row> rows;
  std::ostringstream notes;
  // Set to 1 by the first failed figure and not reset. A missed target shows in the table but
  // leaves it at 0.
  int status = 0;

  // A figure that could not be taken: said in the notes, the run fails.
  void Fail(const std::string& what, std::string* error) {
    Progress("web: " + what + ": " + *error);
    notes << "- **Not measured**: " << what << ": " << *error << "\n";
    // Cleared so the caller can use the same string for its next figure and test it for emptiness
    // again.
    error->clear();
    status = 1;
  }

  int Print() const {
    std::printf("## KolvenWeb in a browser\n\n");
    std::printf(
        "`system_bench web` (exit status %d; `scripts/bench.sh web` runs it alone): the real KolvenWeb on 127.0.0.1 "
        "holding %d emulated units on ptys (the front panel on COM1, slave monitors 1..7 on COM2..COM8), a real "
        "headless Chromium (Debian's) driven over the DevTools protocol by tests/support's browser library, each page "
        "logged in through the server's start link. Load average (1 min) before → after each figure beside it (2 "
        "cores, shared with other builds: every figure shifts with it).\n\n",
        status, kUnits);
    std::printf("| Figure | Measured | Target | Load | Target |\n|---|---|---|---|---|\n");
    for (const Row& row : rows)
      std::printf("| %s | %s | %s | %s | %s |\n", row.figure.c_str(), row.measured.c_str(), row.target.c_str(),
                  row.load.c_str(), row.verdict.c_str());
    // The notes are list items that end in a line break, and kHowTaken begins with one, so a blank
    // line separates the two.
    std::printf("\n%s%s", notes.str().c_str(), kHowTaken);
    return status;
  }
};

// The click and the display line, on the page in control.
void LatencyFigures(WebRig& rig, BrowserPage& control, int clicks, int lines, Report& report) {
  std::string error;
  Progress("web: " + std::to_string(clicks) + " clicks");
  Samples keys;
  // The two figures are independent: if the clicks fail, the reason is noted and the display lines
  // are still measured. The limits passed are those for the median and for p95, in ms.
  if (KeyLatencies(rig, control, clicks, &keys, &error))
    AddLatencyRows(report.rows, "Click on a key (DevTools mouse release) → its bytes read by the unit", keys, 10, 25);
  else report.Fail("click → the unit", &error);

  Progress("web: " + std::to_string(lines) + " display lines");
  Samples display;
  PageClock clock;
  if (DisplayLatencies(rig, control, lines, &display, &clock, &error)) {
    AddLatencyRows(report.rows, "Display line written by the unit → the page's display text changed", display, 5, 20);
    report.notes << "- Page clock against the bench's for the display figure: ± " << Fixed(clock.uncertaintyMs, 2)
                 << " ms (half the shortest of 30 Runtime.evaluate round trips, before and after, plus the offset's "
                    "change between them).\n";
  } else {
    report.Fail("display line → the page", &error);
  }
}

// The server with eight pages open and displays still, then with four
// pages and every unit writing lines (the page in control is one of them).
void ServerCpuFigures(WebRig& rig, int seconds, Report& report) {
  std::string error;
  Progress("web: server CPU, " + std::to_string(kUnits) + " pages, displays still");
  std::vector<std::unique_ptr<BrowserPage>> pages;
  // The page in control is already open, so seven more make eight.
  while (static_cast<int>(pages.size()) < kUnits - 1) {
    pages.push_back(rig.LoggedInPage(&error));
    if (!pages.back()) return report.Fail("open 8 pages", &error);
  }
  {
    // The block ends the floor processes before the busy window, so they add no load to it. They
    // run beside the pages while the connections settle.
    const TickFloor floor(kUnits);
    std::this_thread::sleep_for(kPageLoadsSettled);
    AddCpuRows(report.rows, "KolvenWeb, 8 units in remote sessions, 8 pages open, displays still",
               MeasureCpu(rig.serverPid(), seconds, floor.pids()), 0.1);
  }
  Progress("web: server CPU, 4 pages, each unit 2 lines a second");
  // Keeps 8 / 2 - 1 = 3 pages and closes the other four; with the page in control, four stay open.
  pages.resize(kUnits / 2 - 1);
  long written = 0;
  Cpu busy;
  {
    LineWriter writer(rig, 2);
    // Lets the lines run for 2 s before the window, so their start is not measured.
    std::this_thread::sleep_for(2s);
    // The lines of the warm-up are subtracted, so `written` covers the measured window.
    const long before = writer.written();
    busy = MeasureCpu(rig.serverPid(), seconds);
    written = writer.written() - before;
  }
  AddCpuRows(report.rows, "KolvenWeb, 8 units each writing 2 display lines a second, 4 pages open", busy, 1.0);
  QJsonValue shown;
  // Units count from 0, so 7 is the last one, slave monitor 7. The text shows that lines really
  // reached a page during the load.
  if (!Eval(*pages.front(), QStringLiteral("document.querySelector('%1').textContent").arg(UnitSelector(7, "lcd")),
            &shown, &error))
    return report.Fail("the lines in a page", &error);
  report.notes << "- Server CPU with lines: " << written << " lines written in the window (" << Fixed(busy.seconds, 1)
               << " s); slave monitor 7 shows \"" << shown.toString().simplified().toStdString()
               << "\" in one of the pages at the end.\n";
}

// A page of its own, throttled, loaded `loads` times.
void PageFigures(WebRig& rig, int loads, Report& report) {
  std::string error;
  Progress("web: the page under throttling, " + std::to_string(loads) + " loads");
  std::vector<PageLoad> done;
  const std::string loadBefore = LoadAverage();
  // Puts the text on the first unit's display before the loads, as StampLiveDisplay waits for
  // "PAGE LOAD" to call the page live.
  rig.unit(0).SendLine("A40PAGE LOAD     ");
  {
    std::unique_ptr<BrowserPage> page = rig.LoggedInPage(&error);
    // The login happens at full speed. The script and the limits are set on the page before the
    // first load, and they hold for the loads that follow.
    if (page && StampLiveDisplay(*page, "PAGE LOAD", &error) && Throttle(*page, &error)) {
      for (int i = 0; i < loads; ++i) {
        PageLoad load;
        // A failed load ends the series, but the loads already done still give rows. The report
        // can then hold both a "Not measured" note and figures.
        if (!LoadPage(rig, *page, &load, &error)) break;
        done.push_back(std::move(load));
      }
    }
  }
  if (!error.empty()) report.Fail("the page under throttling", &error);
  if (done.empty()) return;
  const std::string load = loadBefore + " → " + LoadAverage();
  std::vector<double> paints, contentful, lives, totals;
  std::vector<std::string> foreign;
  for (const PageLoad& l : done) {
    paints.push_back(l.firstPaintMs);
    contentful.push_back(l.firstContentfulPaintMs);
    lives.push_back(l.liveMs);
    totals.push_back(l.httpBytes + l.socketBytes);
    // Gathers the foreign requests of all loads, while the number of requests in the row below is
    // that of the last load.
    foreign.insert(foreign.end(), l.foreign.begin(), l.foreign.end());
  }
  const PageLoad& last = done.back();
  const std::string of = " (median of " + std::to_string(done.size()) + " loads)";
  const Stats bytes = Summarise(totals);
  auto& rows = report.rows;
  // The limit is 50 × 1024 = 51,200 bytes, in line with the division by 1024 for the display.
  rows.push_back({"The page: bytes transferred in all (HTTP encodedDataLength + WebSocket payloads until live)" + of,
                  Fixed(bytes.median / 1024, 1) + " KB", "≤ 50 KB", load, Verdict(bytes.median, 50 * 1024)});
  rows.push_back({"… requests outside the server",
                  std::to_string(foreign.size()) + " (of " + std::to_string(last.requests) + " requests a load)",
                  "none", load, foreign.empty() ? "met" : "**missed**"});
  rows.push_back({"First paint, CPU 6× slower, 150 ms latency, 1.6 Mbit/s each way" + of,
                  Fixed(Summarise(paints).median, 0) + " ms", "≤ 1000 ms", load,
                  Verdict(Summarise(paints).median, 1000)});
  rows.push_back({"… first contentful paint", Fixed(Summarise(contentful).median, 0) + " ms", "—", load, "—"});
  rows.push_back({"Live, the unit's display shown, under the same throttling" + of,
                  Fixed(Summarise(lives).median, 0) + " ms", "≤ 1500 ms", load,
                  Verdict(Summarise(lives).median, 1500)});
  // The target is held against the slowest load too, so a single slow one shows even when the
  // median is met.
  rows.push_back({"… slowest load live", Fixed(Summarise(lives).max, 0) + " ms", "≤ 1500 ms", load,
                  Verdict(Summarise(lives).max, 1500)});
  report.notes << "- The page, last load: " << Fixed(last.httpBytes, 0) << " bytes over HTTP, "
               << Fixed(last.socketBytes, 0) << " bytes of WebSocket messages until live, " << last.requests
               << " requests (the socket counted as one); its requests from the first one's start (DevTools Network "
                  "timestamps: sent – response loaded, or its headers when the page does not read the body; the "
                  "socket: upgrade sent – first message), beside the page's own paint and live (from the "
                  "navigation's start): "
               << last.timeline << ", paint " << Fixed(last.firstPaintMs, 0) << " ms, live " << Fixed(last.liveMs, 0)
               << " ms.\n";
  for (const std::string& url : foreign) report.notes << "- Request outside the server: `" << url << "`\n";
}

void BackOnlineFigures(BrowserPage& control, int runs, Report& report) {
  std::string error;
  Progress("web: back from offline, " + std::to_string(runs) + " runs of 10 s");
  Samples back;
  PageClock clock;
  // The 10 is the offline time in seconds; the progress text and the row's label repeat it
  // literally.
  if (!ReconnectTimes(control, runs, 10, &back, &clock, &error)) return report.Fail("back from offline", &error);
  const Stats stats = Summarise(back.values);
  const std::string of = " (" + std::to_string(stats.count) + " runs, 10 s offline each)";
  report.rows.push_back({"Network back (DevTools emulation online) → the page says it is live, median" + of,
                         Fixed(stats.median, 0) + " ms", "≤ 2000 ms", back.Load(), Verdict(stats.median, 2000)});
  report.rows.push_back({"… max", Fixed(stats.max, 0) + " ms", "≤ 2000 ms", back.Load(), Verdict(stats.max, 2000)});
  report.notes << "- Page clock against the bench's for the way back: ± " << Fixed(clock.uncertaintyMs, 2) << " ms.\n";
}

}  // namespace

// The order matters: the first CPU window needs the units not yet in sessions, while the later
// figures need them connected. A failure to start, log in or connect ends the run with the report
// so far; after that, a figure that fails is noted and the next one still runs.
int RunWebFigures(int clicks, int lines, int cpuSeconds, int loads, int offlineRuns) {
  Report report;
  std::string error;
  WebRig rig;
  Progress("web: starting KolvenWeb with " + std::to_string(kUnits) + " units and the browser");
  if (!rig.Start(kUnits, &error)) {
    report.Fail("start", &error);
    return report.Print();
  }
  // Declared after the rig and so destroyed before it, which closes the page while the browser
  // still exists.
  std::unique_ptr<BrowserPage> control = rig.LoggedInPage(&error);
  if (!control) {
    report.Fail("log in", &error);
    return report.Print();
  }
  Progress("web: server CPU, the units' ports held, no sessions, 1 page");
  std::this_thread::sleep_for(kPageLoadsSettled);
  // The -1 gives this window no target.
  AddCpuRows(report.rows, "KolvenWeb, 8 units' ports open, not in sessions, 1 page open",
             MeasureCpu(rig.serverPid(), cpuSeconds), -1);
  if (!rig.ConnectAll(*control, &error)) {
    report.Fail("connect the units", &error);
    return report.Print();
  }
  LatencyFigures(rig, *control, clicks, lines, report);
  ServerCpuFigures(rig, cpuSeconds, report);
  PageFigures(rig, loads, report);
  BackOnlineFigures(*control, offlineRuns, report);
  return report.Print();
}

}  // namespace kolven::bench
