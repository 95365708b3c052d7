// Ports in words, for the programs without a window (KolvenCtl, KolvenWeb):
// the device a COM number reaches and why a port cannot be opened, in the
// words of the window's port tooltip, in English.
#pragma once

#include <string>

#include "port_io.h"

namespace kolven {

// What port `port`'s entry points at (the link's target), or "" when none.
std::string PortDevice(int port);

// Why port `port` could not be opened, from `why`, the system's message
// `error` and the entry's `device` (may be empty).
std::string PortProblemText(int port, ComFailure why, const std::string& error, const std::string& device);

// The same for the last failed open of `port` on `io`.
std::string LastOpenProblem(PortIo& io, int port);

}  // namespace kolven
