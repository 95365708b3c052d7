// KolvenWeb's command line and its settings file KolvenWeb.INI: the ports of
// the units, the address to listen on, the names the server answers to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kolven::web {

inline constexpr int kSlaveCount = 7;

struct ListenAddress {
  std::string host = "127.0.0.1";  // an IP literal, without brackets
  std::uint16_t port = 8080;
};

struct WebOptions {
  int port = 0;                           // the front panel's COM number; 0: none
  std::array<int, kSlaveCount> slaves{};  // slave monitor k+1's COM number; 0: none
  ListenAddress listen;
  std::vector<std::string> hostNames;  // names besides IP literals and localhost the Host header may give
  int idleMinutes = 30;                // a login unused this long (and no page open) ends
  std::string certificate;             // HTTPS: the certificate chain's PEM file; empty: plain HTTP
  std::string key;                     // and its private key's
  bool setPassword = false;            // --set-password: store a new password, nothing else
  bool help = false;
  bool version = false;
  std::string error;  // not empty: the command line or settings file is wrong

  // What was given on the command line (those win over the settings file).
  bool portGiven = false;
  std::array<bool, kSlaveCount> slaveGiven{};
  bool listenGiven = false;
  bool tlsGiven = false;  // --certificate or --key (the two go together)
};

// Parses the arguments after the program name ("--port 3" or "--port=3",
// "--slave 2=5", "--listen 0.0.0.0:8080", "--listen [::1]:8080"). Never
// throws; the first problem found is in `error`.
WebOptions ParseWebCommandLine(const std::vector<std::string>& args);

// Fills what the command line left out from the settings file's [Web]
// section: Port, Slave1..Slave7, Listen, HostNames (comma-separated),
// IdleMinutes, Certificate and Key (relative to the file's folder). A bad
// value there is an error too, naming the key. A certificate without a key,
// or a key without one, is an error wherever it was given.
void ApplySettingsFile(WebOptions& options, const std::string& iniPath);

// "ADDR:PORT" with ADDR an IPv4 literal or a bracketed IPv6 literal and
// PORT 0..65535 (0: any free port, named in the log at start); false for
// anything else (names included: the server listens on addresses).
bool ParseListenAddress(std::string_view text, ListenAddress& out);

// Whether `host` (an IP literal) is a loopback address: 127.0.0.0/8 or ::1.
bool IsLoopback(std::string_view host);

// The folder of KolvenWeb.INI and the password file: $KOLVEN_SETTINGS_DIR
// when set, else the user's config folder.
std::string SettingsFolder();

std::string UsageLine();
std::string HelpText();

}  // namespace kolven::web
