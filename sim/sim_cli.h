// Command line of the KolvenSim program.
#pragma once

#include <string>
#include <vector>

#include "recorder.h"

namespace kolven::sim {

struct CliConfig {
  RecorderOptions unit;  // options of the first unit; the others differ by port
  unsigned units = 1;    // units on COM<port> .. COM<port+units-1>
  bool trace = false;    // print the transcript live
  bool help = false;     // --help given
  std::string error;     // not empty: the command line is wrong (print it and the usage hint)
};

// Parses the arguments after the program name. Never throws; a bad value sets
// `error` and leaves the rest as parsed so far.
CliConfig ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string HelpText();

}  // namespace kolven::sim
