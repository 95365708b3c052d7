// Command line of KolvenCtl: one command, its port and its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exit_status.h"

namespace kolven::ctl {

enum class Command { None, Ports, Version, List, Key, Watch };
enum class ListFormat { Text, Csv, Json };

struct CtlOptions {
  Command command = Command::None;
  int port = 0;  // 1..16; 0 = not given
  ListFormat format = ListFormat::Text;
  std::vector<int> keys;  // key numbers 1..7, in the order given
  bool help = false;      // --help: print HelpText(), nothing else
  bool version = false;   // --version: print VersionLine(), nothing else
  std::string error;      // not empty: the command line is wrong
};

// Parses the arguments after the program name. Options may stand before or
// after the command ("--port 3", "--port=3", "--format csv"). Never throws; the
// first problem found is reported in `error`.
CtlOptions ParseCommandLine(const std::vector<std::string>& args);

// The recorder's key number of a key name (menu, left, right, enter, rec,
// stop, play; any letter case), 0 for an unknown name.
int KeyNumber(std::string_view name);

// One line that shows how the program is called.
std::string UsageLine();
// The --help text: every command, option, key and exit status.
std::string HelpText();
// The --version line: the program's name and the version it was built as.
std::string VersionLine();

// Exit statuses (shared with KolvenWeb).
using kolven::kExitDone;
using kolven::kExitNoAnswer;
using kolven::kExitPort;
using kolven::kExitSignalBase;
using kolven::kExitUsage;

}  // namespace kolven::ctl
