// What the programs run on: the machine's serial ports and the steady clock,
// for a test of a real form on pseudo-terminals.
#pragma once

#include "steady_pacer.h"
#include "com_port_io.h"

namespace kolven::test {

struct SystemLine {
  ComPortIo io;
  host::SteadyPacer pacer;
};

}  // namespace kolven::test
