/*
 * Runs a program under two pipes and hands what it writes to line handlers. Start builds the
 * pipes, argument list and environment, spawns the program as leader of a new process group and
 * gives each read end to a thread running ReadLines. Stop signals that group, reaps the program
 * and joins the threads, which end once the write ends are closed. What the handlers refer to must
 * therefore live until Stop returns.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char** environ;

namespace kolven::test {
namespace {

constexpr std::size_t kMaxLine = 64 * 1024;  // a longer "line" is handed on in pieces

// Owns `fd` and closes it at the end. "a\r\nb" gives "a", then "b" at end of file. Without a
// handler the pipe is still drained, so the program can go on writing.
void ReadLines(int fd, const ChildProcess::LineHandler& handler) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (handler) handler(line);
    }
    // No newline is left in `pending` here. A read adds at most 4096 bytes, so a piece is never
    // longer than 65536 + 4096 bytes.
    if (pending.size() > kMaxLine) {
      if (handler) handler(pending);
      pending.clear();
    }
  }
  if (!pending.empty() && handler) handler(pending);
  close(fd);
}

// An inherited PATH=/bin is dropped when `changes` holds PATH=/x, so the program finds one entry
// for that name.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& change : changes) replaced = replaced || change.substr(0, change.find('=')) == name;
    if (!replaced) env.push_back(text);
  }
  env.insert(env.end(), changes.begin(), changes.end());
  return env;
}

// Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, LineHandler onStdout, LineHandler onStderr,
                         std::string* error) {
  int out[2];
  int err[2];
  // Close-on-exec keeps these descriptors out of the program; the copies that dup2 makes below
  // lose the flag and stay open there.
  if (pipe2(out, O_CLOEXEC) != 0) return *error = std::string("pipe: ") + std::strerror(errno), false;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return *error = std::string("pipe: ") + std::strerror(errno), false;
  }
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = Environment(env);
  std::vector<char*> argv;
  // The pointers refer into `argStrings`, which must not change before the spawn.
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : envStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid, which is why Stop can signal `-pid_`.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // A write end kept open here would keep the readers from ever seeing end of file.
  close(out[1]);
  close(err[1]);
  // posix_spawn returns the error number itself.
  if (spawned != 0) {
    close(out[0]);
    close(err[0]);
    pid_ = -1;
    return *error = program + " did not start: " + std::strerror(spawned), false;
  }
  readers_.emplace_back(ReadLines, out[0], std::move(onStdout));
  readers_.emplace_back(ReadLines, err[0], std::move(onStderr));
  return true;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  // A repeated Stop skips this block and returns the stored status.
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Waits (bounded) for the program's end without reaping it: until it is
    // reaped its id stays taken, so the group's id below names only its own.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(-pid_, SIGKILL);  // the program if still running, and helpers that outlived it
    int raw = 0;
    status_ = waitpid(pid_, &raw, 0) == pid_ ? StatusOf(raw) : -1;
    pid_ = -1;
  }
  for (std::thread& reader : readers_) reader.join();  // the pipes close with the last of the group
  readers_.clear();
  return status_;
}

}  // namespace kolven::test
