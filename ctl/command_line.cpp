/*
 * Turns the arguments after the program name into a CtlOptions and supplies the usage, help and
 * version texts. ParseCommandLine works in two passes: the first handles the options and gathers
 * all other words as operands, the second reads the command and its keys from these and checks
 * them against the options. The first problem ends the parsing, so the remaining fields may be
 * half filled when `error` is set.
 */
#include "command_line.h"

#include <array>
#include <cctype>

#include "serial.h"

namespace kolven::ctl {
namespace {

struct KeyName {
  const char* name;
  int number;
};
// The recorder's key numbers, as the front panel's key commands send them.
constexpr std::array<KeyName, 7> kKeyNames{
    {{"play", 1}, {"stop", 2}, {"rec", 3}, {"menu", 4}, {"left", 5}, {"right", 6}, {"enter", 7}}};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] within b. The casts below matter because tolower is undefined for
  // negative char values, which bytes above 127 can be.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A port number 1..kComPortCount written as plain decimal digits without
// leading zeros; 0 otherwise.
int ParsePort(std::string_view text) {
  // The length limit (two characters for 16, three for 255) keeps the value below 1000, so the sum
  // cannot overflow. "17" passes here where 16 is the highest port and is turned down by the range
  // check at the end.
  if (text.empty() || text.size() > std::to_string(kComPortCount).size()) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= static_cast<int>(kComPortCount) ? value : 0;
}

// Commands must match in full and in lower case, unlike key names. `command` is left as it was
// when the word is unknown.
bool ParseCommand(std::string_view word, Command& command) {
  if (word == "ports") command = Command::Ports;
  else if (word == "version") command = Command::Version;
  else if (word == "list") command = Command::List;
  else if (word == "key") command = Command::Key;
  else if (word == "watch") command = Command::Watch;
  else return false;
  return true;
}

// Splits "--name=value" into name and value; `hasValue` tells whether "=" was there.
std::string_view OptionName(std::string_view arg, std::string_view& value, bool& hasValue) {
  // Only the first "=" splits. "--port=" has a value, an empty one, so it is reported as a bad
  // port instead of taking the next argument.
  const auto eq = arg.find('=');
  hasValue = eq != std::string_view::npos;
  value = hasValue ? arg.substr(eq + 1) : std::string_view();
  return arg.substr(0, eq);
}

// Makes user input fit for a one-line message: control characters become '?', so they cannot act
// on the terminal, and a text of 50 characters shows its first 40 and "...".
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text.substr(0, 40)) out.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
  if (text.size() > 40) out += "...";
  return out + "'";
}

}  // namespace

int KeyNumber(std::string_view name) {
  for (const KeyName& k : kKeyNames)
    if (EqualsIgnoringCase(name, k.name)) return k.number;
  return 0;
}

CtlOptions ParseCommandLine(const std::vector<std::string>& args) {
  CtlOptions o;
  // Text is also the default format, so o.format alone could not tell whether --format was given.
  bool formatGiven = false;
  // These are views into `args`, which outlives them; the messages in `error` are copies.
  std::vector<std::string_view> operands;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string_view arg = args[i];
    // An empty argument or a lone "-" also lands here and later fails as an unknown command or
    // key.
    if (arg.size() < 2 || arg[0] != '-') {  // key names and commands never start with '-'
      operands.push_back(arg);
      continue;
    }
    std::string_view value;
    bool hasValue = false;
    const std::string_view name = OptionName(arg, value, hasValue);
    if (name == "--help" || name == "-h") {
      o.help = true;
      continue;
    }
    if (name == "--version") {
      o.version = true;
      continue;
    }
    if (name != "--port" && name != "--format") {
      o.error = "unknown option " + Quoted(arg);
      break;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        o.error = std::string(name) + " needs a value";
        break;
      }
      // Takes the next argument whatever it looks like: "--port --help" reports '--help' as a bad
      // port. The increment keeps the loop from reading it again.
      value = args[++i];
    }
    if (name == "--port") {
      // A repeated option overrides the earlier one, so "--port 3 --port 5" gives 5.
      o.port = ParsePort(value);
      if (o.port == 0)
        o.error = "the port must be a number from 1 to " + std::to_string(kComPortCount) + ", not " + Quoted(value);
    } else {
      formatGiven = true;
      if (value == "text") o.format = ListFormat::Text;
      else if (value == "csv") o.format = ListFormat::Csv;
      else if (value == "json") o.format = ListFormat::Json;
      else o.error = "unknown format " + Quoted(value) + " (text, csv or json)";
    }
  }
  // Help and version requests need no command or port. `error` may be set along with them, as in
  // "--help --bogus".
  if (o.help || o.version || !o.error.empty()) return o;

  if (operands.empty()) {
    o.error = "no command given";
    return o;
  }
  if (!ParseCommand(operands.front(), o.command)) {
    o.error = "unknown command " + Quoted(operands.front());
    return o;
  }
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (o.command != Command::Key) {
      o.error = "unexpected argument " + Quoted(operands[i]);
      return o;
    }
    const int key = KeyNumber(operands[i]);
    if (key == 0) {
      // The names are written out by hand here and in HelpText; a change to kKeyNames has to be
      // carried to both.
      o.error = "unknown key " + Quoted(operands[i]) + " (menu, left, right, enter, rec, stop, play)";
      return o;
    }
    o.keys.push_back(key);
  }
  // The order picks the message when several things are wrong: a bare "key" is told about the
  // missing key name, not the missing port. "ports --format csv" gets through to the last check
  // and fails there.
  if (o.command == Command::Key && o.keys.empty()) o.error = "key needs at least one key name";
  else if (o.command == Command::Ports && o.port != 0) o.error = "ports takes no --port";
  else if (o.command != Command::Ports && o.port == 0) o.error = "--port N is needed";
  else if (formatGiven && o.command != Command::List) o.error = "--format applies to list only";
  return o;
}

