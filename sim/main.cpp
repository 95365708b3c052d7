// KolvenSim: emulated recorders on pseudo-terminals, published in the port map.
#include <pthread.h>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "sim_cli.h"

namespace {

// The units' observers print from their own threads while main prints too; the lock keeps each
// line whole.
std::mutex outputMutex;

void PrintLine(const std::string& line) {
  std::lock_guard lock(outputMutex);
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolven::sim;
  const CliConfig cfg = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cfg.help) {
    std::cout << HelpText();
    return 0;
  }
  if (!cfg.error.empty()) {
    std::cerr << "KolvenSim: " << cfg.error << "\nTry KolvenSim --help.\n";
    return 2;
  }

  // Block the stop signals in every thread; main waits for them below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Has to come before the first Start(): a new thread inherits its creator's signal mask, and a
  // stop signal reaching an unblocked thread would end the process with the links still in place.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  std::vector<std::unique_ptr<Recorder>> units;
  for (unsigned k = 0; k < cfg.units; ++k) {
    RecorderOptions options = cfg.unit;
    // Consecutive ports from the configured one: port 3 with three units gives COM3, COM4 and
    // COM5.
    options.port = cfg.unit.port + k;
    options.name = "COM" + std::to_string(options.port);
    const std::string name = options.name;
    const bool trace = cfg.trace;
    // Captures copies, because the unit's thread calls this long after the loop's locals are gone.
    options.observer = [name, trace](const TranscriptEntry& e) {
      if (trace || e.kind == TranscriptEntry::Kind::Event) PrintLine(name + " " + e.Format());
    };
    auto unit = std::make_unique<Recorder>(std::move(options));
    if (!unit->Start()) {
      std::cerr << "KolvenSim: " << name << ": " << unit->LastError() << "\n";
      return 1;  // the units already started stop and remove their links
    }
    PrintLine(name + " (" + (k == 0 ? "master" : "slave " + std::to_string(k)) + "): " + unit->LinkPath() + " -> " +
              unit->PtyPath());
    units.push_back(std::move(unit));
  }
  PrintLine("Running; Ctrl+C stops.");

  int signal = 0;
  // A stop signal that came during start-up is still pending and is taken here at once.
  sigwait(&stopSignals, &signal);
  PrintLine("Stopping.");
  for (auto& unit : units) unit->Stop();
  return 0;
}
