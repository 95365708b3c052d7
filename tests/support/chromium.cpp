/*
 * Launches the browser on a fresh temporary profile and learns its DevTools endpoint from its
 * standard error. Line runs on the child's reader thread while Start waits on `found_`, so
 * `endpoint_` and `tail_` are touched under `mutex_`. Stop joins that thread and must not be
 * called with the mutex held.
 */
#include "support/chromium.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kolven::test {
namespace {

constexpr std::string_view kListening = "DevTools listening on ";
constexpr std::size_t kTailBytes = 8192;

}  // namespace

Chromium::~Chromium() { Stop(); }

bool Chromium::Start(std::string* error, std::chrono::milliseconds timeout) {
  const char* exe = std::getenv("KOLVEN_CHROMIUM");
  // A variable that is set but empty counts as unset.
  const std::string program = exe != nullptr && *exe != '\0' ? exe : "/usr/bin/chromium";
  std::string folder = (std::filesystem::temp_directory_path() / "kolven-chromium-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so `folder` then names the folder it made.
  if (mkdtemp(folder.data()) == nullptr) {
    *error = "no profile folder: " + std::string(std::strerror(errno));
    return false;
  }
  profile_ = folder;
  const std::vector<std::string> args{"--headless",
                                      "--no-sandbox",  // the tests may run as root
                                      "--disable-gpu",
                                      "--no-first-run",
                                      "--no-default-browser-check",
                                      "--disable-extensions",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + profile_,
                                      "--remote-debugging-port=0",
                                      "--remote-debugging-address=127.0.0.1",
                                      "--window-size=1024,768",
                                      "about:blank"};
  if (!process_.Start(
          program, args, {}, {}, [this](const std::string& line) { Line(line); }, error)) {
    Stop();
    return false;
  }
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so an endpoint found before this line is not missed.
  if (found_.wait_for(lock, timeout, [this] { return !endpoint_.empty(); })) return true;
  *error = "no DevTools endpoint from chromium in time; it wrote:\n" + tail_;
  // The reader may be waiting for this mutex in Line; joining it while holding the lock would
  // never end.
  lock.unlock();
  Stop();
  return false;
}

void Chromium::Line(const std::string& line) {
  std::lock_guard lock(mutex_);
  tail_ += line + '\n';
  // Keeps the newest 8192 bytes, so the first line of the tail may be cut.
  if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
  const std::size_t at = line.find(kListening);
  // A later announcement does not replace an endpoint already found.
  if (endpoint_.empty() && at != std::string::npos) {
    endpoint_ = line.substr(at + kListening.size());
    while (!endpoint_.empty() && endpoint_.back() == ' ') endpoint_.pop_back();
    found_.notify_all();
  }
}

std::string Chromium::endpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

std::string Chromium::StderrTail() const {
  std::lock_guard lock(mutex_);
  return tail_;
}

void Chromium::Stop() {
  // The browser goes first, so that it no longer writes into the folder being removed.
  process_.Stop();
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
    profile_.clear();
  }
}

}  // namespace kolven::test
