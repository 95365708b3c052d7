// KolvenWeb measured from outside: the real program serving emulated units on
// ptys in the sandbox, a real headless Chromium driven over the DevTools
// protocol (tests/support's browser library), pages logged in through the
// program's start links.
#pragma once

#include <sys/types.h>

#include <QJsonValue>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "recorder.h"
#include "support/child_process.h"
#include "support/chromium.h"
#include "support/dev_tools.h"

namespace kolven::bench {

using test::BrowserPage;

// The page's state as the tests read it.
inline const QString kPageLive = QStringLiteral("!document.body.classList.contains('offline')");
inline const QString kPageOffline = QStringLiteral("document.body.classList.contains('offline')");
QString UnitSelector(int unit, const char* part);  // "[data-unit=\"U\"] .part"

class WebRig {
 public:
  WebRig() = default;
  ~WebRig();
  WebRig(const WebRig&) = delete;
  WebRig& operator=(const WebRig&) = delete;

  // `units` emulated recorders on COM1.., KolvenWeb holding them all (the
  // front panel on COM1, slave monitors on the rest) on a free loopback
  // port, and the browser. False with `error` set when a part does not start.
  bool Start(int units, std::string* error);

  // A page of its own (own cookies), logged in with a fresh start link and live.
  std::unique_ptr<BrowserPage> LoggedInPage(std::string* error);
  // Takes control in `page` and brings every unit into remote mode.
  bool ConnectAll(BrowserPage& page, std::string* error);

  sim::Recorder& unit(int k) { return *units_.at(static_cast<std::size_t>(k)); }
  int unitCount() const { return static_cast<int>(units_.size()); }
  pid_t serverPid() const { return server_.pid(); }
  test::DevTools& tools() { return *tools_; }
  const std::string& base() const { return base_; }  // "http://127.0.0.1:PORT"
  std::string Log();                                 // the server's last log lines

 private:
  std::string NextLink(std::chrono::milliseconds timeout);

  Sandbox sandbox_;
  std::vector<std::unique_ptr<sim::Recorder>> units_;
  test::ChildProcess server_;
  test::Chromium browser_;
  std::unique_ptr<test::DevTools> tools_;
  std::string base_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> links_;
  std::string log_;
};

// Runs `expression` in `page`; false with `error` set on a script error.
bool Eval(BrowserPage& page, const QString& expression, QJsonValue* value, std::string* error);
// A real click (move, press, release) at `x`, `y`; `released` is the moment
// just before the release, which makes it a click, was sent.
bool ClickAt(BrowserPage& page, double x, double y, Clock::time_point* released, std::string* error);
bool CentreOf(BrowserPage& page, const QString& selector, double* x, double* y, std::string* error);

// The page's clock (performance.now()) against this process's steady clock:
// page ms = bench ms + offsetMs, within ± uncertaintyMs (half the shortest of
// the Runtime.evaluate round trips it was taken from).
struct PageClock {
  double offsetMs = 0;
  double uncertaintyMs = 0;
  double ToBenchMs(double pageMs) const { return pageMs - offsetMs; }
};
bool MeasurePageClock(BrowserPage& page, int roundTrips, PageClock* clock, std::string* error);
double BenchMs(Clock::time_point t);  // steady clock in ms

std::string LoadAverage();  // the 1-minute load average now

}  // namespace kolven::bench
