/*
 * Turns the command line and then the settings file into one WebOptions. ParseWebCommandLine comes
 * first and flags the ports, address and TLS files it was given; ApplySettingsFile then fills the
 * same object, reading those settings only where the flag is unset. Both keep the first problem in
 * `error` and carry on to a normal return, so the caller has to look there. The small parsers they
 * share return false on bad text.
 */
#include "web_options.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "config_folder.h"
#include "ini_file.h"
#include "port_io.h"

namespace kolven::web {
namespace {

constexpr std::string_view kSection = "Web";
// One week, 10080 minutes.
constexpr int kMaxIdleMinutes = 7 * 24 * 60;

// A whole decimal number in [low, high]; false for anything else.
bool ParseNumber(std::string_view text, int low, int high, int& out) {
  int value = 0;
  // from_chars skips no spaces and stops at the first character that is no digit, so `end` must
  // reach the end of the text: "80x" is refused, as is an empty text. `out` is written only on
  // success, which lets callers keep a default.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

bool ParsePort(std::string_view text, int& out) { return ParseNumber(text, 1, static_cast<int>(kComPortCount), out); }

// "K=N": slave monitor K (1..7) on COM port N.
bool ParseSlave(std::string_view text, int& slave, int& port) {
  // Splits at the first '=', so "2=5" gives slave 2 on port 5, and "2=5=1" fails on the port
  // "5=1". `slave` may already be set when the port fails; use neither unless the result is true.
  const auto eq = text.find('=');
  return eq != std::string_view::npos && ParseNumber(text.substr(0, eq), 1, kSlaveCount, slave) &&
         ParsePort(text.substr(eq + 1), port);
}

std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const auto comma = text.find(',');
    // Without a comma this takes the whole rest. Blank entries are dropped: "a, b,,c" gives a, b
    // and c.
    std::string_view name = text.substr(0, comma);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return names;
}

}  // namespace

bool ParseListenAddress(std::string_view text, ListenAddress& out) {
  // The last colon, since an IPv6 literal has colons of its own: "[::1]:8080" splits into "[::1]"
  // and "8080".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = text.substr(0, colon);
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  int port = 0;
  if (!ParseNumber(text.substr(colon + 1), 0, 65535, port)) return false;  // 0: any free port
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec || address.is_v6() != bracketed) return false;
  if (address.is_v6() && address.to_v6().scope_id() != 0) return false;
  // Stored in the library's own spelling of the address, and only after every check, so a refused
  // text leaves `out` as it was.
  out.host = address.to_string();
  out.port = static_cast<std::uint16_t>(port);
  return true;
}

bool IsLoopback(std::string_view host) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  // Nothing is resolved: a name, even "localhost", does not parse as an address and gives false.
  return !ec && address.is_loopback();
}

std::string SettingsFolder() {
  // A variable that is set but empty counts as not set.
  if (const char* dir = std::getenv("KOLVEN_SETTINGS_DIR"); dir != nullptr && dir[0] != '\0') return dir;
  return UserConfigFolder();
}

WebOptions ParseWebCommandLine(const std::vector<std::string>& args) {
  WebOptions o;
  auto fail = [&](std::string message) {
    if (o.error.empty()) o.error = std::move(message);
  };
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    bool inlineValue = false;
    // Only the first '=' separates, so "--slave=2=5" becomes "--slave" with the value "2=5".
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    const bool takesValue =
        arg == "--port" || arg == "--slave" || arg == "--listen" || arg == "--certificate" || arg == "--key";
    if (takesValue && !inlineValue) {
      if (i + 1 >= args.size()) {
        fail(std::string(arg) + " needs a value");
        break;
      }
      // Steps over the value, so that the loop does not take it for an option.
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      fail(std::string(arg) + " takes no value");
      break;
    }
    if (arg == "--port") {
      if (!ParsePort(value, o.port)) fail("--port takes a COM number 1..16, not \"" + std::string(value) + "\"");
      o.portGiven = true;
    } else if (arg == "--slave") {
      int slave = 0;
      int port = 0;
      if (!ParseSlave(value, slave, port)) {
        fail("--slave takes K=N: slave monitor 1..7 and a COM number 1..16, not \"" + std::string(value) + "\"");
      } else {
        // Monitor K sits at index K-1: "--slave 2=5" sets slaves[1] to 5. Given twice for one
        // monitor, the later port wins.
        o.slaves[static_cast<std::size_t>(slave - 1)] = port;
        o.slaveGiven[static_cast<std::size_t>(slave - 1)] = true;
      }
    } else if (arg == "--listen") {
      if (!ParseListenAddress(value, o.listen))
        fail("--listen takes ADDRESS:PORT (127.0.0.1:8080, [::1]:8080), not \"" + std::string(value) + "\"");
      o.listenGiven = true;
    } else if (arg == "--certificate" || arg == "--key") {
      if (value.empty()) fail(std::string(arg) + " needs a file");
      (arg == "--key" ? o.key : o.certificate) = value;
      // Either option sets the flag, so the file's pair is then ignored as a whole and a
      // certificate from here is never paired with a key from there.
      o.tlsGiven = true;
    } else if (arg == "--set-password") {
      o.setPassword = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only noted; parsing goes on, so a wrong argument after it still sets `error`.
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else {
      fail("unknown argument \"" + std::string(arg) + "\"");
    }
  }
  return o;
}

