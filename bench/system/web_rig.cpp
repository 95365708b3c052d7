/*
 * Starts emulated recorders, then the server that is given their ports, then the browser and its
 * DevTools connection, and drives pages through it. Server output arrives in callbacks that fill
 * links_ and log_ under mutex_, and changed_ wakes whoever waits for a link. Start must succeed
 * first; LoggedInPage then spends one link per page, and ConnectAll works through such a page.
 */
#include "web_rig.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <fstream>

namespace kolven::bench {
namespace {

using namespace std::chrono_literals;

}  // namespace

// The double quotes inside the selector let it be placed in the single-quoted JavaScript strings
// that ConnectAll and CentreOf build.
QString UnitSelector(int unit, const char* part) {
  return QStringLiteral("[data-unit=\"%1\"] .%2").arg(unit).arg(QString::fromLatin1(part));
}

// Undoes Start in reverse. Stopping the server here matters: members die in reverse order of
// declaration, so mutex_, links_ and log_, which its callbacks use, would go before server_.
WebRig::~WebRig() {
  tools_.reset();
  browser_.Stop();
  server_.Stop();
  for (auto& unit : units_) unit->Stop();
}

bool WebRig::Start(int units, std::string* error) {
  if (!sandbox_.ok()) return *error = "no sandbox folder", false;
  for (int k = 0; k < units; ++k) {
    sim::RecorderOptions options;
    options.port = static_cast<unsigned>(k + 1);
    options.portsDir = sandbox_.ports();
    options.dmx = sim::DmxMode::Off;  // nothing changes on its own: a still display
    options.waitForHost = true;       // a loaded machine must not fail a connect
    // Stored before it is started, so a unit that fails to start is still stopped by the
    // destructor.
    units_.push_back(std::make_unique<sim::Recorder>(std::move(options)));
    if (!units_.back()->Start())
      return *error = "COM" + std::to_string(k + 1) + ": " + units_.back()->LastError(), false;
  }
  // Port 0 lets the system pick a free one; the number chosen is learnt from the first link.
  std::vector<std::string> args{"--port", "1", "--listen", "127.0.0.1:0"};
  // With three units this adds --slave 1=2 --slave 2=3: unit k sits on COM k+1.
  for (int k = 1; k < units; ++k) {
    args.push_back("--slave");
    args.push_back(std::to_string(k) + "=" + std::to_string(k + 1));
  }
  // "Open http://127.0.0.1:PORT/login?token=T (works once)": a new one after each use.
  const auto onOutput = [this](const std::string& line) {
    const std::size_t start = line.find("http://");
    const std::size_t end = line.find(' ', start);
    if (start == std::string::npos || end == std::string::npos) return;
    std::lock_guard lock(mutex_);
    links_.push_back(line.substr(start, end - start));
    changed_.notify_all();
  };
  const auto onLog = [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    log_ += line + '\n';
    if (log_.size() > 16 * 1024) log_.erase(0, log_.size() - 16 * 1024);
  };
  if (!server_.Start(KOLVEN_WEB_EXE, args, {"LANG=C.UTF-8"}, onOutput, onLog, error)) return false;
  {
    std::unique_lock lock(mutex_);
    // A link that came before the wait counts too, as the predicate is checked first. On time-out
    // log_ is read directly, because Log() would lock the mutex already held here.
    if (!changed_.wait_for(lock, 30s, [this] { return !links_.empty(); }))
      return *error = "KolvenWeb printed no start link:\n" + log_, false;
    // The link is only looked at and stays queued, since it works once and the first LoggedInPage
    // needs it.
    const std::size_t path = links_.front().find("/login?");
    if (path == std::string::npos) return *error = "not a start link: " + links_.front(), false;
    base_ = links_.front().substr(0, path);
  }
  if (!browser_.Start(error)) return false;
  tools_ = std::make_unique<test::DevTools>();
  return tools_->Connect(browser_.endpoint(), error);
}

std::string WebRig::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

// Takes the oldest link off the queue, so no two pages get the same one; an empty string means
// none came in time.
std::string WebRig::NextLink(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return !links_.empty(); })) return {};
  std::string link = links_.front();
  links_.pop_front();
  return link;
}

