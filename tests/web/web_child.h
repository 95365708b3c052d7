// The real KolvenWeb in a child process: standard input from the test,
// standard output and error read as they come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kolven::web::test {

class WebChild {
 public:
  WebChild() = default;
  ~WebChild();  // ends a child still running (SIGTERM, then SIGKILL)
  WebChild(const WebChild&) = delete;
  WebChild& operator=(const WebChild&) = delete;

  // Starts KolvenWeb with `args` in the current environment plus `env`.
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
  // Writes to its standard input, then closes it when `close`.
  void Input(const std::string& text, bool close);
  // Waits until its output (standard output and error together) holds
  // `text` `count` times.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds wait = std::chrono::seconds(10),
                     std::size_t count = 1);
  const std::string& output() const { return output_; }
  // Waits for its end (SIGKILL after `wait`); its exit status, or -1.
  int Finish(std::chrono::milliseconds wait = std::chrono::seconds(10));
  pid_t pid() const { return pid_; }

 private:
  void ReadOutput(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

// A temporary folder for one test: a settings folder, an empty port
// directory and no serial adapters, named in this process's environment
// (and so in KolvenWeb's); removed with the object.
struct WebFolders {
  WebFolders();  // `dir` is empty when the folder cannot be made
  ~WebFolders();
  WebFolders(const WebFolders&) = delete;
  WebFolders& operator=(const WebFolders&) = delete;
  std::string dir, ports, settings, noSysfs;
};

// Starts KolvenWeb with `args`, waits until it serves, and reads the port
// and, when `expectLink`, the start link's token.
struct RunningWeb {
  std::uint16_t port = 0;
  std::string token;
};
bool StartServing(WebChild& child, const std::vector<std::string>& args, RunningWeb& out, bool expectLink);

}  // namespace kolven::web::test
