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
//
// The unit waits for the host before it answers "E" (waitForHost): a busy
// machine that does not run the host within the real unit's 3 ms must not
// fail a test whose subject is something else. The tests of the connect's
// timing ask for the quick unit of KolvenSim and the demo (QuickUnit).
std::unique_ptr<sim::Recorder> StartRecorder(unsigned port, const std::string& portsDir,
                                             const std::function<void(sim::RecorderOptions&)>& tweak = {});

// The tweak for the quick unit, as real firmware: it answers "E" 1 ms after
// the CR's wire time, whether or not the host's line is there yet.
void QuickUnit(sim::RecorderOptions& options);

}  // namespace kolven::test
