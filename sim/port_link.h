// Publishing an emulated unit in the port map: a symbolic link COM<n> in the
// port directory pointing at the unit's pseudo-terminal.
#pragma once

#include <string>

namespace kolven::sim {

// The port directory used when none is given: $KOLVEN_PORTS_DIR when set and
// not empty, else $XDG_CONFIG_HOME/kolven/ports, else ~/.config/kolven/ports.
std::string DefaultPortsDirectory();

// Path of the link for port `port` in `dir` ("<dir>/COM<port>").
std::string PortLinkPath(const std::string& dir, unsigned port);

// Creates `dir` (and its parents) when missing, then makes COM<port> point at
// `target`, replacing any existing entry atomically (a temporary link renamed
// over it). Returns an empty text on success, else the reason (with strerror).
std::string PublishPortLink(const std::string& dir, unsigned port, const std::string& target);

// Removes COM<port> only if it still points at `target` (another emulator may
// have taken the number meanwhile). Returns true when the link was removed.
bool RemovePortLink(const std::string& dir, unsigned port, const std::string& target);

}  // namespace kolven::sim
