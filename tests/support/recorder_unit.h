// Emulated recorders for the tests that drive a window or a program against
// a device on a pseudo-terminal.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "recorder.h"

namespace kolven::test {

// Starts an emulated recorder published as COM<port> in the port folder
// `portsDir`, its DMX state steady (off); `tweak` adjusts the options before
// the start. A unit that does not start fails the calling test.
std::unique_ptr<sim::Recorder> StartRecorder(unsigned port, const std::string& portsDir,
                                             const std::function<void(sim::RecorderOptions&)>& tweak = {});

}  // namespace kolven::test
