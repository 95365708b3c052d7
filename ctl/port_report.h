// The ports command: every COM entry of the port map in words.
#pragma once

#include <string>

namespace kolven::ctl {

// The ports command: one line per COM entry 1..16 of the port map, by number:
// "COM<n>  <device>  <description>  <state>", where the state is "free", or
// the reason the port cannot be opened. Every port is opened and closed again
// at the idle rate to find out (a network port is connected to its server);
// a port that another program holds is not disturbed.
std::string PortsReport();

}  // namespace kolven::ctl
