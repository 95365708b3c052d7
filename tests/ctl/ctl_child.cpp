/*
 * Runs a program as a child process and collects what it prints, through two pipes or through a
 * pseudo-terminal. A start call fills in the pid and the non-blocking descriptors; signals, typed
 * bytes and terminal reads may follow, and Finish then drains the output until the child exits or
 * time is up. Pipe output lands in the returned result, terminal output in a buffer kept by the
 * object. Once the child is reaped the pid goes back to -1, so a number the system may reuse is
 * not signalled.
 */
#include "ctl_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

extern char** environ;

namespace kolven::ctl::test {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into `strings`, which must stay alive and unchanged until the exec; the
// closing null is how exec finds the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Appends what `fd` has to `out`; false at its end.
bool Drain(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    // Relies on a non-blocking descriptor: an empty one gives EAGAIN and ends the loop with true,
    // while a read of 0 is the end of the output and gives false.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);  // EIO on a pty: the child has gone
  }
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Names are compared with their "=", so "A=1" replaces "A=2" but leaves "AB=2" alone.
    bool replaced = false;
    for (const auto& s : settings)
      if (entry.substr(0, entry.find('=') + 1) == s.substr(0, s.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

CtlChild::~CtlChild() {
  // The guard matters: kill with pid -1 would signal every process this user may signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {outFd_, errFd_, master_})
    if (fd >= 0) ::close(fd);
}

bool CtlChild::Start(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies made by dup2 as 1
  // and 2 stay open there. The parent closes its write ends after the spawn, or the pipes would
  // never report their end.
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  if (::pipe2(err, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envCopy = env;
  auto argp = Pointers(argv);
  auto envp = Pointers(envCopy);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
  ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool CtlChild::StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envCopy = env;
  // Built before the fork, so that the child has only execve and _exit left to call. A failed exec
  // shows as exit status 127, not as false from here.
  auto argp = Pointers(argv);
  auto envp = Pointers(envCopy);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::execve(program.c_str(), argp.data(), envp.data());
    ::_exit(127);
  }
  ::fcntl(master_, F_SETFL, O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  return true;
}

void CtlChild::Signal(int signo) const {
  if (pid_ > 0) ::kill(pid_, signo);
}

void CtlChild::Type(const std::string& bytes) const {
  [[maybe_unused]] const ssize_t n = ::write(master_, bytes.data(), bytes.size());
}

const std::string& CtlChild::TerminalOutput(std::chrono::milliseconds wait) {
  pollfd pfd{master_, POLLIN, 0};
  if (::poll(&pfd, 1, static_cast<int>(wait.count())) > 0) Drain(master_, terminalOutput_);
  return terminalOutput_;
}

ChildResult CtlChild::Finish(std::chrono::milliseconds timeout) {
  ChildResult result;
  const auto deadline = Clock::now() + timeout;
  bool outOpen = outFd_ >= 0, errOpen = errFd_ >= 0, ttyOpen = master_ >= 0;
  int status = 0;
  bool exited = false;
  while (!exited && Clock::now() < deadline) {
    // With no descriptor left open the poll is just a pause of 20 ms between two looks at the
    // child.
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outFd_, POLLIN, 0});
    if (errOpen) fds.push_back({errFd_, POLLIN, 0});
    if (ttyOpen) fds.push_back({master_, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    if (outOpen) outOpen = Drain(outFd_, result.out);
    if (errOpen) errOpen = Drain(errFd_, result.err);
    if (ttyOpen) ttyOpen = Drain(master_, terminalOutput_);
    exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
  }
  if (!exited) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Status stays -1, with the pipe output gathered so far.
    return result;
  }
  pid_ = -1;
  // The child may have written between the last drain and its exit.
  if (outOpen) Drain(outFd_, result.out);
  if (errOpen) Drain(errFd_, result.err);
  if (ttyOpen) Drain(master_, terminalOutput_);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ChildResult RunCtl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout) {
  CtlChild child;
  if (!child.Start(KOLVEN_CTL_EXE, args, env)) return {};
  return child.Finish(timeout);
}

}  // namespace kolven::ctl::test