void ApplySettingsFile(WebOptions& o, const std::string& iniPath) {
  const IniFile ini(iniPath);
  auto fail = [&](const std::string& key, const std::string& value) {
    // An error left by the command line is kept.
    if (o.error.empty()) o.error = iniPath + ": [Web] " + key + "=" + value + " is not valid";
  };
  auto readPort = [&](const std::string& key, int& port) {
    const std::string text = ini.ReadString(kSection, key, "");
    // "0" is accepted as "no port" and leaves the number alone, although ParsePort itself starts
    // at 1.
    if (!text.empty() && text != "0" && !ParsePort(text, port)) fail(key, text);
  };
  if (!o.portGiven) readPort("Port", o.port);
  for (std::size_t k = 0; k < o.slaves.size(); ++k)
    if (!o.slaveGiven[k]) readPort("Slave" + std::to_string(k + 1), o.slaves[k]);
  if (!o.listenGiven) {
    const std::string listen = ini.ReadString(kSection, "Listen", "");
    if (!listen.empty() && !ParseListenAddress(listen, o.listen)) fail("Listen", listen);
  }
  // Host names and idle minutes have no command line option, so they are read without a flag to
  // check.
  o.hostNames = SplitNames(ini.ReadString(kSection, "HostNames", ""));
  const std::string idle = ini.ReadString(kSection, "IdleMinutes", "");
  if (!idle.empty() && !ParseNumber(idle, 1, kMaxIdleMinutes, o.idleMinutes)) fail("IdleMinutes", idle);
  if (!o.tlsGiven) {
    const std::filesystem::path folder = std::filesystem::path(iniPath).parent_path();
    // Joining an absolute path to the folder yields that path unchanged, while "a.pem" lands
    // beside the settings file. An empty name stays empty; joined, it would become the folder and
    // pass for a given file in the check below.
    const auto inFolder = [&](const std::string& file) { return file.empty() ? file : (folder / file).string(); };
    o.certificate = inFolder(ini.ReadString(kSection, "Certificate", ""));
    o.key = inFolder(ini.ReadString(kSection, "Key", ""));
  }
  // True when exactly one of the two is missing. The command line parser does not check this, so
  // its pair is covered here as well.
  if (o.error.empty() && o.certificate.empty() != o.key.empty())
    o.error = "a certificate (--certificate, Certificate=) and its key (--key, Key=) go together";
}

std::string UsageLine() {
  return "usage: KolvenWeb [--port N] [--slave K=N]... [--listen ADDRESS:PORT] [--certificate FILE --key FILE]\n"
         "       | --set-password | --help | --version";
}

std::string HelpText() {
  // The ranges and defaults in this text are typed by hand: change them together with the parsers
  // above and the initial values in WebOptions.
  return UsageLine() + R"(

Serves the recorder's front panel and its slave monitors to web browsers.

  --port N             the front panel's COM port (1..16)
  --slave K=N          slave monitor K (1..7) on COM port N; repeatable
  --listen ADDR:PORT   the address to listen on (default 127.0.0.1:8080);
                       any address but loopback needs a password
  --certificate FILE   serves HTTPS with this PEM certificate (chain) ...
  --key FILE           ... and its PEM private key, readable by its owner
                       alone (else KolvenWeb refuses to start)
  --set-password       asks for a new password (without echo on a terminal,
                       else one line from standard input), stores its
                       Argon2id hash and ends every login; nothing else
  --help               this text
  --version            the program's version

What the command line leaves out comes from the [Web] section of
KolvenWeb.INI in the settings folder ($KOLVEN_SETTINGS_DIR, else
~/.config/kolven): Port, Slave1..Slave7, Listen, HostNames (names besides IP
addresses and localhost that browsers may use to reach the server, comma-
separated), IdleMinutes (default 30), Certificate and Key (paths relative to
the settings folder or absolute).

On loopback without a password, a one-time link that logs a browser in is
printed at start (and again each time it has been used).

Exit status: 0 done, 2 wrong command line or settings (a non-loopback
address without a password, or a certificate or key that cannot be used,
included), 3 the address cannot be listened on,
128+n ended by signal n.
)";
}

}  // namespace kolven::web
