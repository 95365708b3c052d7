/*
 * Fills recorder options with test defaults, applies the caller's hook and starts the unit.
 */
#include "recorder_unit.h"

#include <gtest/gtest.h>

namespace kolven::test {

std::unique_ptr<sim::Recorder> StartRecorder(unsigned port, const std::string& portsDir,
                                             const std::function<void(sim::RecorderOptions&)>& tweak) {
  sim::RecorderOptions options;
  options.port = port;
  options.portsDir = portsDir;
  options.dmx = sim::DmxMode::Off;
  options.waitForHost = true;
  // Runs after the defaults so that it can override them, as QuickUnit does with waitForHost.
  if (tweak) tweak(options);
  auto unit = std::make_unique<sim::Recorder>(std::move(options));
  // Nonfatal: the caller still gets a non-null unit.
  EXPECT_TRUE(unit->Start()) << "COM" << port << ": " << unit->LastError();
  return unit;
}

void QuickUnit(sim::RecorderOptions& options) { options.waitForHost = false; }

}  // namespace kolven::test
