// A headless Chromium started for a test: its own profile folder, its
// DevTools endpoint read from its standard error, ended with everything it
// started when the object goes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "support/child_process.h"

namespace kolven::test {

class Chromium {
 public:
  Chromium() = default;
  ~Chromium();
  Chromium(const Chromium&) = delete;
  Chromium& operator=(const Chromium&) = delete;

  // Starts /usr/bin/chromium (or $KOLVEN_CHROMIUM) headless on a free
  // DevTools port and waits up to `timeout` for its endpoint. False with
  // `error` set when it does not come up; the process is then ended.
  bool Start(std::string* error, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // "ws://127.0.0.1:PORT/devtools/browser/ID"; empty before Start.
  std::string endpoint() const;
  // The last lines the browser wrote, for a test's failure message.
  std::string StderrTail() const;

  // Ends the browser and its helpers and removes its profile.
  void Stop();

 private:
  void Line(const std::string& line);

  ChildProcess process_;
  std::string profile_;
  mutable std::mutex mutex_;
  std::condition_variable found_;
  std::string endpoint_;
  std::string tail_;
};

}  // namespace kolven::test
