#include "commands.h"

#include <csignal>
#include <functional>

#include "firmware_version.h"
#include "list_output.h"
#include "port_problem.h"
#include "port_report.h"
#include "remote_link.h"
#include "signals.h"
#include "terminal.h"

namespace kolven::ctl {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kVersionWait{1000};

void Print(std::string_view text) { WriteAll(kStdout, text); }
void Complain(const std::string& text) { WriteAll(kStderr, "KolvenCtl: " + text + "\n"); }

std::string NoAnswer(int port) { return "COM" + std::to_string(port) + ": the recorder does not answer"; }

int RunPorts() {
  const std::string report = PortsReport();
  if (report.empty()) Complain("no COM ports found");
  Print(report);
  return kExitDone;
}

// What a connected command does between connect and disconnect: fills
// `output` and returns the exit status.
using ConnectedBody = std::function<int(RemoteLink&, std::string& output)>;

// Open, connect, the body, disconnect; the output is printed once the
// recorder is free again.
int RunConnected(int port, const ConnectedBody& body) {
  RemoteLink link(port);
  std::string output;
  int status = kExitDone;
  try {
    if (!link.Open()) {
      Complain(LastOpenProblem(link.io(), port));
      return kExitPort;
    }
    if (!link.Connect()) {
      link.Disconnect();
      Complain(NoAnswer(port));
      return kExitNoAnswer;
    }
    status = body(link, output);
    link.Disconnect();
  } catch (const Interrupted& signal) {
    link.Abandon();
    return kExitSignalBase + signal.signo;
  }
  if (status == kExitNoAnswer) Complain(NoAnswer(port));
  Print(output);
  return status;
}

int Version(RemoteLink& link, std::string& output) {
  // The recorder reports its version right after the connect.
  link.TickUntil([&] { return link.session().DevVer() > 0; }, kVersionWait);
  if (link.watchdogFired()) return kExitNoAnswer;
  output = FirmwareVersionText(link.session().DevVer()) + "\n";
  return kExitDone;
}

int Keys(RemoteLink& link, std::string& output, const std::vector<int>& keys) {
  for (const int key : keys)
    if (!link.PressKey(key)) return kExitNoAnswer;
  output = LcdRowText(link.session().lcd(), 0) + "\n" + LcdRowText(link.session().lcd(), 1) + "\n";
  return kExitDone;
}

// The live panel until q, Ctrl-C, a signal, the watchdog or the terminal's end.
int WatchLoop(RemoteLink& link, WatchScreen& screen, std::string& message) {
  KeyDecoder decoder;
  auto next = std::chrono::steady_clock::now() + RemoteLink::kTick;
  for (;;) {
    WriteAll(kStdout, screen.Render(link.session()));
    const auto wait = std::chrono::duration_cast<milliseconds>(next - std::chrono::steady_clock::now()).count();
    const KeyboardInput input = AwaitKeyboard(kStdin, milliseconds(std::max<long long>(wait, 0)));
    if (input.signal) {
      const int signo = TakeSignal();
      if (signo == SIGINT) return kExitDone;
      if (EndsCommand(signo)) return kExitSignalBase + signo;
      if (signo != 0) screen.Invalidate();  // the terminal's size changed
    }
    for (const KeyAction& action : decoder.Feed(input.bytes)) {
      if (action.quit) return kExitDone;
      link.session().K_ActionExecute(action.key);
    }
    if (input.closed) return kExitDone;  // the terminal is gone
    if (std::chrono::steady_clock::now() >= next) {
      link.Tick();
      next += RemoteLink::kTick;
      if (next < std::chrono::steady_clock::now()) next = std::chrono::steady_clock::now() + RemoteLink::kTick;
      if (link.watchdogFired()) {
        message = NoAnswer(link.port());
        return kExitNoAnswer;
      }
    }
  }
}

int RunWatch(int port) {
  if (!IsTerminal(kStdin) || !IsTerminal(kStdout)) {
    Complain("watch needs a terminal");
    return kExitUsage;
  }
  RemoteLink link(port);
  if (!link.Open()) {
    Complain(LastOpenProblem(link.io(), port));
    return kExitPort;
  }
  std::string message;
  int status = kExitDone;
  {
    RawTerminal terminal(kStdin, kStdout);
    WatchScreen screen(port);
    link.onRepaint = [&] { WriteAll(kStdout, screen.Render(link.session())); };
    link.onOtherSignal = [&](int) { screen.Invalidate(); };
    try {
      link.onRepaint();
      if (link.Connect()) {
        status = WatchLoop(link, screen, message);
      } else {
        status = kExitNoAnswer;
        message = NoAnswer(port);
      }
      screen.SetMessage("disconnecting...");
      WriteAll(kStdout, screen.Render(link.session()));
      link.Disconnect();
    } catch (const Interrupted& signal) {
      link.Abandon();
      status = kExitSignalBase + signal.signo;
    }
  }  // the terminal is restored here, before any message
  if (!message.empty()) Complain(message);
  return status;
}

}  // namespace

int RunCommand(const CtlOptions& options) {
  // Commands that talk to the recorder take signals as events, so that they
  // can free it first; ports holds nothing a signal's default end would leave behind.
  // Without the pipe (no descriptors left) signals keep their default action.
  if (options.command != Command::Ports) InstallSignalHandlers();
  switch (options.command) {
    case Command::Ports: return RunPorts();
    case Command::Version: return RunConnected(options.port, Version);
    case Command::List:
      return RunConnected(options.port, [&](RemoteLink& link, std::string& output) {
        // The window's list is asked for on a quiet line: its first request
        // must not take the lines that follow the connect as its reply.
        if (!link.Settle()) return kExitNoAnswer;
        link.session().ListPrograms();
        // A reply later than its wait reaches the list through the ticks, as
        // it would reach the window's list a moment later.
        if (!link.Settle()) return kExitNoAnswer;
        output = FormatList(link.listLines(), options.format);
        return kExitDone;
      });
    case Command::Key:
      return RunConnected(options.port,
                          [&](RemoteLink& link, std::string& output) { return Keys(link, output, options.keys); });
    case Command::Watch: return RunWatch(options.port);
    case Command::None: break;
  }
  return kExitUsage;
}

}  // namespace kolven::ctl
