// KolvenWeb: the recorder's front panel and slave monitors in web browsers.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <csignal>
#include <ctime>
#include <iostream>
#include <mutex>

#include "com_port_io.h"
#include "console.h"
#include "exit_status.h"
#include "password_checker.h"
#include "private_file.h"
#include "server.h"
#include "site.h"
#include "units.h"
#include "web_options.h"

#ifndef KOLVEN_VERSION
// Must be a string literal, because main pastes it into the version text at compile time; this
// fallback prints "KolvenWeb 0".
#define KOLVEN_VERSION "0"
#endif

namespace {

using namespace kolven;
using namespace kolven::web;

std::mutex logMutex;
constexpr std::chrono::seconds kStopGrace{1};

// One line on standard error with the local time; from any thread.
void Log(const std::string& line) {
  // The lock does two jobs: it keeps lines from different threads whole, and it guards the static
  // buffer behind std::localtime. The stamp needs 19 characters and a NUL, so 32 are enough.
  const std::lock_guard lock(logMutex);
  const std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::cerr << "KolvenWeb: " << stamp << " " << line << std::endl;
}

int SetPassword(const std::string& file) {
  const auto first = ReadSecretLine("New password: ");
  if (!first || first->empty()) {
    std::cerr << "KolvenWeb: no password given (an empty one is not allowed); nothing changed\n";
    return kExitUsage;
  }
  // A mistyped password would lock its owner out, so a terminal is asked twice; piped input needs
  // just one line.
  if (InputIsTerminal()) {
    const auto again = ReadSecretLine("The same again: ");
    if (!again || !SameSecret(*again, *first)) {
      std::cerr << "KolvenWeb: the two passwords differ; nothing changed\n";
      return kExitUsage;
    }
  }
  const std::string hash = HashPassword(*first);
  std::string error;
  // An empty hash means that HashPassword failed. The || then skips the write, so the file keeps
  // what it had.
  if (hash.empty() || !WritePrivateFile(file, hash + "\n", error)) {
    std::cerr << "KolvenWeb: cannot store the password in " << file << ": " << (hash.empty() ? "out of memory" : error)
              << "\n";
    return 1;
  }
  std::cerr << "KolvenWeb: password stored in " << file
            << " (only its Argon2id hash); a running KolvenWeb ends every login\n";
  return kExitDone;
}

std::string BaseUrl(const ListenAddress& listen, std::uint16_t port, bool tls) {
  // A colon in the host marks an IPv6 address, which a URL needs in brackets: ::1 becomes [::1],
  // so that its colons are not taken for the one before the port.
  const bool v6 = listen.host.find(':') != std::string::npos;
  return (tls ? "https://" : "http://") + (v6 ? "[" + listen.host + "]" : listen.host) + ":" + std::to_string(port);
}

}  // namespace

