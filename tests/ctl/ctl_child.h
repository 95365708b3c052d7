// The real KolvenCtl in a child process: with pipes for its output, or on a
// pseudo-terminal of 80 x 24 for the watch command.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace kolven::ctl::test {

struct ChildResult {
  int status = -1;  // exit status 0..255; -1 when killed or not finished in time
  std::string out;
  std::string err;
};

// Environment for the children: the current one with these settings added or replaced.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& settings);

class CtlChild {
 public:
  CtlChild() = default;
  ~CtlChild();  // kills a child still running
  CtlChild(const CtlChild&) = delete;
  CtlChild& operator=(const CtlChild&) = delete;

  // Starts `program` with `args` (without the program name) and `env`,
  // standard output and error into pipes. False when it could not start.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env);
  // Starts it on a new pseudo-terminal of 80 x 24 as its controlling
  // terminal (standard input, output and error).
  bool StartOnTerminal(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env);

  pid_t pid() const { return pid_; }
  int terminal() const { return master_; }  // the pty's master side

  void Signal(int signo) const;
  // Bytes to the terminal, as typed.
  void Type(const std::string& bytes) const;
  // Reads what the child wrote to the terminal so far (without waiting long)
  // and returns all of it since the start.
  const std::string& TerminalOutput(std::chrono::milliseconds wait = std::chrono::milliseconds(20));

  // Waits for the end (at most `timeout`; then kills it) and collects the output.
  ChildResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int master_ = -1;
  std::string terminalOutput_;
};

// Runs to the end.
ChildResult RunCtl(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace kolven::ctl::test
