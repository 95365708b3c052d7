// The units the server holds: the front panel and up to seven slave
// monitors, each a session of panel/ (the desktop's own session model) on a
// thread of its own, so that one unit's connect or program list never holds
// up another unit or the server. Each unit sends its whole state to the
// server's thread when it changes, and carries out the pages' requests one
// at a time, answering each.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server.h"
#include "web_options.h"

namespace kolven {
class PortIo;
}

namespace kolven::web {

class UnitRunner;

class Installation final : public UnitDesk {
 public:
  struct Hooks {
    // Runs a task on the server's thread; called from the units' threads.
    std::function<void(std::function<void()>)> post;
    // On the server's thread: a unit's state changed; a program list was read.
    std::function<void(const UnitView&)> stateChanged;
    std::function<void(int unit, const std::vector<ProgramLine>&)> programsRead;
    // A line for the log; from any thread.
    std::function<void(const std::string&)> log;
  };
  // Makes the port layer of one unit (the machine's serial ports in the
  // program; tests may hand in their own).
  using PortFactory = std::function<std::unique_ptr<PortIo>()>;

  // The front panel on `options.port` and the slave monitors on
  // `options.slaves` (a unit without a port is left out).
  Installation(const WebOptions& options, Hooks hooks, PortFactory ports);
  // Stops every unit: a unit in remote mode is disconnected ("Q") and its
  // port freed, as the desktop windows leave it.
  ~Installation() override;
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // Opens the ports and starts the units' threads.
  void Start();

  // UnitDesk, on the server's thread.
  std::vector<UnitView> Views() override;
  void Submit(const ClientRequest& request, std::function<void(const std::string& error)> done) override;
  // The last program list read of `unit`; nothing when none was read.
  std::optional<std::vector<ProgramLine>> Programs(int unit) const;

 private:
  Hooks hooks_;
  std::vector<std::unique_ptr<UnitRunner>> units_;
  std::vector<UnitView> views_;                                    // kept on the server's thread
  std::vector<std::optional<std::vector<ProgramLine>>> programs_;  // per unit number 0..7
};

}  // namespace kolven::web
