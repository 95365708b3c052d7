// The tooltip of the port status text: which device a port number reaches
// and, when it cannot be opened, why and what usually helps.
#pragma once

#include <QString>

#include "port_io.h"

namespace kolven::ui {

// The hint for port `port` failing with `why` and the system's message
// `error`; `device` is what the port's entry points at (may be empty).
QString PortProblemHint(int port, ComFailure why, const QString& error, const QString& device);

// The hint for the current state of port `port` of `io`: its device when
// `opened`, else why the last open failed.
QString PortStatusHint(PortIo& io, int port, bool opened);

}  // namespace kolven::ui
