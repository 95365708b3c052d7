#include "support/chromium.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kolven::test {
namespace {

constexpr std::string_view kListening = "DevTools listening on ";
constexpr std::size_t kTailBytes = 8192;

// Waits for `pid` until `timeout`; true once it has been reaped.
bool ReapWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Chromium::~Chromium() { Stop(); }

bool Chromium::Start(std::string* error, std::chrono::milliseconds timeout) {
  const char* exe = std::getenv("KOLVEN_CHROMIUM");
  const std::string program = exe != nullptr && *exe != '\0' ? exe : "/usr/bin/chromium";
  std::string folder = (std::filesystem::temp_directory_path() / "kolven-chromium-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    *error = "no profile folder: " + std::string(std::strerror(errno));
    return false;
  }
  profile_ = folder;

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *error = "no pipe: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<std::string> args{program,
                                "--headless",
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
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A process group of its own: Stop ends the browser's helpers with it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    pid_ = -1;
    *error = program + " did not start: " + std::strerror(spawned);
    return false;
  }
  drain_ = std::thread([this, fd = pipeFds[0]] { DrainStderr(fd); });

  std::unique_lock lock(mutex_);
  found_.wait_for(lock, timeout, [this] { return !endpoint_.empty() || ended_; });
  if (!endpoint_.empty()) return true;
  *error = std::string(ended_ ? "chromium ended" : "no DevTools endpoint in time") + "; it wrote:\n" + tail_;
  lock.unlock();
  Stop();
  return false;
}

void Chromium::DrainStderr(int fd) {
  // Read to the end whatever the browser writes, so that it never blocks on
  // a full pipe; the first DevTools line names the endpoint.
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    tail_.append(buffer, static_cast<std::size_t>(n));
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
    if (!endpoint_.empty()) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      const std::size_t at = line.find(kListening);
      if (at != std::string::npos) {
        endpoint_ = line.substr(at + kListening.size());
        while (!endpoint_.empty() && (endpoint_.back() == '\r' || endpoint_.back() == ' ')) endpoint_.pop_back();
        found_.notify_all();
      }
    }
    if (pending.size() > kTailBytes) pending.clear();  // no line ending: not the one sought
  }
  close(fd);
  std::lock_guard lock(mutex_);
  ended_ = true;
  found_.notify_all();
}

std::string Chromium::StderrTail() const {
  std::lock_guard lock(mutex_);
  return tail_;
}

void Chromium::Stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    if (!ReapWithin(pid_, std::chrono::seconds(5))) {
      kill(-pid_, SIGKILL);
      ReapWithin(pid_, std::chrono::seconds(5));
    }
    kill(-pid_, SIGKILL);  // helpers that outlived the browser itself
    pid_ = -1;
  }
  if (drain_.joinable()) drain_.join();  // the pipe closes with the last helper
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
    profile_.clear();
  }
}

}  // namespace kolven::test
