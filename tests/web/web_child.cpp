/*
 * Runs the server program as a child process joined to the test by two pipes, and gathers what it
 * prints into one growing string. Output is read only while a caller waits: WaitForOutput and
 * Finish both pull it through ReadOutput, so nothing new shows in output() between such calls.
 * StartServing builds on this to pick the port and token out of the printed text. WebFolders sets
 * variables in this process's environment, which Start copies, so it must exist before the child
 * starts.
 */
#include "web_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

extern char** environ;

namespace kolven::web::test {

WebChild::~WebChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    Finish(std::chrono::seconds(5));
  }
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

bool WebChild::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; only the copies made by dup2 survive.
  // Otherwise the child would hold the write end of its own input and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> argStore{KOLVEN_WEB_EXE};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into argStore, so it must not change or go away before the spawn.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, KOLVEN_WEB_EXE, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  in_ = in[1];
  out_ = out[0];
  // The destructor and Finish take a positive pid_ for a running child, so a failed spawn must not
  // leave one.
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

void WebChild::Input(const std::string& text, bool close) {
  if (in_ < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(in_, text.data(), text.size());
  if (close) {
    ::close(in_);
    in_ = -1;
  }
}

void WebChild::ReadOutput(int timeoutMs) {
  if (out_ < 0) return;
  pollfd pfd{out_, POLLIN, 0};
  if (::poll(&pfd, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t n = ::read(out_, buffer, sizeof buffer);
  if (n > 0) output_.append(buffer, static_cast<std::size_t>(n));
  // Zero bytes means every write end is closed; out_ at -1 tells the waiting loops that no more
  // will come.
  if (n == 0) {
    ::close(out_);
    out_ = -1;
  }
}

bool WebChild::WaitForOutput(const std::string& text, std::chrono::milliseconds wait, std::size_t count) {
  const auto found = [&] {
    std::size_t n = 0;
    // Matches don't overlap: "aa" is found twice in "aaaa", at 0 and 2.
    for (auto at = output_.find(text); at != std::string::npos; at = output_.find(text, at + text.size())) ++n;
    return n >= count;
  };
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!found()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || out_ < 0) return found();
    ReadOutput(static_cast<int>(left));
  }
  return true;
}

int WebChild::Finish(std::chrono::milliseconds wait) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    ReadOutput(10);  // also keeps the child from blocking on a full pipe
  }
  pid_ = -1;
  while (out_ >= 0) ReadOutput(100);
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

WebFolders::WebFolders() {
  char folder[] = "/tmp/kolven-web-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  dir = folder;
  ports = dir + "/ports";
  settings = dir + "/settings";
  noSysfs = dir + "/no-sysfs";
  for (const std::string* sub : {&ports, &settings, &noSysfs}) std::filesystem::create_directories(*sub);
  setenv("KOLVEN_PORTS_DIR", ports.c_str(), 1);
  setenv("KOLVEN_SETTINGS_DIR", settings.c_str(), 1);
  setenv("KOLVEN_SYSFS_TTY", noSysfs.c_str(), 1);
}

WebFolders::~WebFolders() {
  std::error_code ignored;
  if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

bool StartServing(WebChild& child, const std::vector<std::string>& args, RunningWeb& out, bool expectLink) {
  if (!child.Start(args) || !child.WaitForOutput("serving http")) return false;
  std::smatch m;
  const std::string& text = child.output();
  if (!std::regex_search(text, m, std::regex(R"(serving https?://[^ ]*:(\d+)/)"))) return false;
  out.port = static_cast<std::uint16_t>(std::stoi(m[1]));
  if (!expectLink) return true;
  // This text being there shows that the link has arrived, so the token isn't cut short by a
  // partial read.
  if (!child.WaitForOutput(" (works once)")) return false;
  std::smatch t;
  const std::string now = child.output();
  if (!std::regex_search(now, t, std::regex(R"(token=([A-Za-z0-9_-]+))"))) return false;
  out.token = t[1];
  return true;
}

}  // namespace kolven::web::test
