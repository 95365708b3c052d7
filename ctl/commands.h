// The commands of KolvenCtl, each returning the program's exit status.
#pragma once

#include "command_line.h"

namespace kolven::ctl {

// Runs the command of `options` (already checked: no error, no --help).
int RunCommand(const CtlOptions& options);

}  // namespace kolven::ctl
