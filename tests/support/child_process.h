// A program started for a test in a process group of its own, its standard
// output and error read line by line on threads of their own (so that it
// never blocks on a full pipe), ended with everything it started.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kolven::test {

class ChildProcess {
 public:
  // Called on a reader thread with each line, without its line ending.
  using LineHandler = std::function<void(const std::string& line)>;

  ChildProcess() = default;
  ~ChildProcess();  // Stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `program` with `args` (without the program name) and the
  // current environment with `env` ("NAME=value") added or replaced.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             LineHandler onStdout, LineHandler onStderr, std::string* error);

  // SIGTERM to the process group, SIGKILL when it is not gone within
  // `grace`; then waits for the readers. Returns the exit status, 128 + n
  // for a signal, -1 when nothing ran.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::vector<std::thread> readers_;
};

}  // namespace kolven::test
