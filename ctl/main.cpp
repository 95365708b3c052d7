// KolvenCtl: the recorder from a terminal and from scripts.
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "terminal.h"

// The streams are prepared before anything is written. Help and version are tested before the
// error, so either wins over it, and RunCommand gets only options that passed all three tests.
int main(int argc, char* argv[]) {
  using namespace kolven::ctl;
  PrepareStandardStreams();
  const CtlOptions options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    WriteAll(kStdout, HelpText());
    return kExitDone;
  }
  if (options.version) {
    WriteAll(kStdout, VersionLine());
    return kExitDone;
  }
  if (!options.error.empty()) {
    WriteAll(kStderr, "KolvenCtl: " + options.error + "\n" + UsageLine() + "\n");
    return kExitUsage;
  }
  return RunCommand(options);
}
