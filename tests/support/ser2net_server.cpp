/*
 * Runs ser2net as a child process that bridges a device to a loopback TCP port. The constructor
 * picks the port once, so a Start after Kill serves the same address. Start spawns the child, then
 * polls the kernel's socket table until the port listens. A positive pid_ marks a child not yet
 * reaped, and Start, Kill and the destructor all branch on it.
 */
#include "ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/poll_until.h"

namespace kolven::test {
namespace {

constexpr const char* kProgram = "/usr/sbin/ser2net";

}  // namespace

int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0, so bind lets the kernel choose a free port, which getsockname writes back
  // into this structure.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

bool ListeningOnLoopback(int port) {
  char needle[40];
  std::snprintf(needle, sizeof needle, "0100007F:%04X 00000000:0000 0A", static_cast<unsigned>(port));
  FILE* f = std::fopen("/proc/net/tcp", "r");
  if (!f) return false;
  bool found = false;
  char line[512];
  while (!found && std::fgets(line, sizeof line, f)) found = std::strstr(line, needle) != nullptr;
  std::fclose(f);
  return found;
}

bool Ser2net::Installed() { return ::access(kProgram, X_OK) == 0; }

Ser2net::Ser2net(std::string device, CharDelay delay)
    : device_(std::move(device)), delay_(delay), port_(FreeLoopbackPort()) {
  Start();
}

Ser2net::~Ser2net() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string Ser2net::address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

bool Ser2net::Start() {
  if (pid_ > 0 || !Installed()) return false;
  // An inline YAML configuration, '#' standing for a newline.
  std::string config = "connection: &c#  accepter: telnet(rfc2217),tcp,127.0.0.1," + std::to_string(port_) +
                       "#  connector: serialdev," + device_ + ",9600n81,local";
  if (delay_ == CharDelay::Off) config += "#  options:#    chardelay: false";
  // posix_spawn, not fork: the test process has threads, and a forked
  // child of a threaded process may not allocate before its exec.
  std::vector<std::string> args{kProgram, "-n", "-d", "-u", "-Y", config};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  // Its log (-d) and its complaints (no mDNS here) are of no use to the test.
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, kProgram, &actions, &attributes, argv.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  pid_ = failed ? -1 : pid;
  if (pid_ < 0) return false;
  const bool up = PollUntil([&] { return ListeningOnLoopback(port_); }, std::chrono::seconds(10));
  // A child that does not listen in time is killed and reaped, so running() turns false.
  if (!up) Kill();
  return up;
}

void Ser2net::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  // Lets Start run again and keeps the destructor from signalling a reaped pid, which the system
  // may have reused.
  pid_ = -1;
}

}  // namespace kolven::test