std::unique_ptr<BrowserPage> WebRig::LoggedInPage(std::string* error) {
  auto page = std::make_unique<BrowserPage>(*tools_);
  if (!page->Open(error) || !page->SetLanguage(QStringLiteral("ja"), error)) return nullptr;
  const std::string link = NextLink(10s);
  if (link.empty()) return *error = "no start link", nullptr;
  if (!page->Navigate(link, error) || !page->WaitFor(kPageLive, error, 15s)) return nullptr;
  return page;
}

bool WebRig::ConnectAll(BrowserPage& page, std::string* error) {
  if (!page.Click(QStringLiteral("#take"), error) ||
      !page.WaitFor(QStringLiteral("document.getElementById('take').disabled"), error, 10s))
    return false;
  for (int k = 0; k < unitCount(); ++k) {
    const QString connect = UnitSelector(k, "connect");
    // The connect button must be enabled before it is clicked. An enabled disconnect button then
    // shows that the page sees the unit connected, and WaitForRemote below checks the emulated
    // unit itself.
    if (!page.WaitFor(QStringLiteral("!document.querySelector('%1').disabled").arg(connect), error, 10s) ||
        !page.Click(connect, error) ||
        !page.WaitFor(QStringLiteral("!document.querySelector('%1').disabled").arg(UnitSelector(k, "disconnect")),
                      error, 20s))
      return *error += "\n(unit " + std::to_string(k) + "; the server wrote:\n" + Log() + ")", false;
    if (!unit(k).WaitForRemote(true, 10s)) return *error = "unit " + std::to_string(k) + " not in remote mode", false;
  }
  return true;
}

bool Eval(BrowserPage& page, const QString& expression, QJsonValue* value, std::string* error) {
  *value = page.Evaluate(expression, error);
  // Success is judged by error being empty, so pass in an empty string.
  return error->empty();
}

// Scrolls the element into view before measuring, since mouse events take viewport coordinates: a
// box at x 100, 40 wide, gives 120. The selector must not contain a single quote. A missing
// element yields null, hence the array test.
bool CentreOf(BrowserPage& page, const QString& selector, double* x, double* y, std::string* error) {
  QJsonValue centre;
  if (!Eval(page,
            QStringLiteral("(() => { const e = document.querySelector('%1'); if (!e) return null;"
                           "  e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                           "  return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                .arg(selector),
            &centre, error))
    return false;
  if (!centre.isArray()) return *error = "no element " + selector.toStdString(), false;
  *x = centre.toArray().at(0).toDouble();
  *y = centre.toArray().at(1).toDouble();
  return true;
}

bool ClickAt(BrowserPage& page, double x, double y, Clock::time_point* released, std::string* error) {
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    if (std::string(type) == "mouseReleased") *released = Clock::now();
    const test::CdpReply reply =
        page.Call(QStringLiteral("Input.dispatchMouseEvent"), {{QStringLiteral("type"), type},
                                                               {QStringLiteral("x"), x},
                                                               {QStringLiteral("y"), y},
                                                               {QStringLiteral("button"), "left"},
                                                               {QStringLiteral("clickCount"), 1}});
    if (!reply.ok()) return *error = reply.error, false;
  }
  return true;
}

double BenchMs(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count(); }

// Assumes the page read its clock halfway through the round trip. Sent at 1000, back at 1004 with
// page time 52: offsetMs is 52 - 1002 = -950 and uncertaintyMs is 2. The shortest trip bounds the
// error most tightly, so it alone counts. With roundTrips 0 the clock stays as it was.
bool MeasurePageClock(BrowserPage& page, int roundTrips, PageClock* clock, std::string* error) {
  double best = 1e9;
  for (int i = 0; i < roundTrips; ++i) {
    const auto before = Clock::now();
    QJsonValue now;
    if (!Eval(page, QStringLiteral("performance.now()"), &now, error)) return false;
    const auto after = Clock::now();
    const double roundTrip = MsBetween(before, after);
    if (roundTrip < best) {
      best = roundTrip;
      clock->offsetMs = now.toDouble() - (BenchMs(before) + BenchMs(after)) / 2;
      clock->uncertaintyMs = roundTrip / 2;
    }
  }
  return true;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

}  // namespace kolven::bench