int main(int argc, char* argv[]) {
  WebOptions options = ParseWebCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::cout << HelpText();
    return kExitDone;
  }
  // Help wins over a faulty command line, the version does not: with an error set, control goes on
  // to the report below.
  if (options.version && options.error.empty()) {
    std::cout << "KolvenWeb " KOLVEN_VERSION "\n";
    return kExitDone;
  }
  const std::string folder = SettingsFolder();
  if (options.error.empty()) ApplySettingsFile(options, folder + "/KolvenWeb.INI");
  if (!options.error.empty()) {
    std::cerr << "KolvenWeb: " << options.error << "\n" << UsageLine() << "\n";
    return kExitUsage;
  }
  // HashPassword and RandomToken need libsodium initialised, so this comes before both the
  // password branch and the site.
  if (!InitSecrets()) {
    std::cerr << "KolvenWeb: the cryptography library cannot start\n";
    return 1;
  }
  const std::string passwordFile = folder + "/KolvenWeb.pass";
  // Returns ahead of the loopback check, so a password can be stored while the settings already
  // name a network address.
  if (options.setPassword) return SetPassword(passwordFile);

  boost::asio::io_context io;
  // The first argument queues a task on io, so what the checker passes through it runs in
  // io.run(), on the thread that uses the unlocked login state.
  PasswordChecker checker([&io](std::function<void()> task) { boost::asio::post(io, std::move(task)); },
                          PasswordMatches);
  // The hooks capture these two pointers by reference, as the site is built before the objects
  // they reach. Both are set before units.Start() and io.run(); a hook called earlier would
  // dereference null.
  WebServer* server = nullptr;
  Installation* installation = nullptr;
  const bool tls = !options.certificate.empty();
  SiteConfig config{KOLVEN_VERSION, options.hostNames, tls, passwordFile, std::chrono::minutes(options.idleMinutes)};
  SiteHooks siteHooks;
  siteHooks.programs = [&](int unit) { return installation->Programs(unit); };
  siteHooks.loginsEnded = [&](const std::vector<LoginId>& ids) { server->EndLogins(ids); };
  siteHooks.log = Log;
  siteHooks.checkPassword = [&checker](std::string stored, std::string password, std::function<void(bool)> done) {
    return checker.Submit(std::move(stored), std::move(password), std::move(done));
  };
  Site site(config, siteHooks);

  const bool loopback = IsLoopback(options.listen.host);
  if (!loopback && !site.HasPassword()) {
    std::cerr << "KolvenWeb: listening on " << options.listen.host
              << " would let the network in without a password; set one first with KolvenWeb --set-password\n";
    return kExitUsage;
  }

  Installation::Hooks unitHooks;
  unitHooks.post = [&io](std::function<void()> task) { boost::asio::post(io, std::move(task)); };
  unitHooks.stateChanged = [&](const UnitView& view) { server->PublishState(view); };
  unitHooks.programsRead = [&](int unit, const std::vector<ProgramLine>& lines) {
    server->PublishPrograms(unit, lines);
  };
  unitHooks.log = Log;
  Installation units(options, unitHooks, [] { return std::make_unique<ComPortIo>(); });
  installation = &units;

  WebServer web(io, site, units);
  server = &web;
  web.log = Log;
  std::string error;
  if (tls && !web.UseTls(options.certificate, options.key, error)) {
    std::cerr << "KolvenWeb: cannot serve HTTPS: " << error << "\n";
    return kExitUsage;
  }
  if (!web.Listen(options.listen.host, options.listen.port, error)) {
    std::cerr << "KolvenWeb: cannot listen on " << BaseUrl(options.listen, options.listen.port, tls) << ": " << error
              << "\n";
    return kExitPort;
  }
  // Takes the port from the open socket, not from the options: with port 0 the system picks one,
  // and the link has to name it.
  const std::string url = BaseUrl(options.listen, web.Port(), tls);
  Log("serving " + url + "/");
  if (loopback && !site.HasPassword()) {
    // The link is the key to the panel: it goes to standard output only,
    // for the user who started the program, never into the log.
    const auto printLink = [&] {
      std::cout << "Open " << url << "/login?token=" << site.IssueStartToken() << " (works once)" << std::endl;
    };
    // The site keeps a copy that may run after this block has ended. That works because url and
    // site, captured by reference, belong to main's own scope. Each call issues and prints a new
    // token.
    site.startTokenUsed = printLink;
    printLink();
  }
  units.Start();

  int endedBy = 0;
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  boost::asio::steady_timer grace(io);
  signals.async_wait([&](const boost::system::error_code& ec, int signo) {
    // An error here means that the wait was cancelled, not that a signal came.
    if (ec) return;
    endedBy = signo;
    Log("ending on signal " + std::to_string(signo));
    // The pages hear that the server goes away; one that does not answer
    // its close within the grace is left to the end of the process.
    web.Stop([&io] { io.stop(); });
    grace.expires_after(kStopGrace);
    grace.async_wait([&io](const boost::system::error_code& waited) {
      // stop() makes run() return without waiting for handlers that are still pending, such as
      // page reads.
      if (!waited) io.stop();
    });
  });
  // A handler that throws (a fault of ours, memory running out) ends one
  // connection, not the server.
  for (;;) {
    try {
      // An exception leaves run() without stopping io, so the next turn may call it again with no
      // restart(). A normal return ends the loop.
      io.run();
      break;
    } catch (const std::exception& e) {
      Log(std::string("a connection failed: ") + e.what());
    }
  }
  // SIGINT, which is signal 2, ends the program with kExitSignalBase + 2.
  return endedBy != 0 ? kExitSignalBase + endedBy : kExitDone;
}