namespace {

// The --port line of the help: where the port numbers come from.
std::string PortOptionHelp() {
  const std::string range = "  --port N        COM port 1.." + std::to_string(kComPortCount);
#ifdef _WIN32
  return range +
         " (see \"KolvenCtl ports\" and the Device Manager; network\n"
         "                  ports in %APPDATA%\\kolven\\ports\\ports.ini)";
#else
  return range +
         " (see \"KolvenCtl ports\" and the port map in\n"
         "                  $KOLVEN_PORTS_DIR or ~/.config/kolven/ports)";
#endif
}

}  // namespace

// Has no newline at its end, unlike HelpText and VersionLine.
std::string UsageLine() {
  return "usage: KolvenCtl ports | KolvenCtl --port N (version | list [--format text|csv|json] | key KEY... | watch)"
         " -- see KolvenCtl --help";
}

std::string HelpText() {
  // The text is split in two around PortOptionHelp, whose port range and folder depend on the
  // platform.
  return R"(KolvenCtl: the VARNELOT recorder from a terminal and from scripts.

Usage:
  KolvenCtl ports
      Lists the COM ports: number, the device behind it, and whether it can be
      opened (the reason when not).
  KolvenCtl --port N version
      Connects, prints the firmware version the recorder reports ("1.40"; "_._"
      when none came within a second) and disconnects.
  KolvenCtl --port N list [--format text|csv|json]
      Connects, asks for programs 1..64 and sequences 1..4 and prints them:
        text  the lines of the program list window (the default)
        csv   a header, then one record per entry:
              kind,number,recorded,plays,length,text
        json  an array of one object per entry with the same fields
      kind is "program" or "sequence"; plays is the play count, 0 for an endless
      loop (shown as LP); length is the running time as shown; plays and length
      are empty (null) for an entry without data. An entry that got no answer
      is missing, as in the window.
  KolvenCtl --port N key KEY...
      Connects, presses each key in turn, prints the display's two rows after
      the last one and disconnects. Keys: menu left right enter rec stop play.
  KolvenCtl --port N watch
      A live front panel in the terminal: the display with its cursor, the DMX
      indicator and the keys m (MENU), Left, Right, Enter, r (REC), s (stop),
      p (play); q or Ctrl-C ends it. It fits an 80x24 terminal and redraws
      only what changed, so it works well over SSH.

Options:
)" + PortOptionHelp() +
         R"(
  --format F      output of list: text, csv or json
  -h, --help      this text
  --version       the program's version

The manual page KolvenCtl(1) has examples; the user guide in
/usr/share/doc/kolven describes the port map.

Connecting and disconnecting work as in the front panel window: the recorder
is brought into remote mode and sent "Q" when done. Ctrl-C (SIGINT), SIGTERM
and SIGHUP at any point still send "Q" when the recorder may be in remote
mode, free the port and restore the terminal.

Exit status:
  0    done (also when watch is ended with q or Ctrl-C)
  2    wrong command line
  3    the port cannot be opened (the reason on standard error)
  4    the recorder did not answer (connect failed or it fell silent)
  128+n  ended early by signal n (130 for Ctrl-C)
)";
}

// The literals are joined at compile time, so KOLVEN_VERSION must be defined as a quoted string.
std::string VersionLine() { return "KolvenCtl " KOLVEN_VERSION "\n"; }

}  // namespace kolven::ctl
