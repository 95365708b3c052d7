/*
 * Turns the emulator's arguments into a CliConfig and supplies the --help text. ParseCommandLine
 * makes one pass from left to right; an option that takes a value pulls in the argument after it
 * through a shared helper, and numbers then go through a range check. The first problem is written
 * to cfg.error, which also ends the pass, so the caller gets one message and later arguments stay
 * unread. Port and unit count are checked against each other only once the pass is over.
 */
#include "sim_cli.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <type_traits>

namespace kolven::sim {
namespace {

// Whole decimal number in [min, max], or false.
bool ReadInt(const std::string& text, long min, long max, long& value) {
  // strtol turns an empty text into 0 with `end` at the terminator, which the test below would
  // accept as a real 0.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
  // make a good number fail.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The test on `end` refuses trailing characters: "12x" fails although strtol reads 12 from it.
  // Leading blanks and a sign are consumed by strtol itself, so "+5" reads as 5.
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  // Written only on success; after a failure the caller's variable still holds what it had.
  value = v;
  return true;
}

}  // namespace

CliConfig ParseCommandLine(const std::vector<std::string>& args) {
  CliConfig cfg;
  // `o` and `m` refer into cfg, so whatever the options store through them is part of the returned
  // object.
  RecorderOptions& o = cfg.unit;
  Misbehaviour& m = o.misbehaviour;
  // value() advances `i` too, so an option's value is not looked at again as an option.
  for (std::size_t i = 0; i < args.size() && cfg.error.empty(); ++i) {
    const std::string& arg = args[i];
    // Takes the next argument as it stands, even one that looks like an option: "--port --trace"
    // ends as a bad value for --port, while "--ports-dir --trace" names a directory "--trace".
    const auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        cfg.error = arg + " needs a value";
        return false;
      }
      // `arg` stays bound to the option while `i` moves on, so a later message still names the
      // option and not its value.
      out = args[++i];
      return true;
    };
    // Reads the option's numeric value into `target` when it lies in [min, max].
    const auto number = [&](auto& target, long min, long max) {
      std::string text;
      long v = 0;
      if (!value(text)) return;
      // The range is tested on the long, before the cast below, so the limits given at each call
      // must fit the target's type. On failure the target keeps its earlier value.
      if (!ReadInt(text, min, max, v)) {
        cfg.error = "bad value for " + arg + ": " + text;
        return;
      }
      target = static_cast<std::remove_reference_t<decltype(target)>>(v);
    };
    // --help does not end the pass, so `help` and `error` can both be set, as by "--help --bogus".
    if (arg == "--help" || arg == "-h") cfg.help = true;
    else if (arg == "--port") number(o.port, 1, 16);
    else if (arg == "--units") number(cfg.units, 1, 16);
    else if (arg == "--ports-dir") value(o.portsDir);
    else if (arg == "--trace") cfg.trace = true;
    else if (arg == "--firmware") number(o.firmware, 0, 99);
    else if (arg == "--mode") number(o.mode, 0, 255);
    else if (arg == "--no-rate-check") o.checkRate = false;
    else if (arg == "--answer-after") number(o.answerAfterMs, 0, 10000);
    else if (arg == "--remote-timeout") number(o.remoteTimeoutMs, 0, INT_MAX);
    else if (arg == "--seed") number(o.seed, 0, 0xFFFFFFFFL);
    else if (arg == "--dmx") {
      std::string text;
      // Leaves the argument loop, not just this branch; value() has already set the error, and the
      // check after the loop is skipped because of it.
      if (!value(text)) break;
      // Filled only by the "toggle:MS" form; plain "toggle" leaves dmxPeriodMs as it was.
      // "toggle:500" has its number read after the seven characters of "toggle:" and gives 500,
      // while "toggle:0" is below the minimum and ends in the error.
      long period = 0;
      if (text == "on") o.dmx = DmxMode::On;
      else if (text == "off") o.dmx = DmxMode::Off;
      else if (text == "toggle") o.dmx = DmxMode::Toggle;
      else if (text.rfind("toggle:", 0) == 0 && ReadInt(text.substr(7), 1, 3600000, period)) {
        o.dmx = DmxMode::Toggle;
        // The upper limit of 3600000 fits an int, so the cast loses nothing.
        o.dmxPeriodMs = static_cast<int>(period);
      } else cfg.error = "bad value for --dmx: " + text;
    } else if (arg == "--silent") m.silent = true;
    else if (arg == "--delay") number(m.answerDelayMs, 0, 600000);
    else if (arg == "--garbage") {
      // Read here and not through number(), because the word "full" is accepted beside a plain
      // rate.
      std::string text;
      if (!value(text)) break;
      long rate = 0;
      if (text == "full") m.garbageBytesPerSecond = kFullLineRate;
      else if (ReadInt(text, 0, 1000000, rate)) m.garbageBytesPerSecond = static_cast<int>(rate);
      else cfg.error = "bad value for --garbage: " + text;
    } else if (arg == "--lf") m.lineFeedAfterCr = true;
    else if (arg == "--display-before-status") m.displayBeforeStatus = true;
    else if (arg == "--question-before-reply") m.questionBeforeReply = true;
    else if (arg == "--zero-bytes") m.zeroBytesInLines = true;
    else if (arg == "--mute-after-remote") m.muteAfterRemote = true;
    else if (arg == "--overlong") number(m.overlongLineBytes, 0, 100000);
    else if (arg == "--hangup-after") number(m.hangUpAfterMs, 0, INT_MAX);
    else if (arg == "--reconnect-after") number(m.reconnectAfterMs, 0, INT_MAX);
    else cfg.error = "unknown option: " + arg;
  }
  // Tested after the loop because the two options may come in either order. Port 14 with 3 units
  // ends at 16 and passes; port 15 with 3 units would end at 17 and is refused.
  if (cfg.error.empty() && o.port + cfg.units - 1 > 16)
    cfg.error =
        "--port " + std::to_string(o.port) + " with --units " + std::to_string(cfg.units) + " goes beyond COM16";
  return cfg;
}

// The defaults and ranges in this text are typed by hand, not taken from the code, so a change to
// an option or its limits must be repeated here. The HELP delimiter lets the text hold quotes and
// parentheses freely.
std::string HelpText() {
  return R"HELP(Usage: KolvenSim [options]

Emulates VARNELOT recorders for KolvenUtl and KolvenSlv: each unit is a
pseudo-terminal published in the port map as COM<n>, speaking the device side
of the line protocol. Runs until Ctrl+C (SIGINT) or SIGTERM, then removes its
links.

Port map: port n is the symbolic link COM<n> in the port directory:
  $KOLVEN_PORTS_DIR when set, else $XDG_CONFIG_HOME/kolven/ports
  (default ~/.config/kolven/ports). The emulator creates COM<n> -> /dev/pts/N.
Start KolvenUtl with the same KOLVEN_PORTS_DIR (or none) and pick port n.

Units:
  --port N            COM number of the first unit, 1..16 (default 1)
  --units K           emulate K units on COM<N>..COM<N+K-1>: a master and
                      K-1 slaves (default 1)
  --ports-dir DIR     port directory (overrides the rule above)
  --trace             print every line that crosses the line:
                      "> E (9600 bit/s)" from the host, "< :800100" to it,
                      "x ..." bytes ignored (wrong bit rate), "~ ..." lines
                      that reached the host garbled (sent while it was at
                      the other rate), "- ..." lines lost (host port
                      closed), "# ..." events
  --help              this text

Behaviour:
  --firmware NN       firmware version in tenths, sent as "RNN" (default 14)
  --mode BYTE         mode byte of status replies, decimal (default 0;
                      bit 0 set = 20 time counts per second, else 40)
  --dmx on|off|toggle[:MS]
                      DMX reception (status bit 0); toggle flips it every MS
                      milliseconds (default toggle:3000)
  --no-rate-check     accept bytes at any bit rate (the unit normally ignores
                      bytes not at 9600 bit/s when idle, 57600 in remote mode)
  --answer-after MS   answer "E" at 57600 bit/s MS ms after its CR has
                      reached the unit (its wire time at 9600 bit/s), without
                      waiting for the host, as real firmware does (default 1;
                      0 allowed). Whatever the unit sends while the host's
                      side is at the other rate reaches it as garbage, as a
                      UART at the host's rate makes it out
  --remote-timeout MS leave remote mode after MS ms without a command
                      (default 0: never)

Misbehaviours (for trying the host's error handling):
  --silent            answer nothing
  --delay MS          wait MS ms before each answer
  --garbage RATE|full random bytes at RATE bytes/s, or "full" line rate
  --lf                send a line feed after each carriage return
  --display-before-status
                      send a display line before each status reply
  --question-before-reply
                      put "?" in front of each answer
  --zero-bytes        put a zero byte inside each line
  --mute-after-remote answer "E", then send nothing while in remote mode
  --overlong N        send N characters without a carriage return before
                      each answer
  --hangup-after MS   hang up (close the pty, remove the link) MS ms after
                      publishing
  --reconnect-after MS
                      come back on a new pty under the same COM number MS ms
                      after hanging up (the cycle then repeats)
  --seed N            seed of the garbage generator (default 1)

Protocol played (host commands end with CR):
  E   enter remote mode (sent at 9600); answered at 57600 (see
      --answer-after) with ":" + status
      word (4 hex digits, bit 15 = remote) + mode byte (2 hex digits), then
      the firmware version "R14" and the whole display
  ?   status              Q   leave remote mode (status with bit 15 clear)
  K1..K7 keys in remote mode: 1 play, 2 stop, 3 rec, 4 MENU, 5 left,
      6 right, 7 ENTER; the unit answers with display lines "Aaa<text>",
      "S<text>", "Paa", "C0C", "Laa"
  L1..L64 program entry "Rnn:cc:sssssss:eeeeeee" or "Rnn:NO DATA"
  LS1..LS4 sequence entry "RSn:cc:hh:mm:ss" or "RSn:NO DATA"
  The menu: MENU cycles PLAY / REC / PROGRAM / SETUP; left/right choose the
  program (or the count rate in SETUP); play starts a stored program in PLAY,
  rec records in REC, stop ends either; ENTER in PROGRAM edits the play count.

Talking to it from a terminal (idle rate 9600; remote mode needs 57600):
  picocom -b 9600 --imap crcrlf ~/.config/kolven/ports/COM1
  type E and Enter, leave picocom (Ctrl+A Ctrl+X), then
  picocom -b 57600 --imap crcrlf ~/.config/kolven/ports/COM1
  and type ?, K4, L7, Q ... each followed by Enter (the answer to E went
  out while picocom was still at 9600 and showed as garbage).
  (Or use --no-rate-check and stay at one rate.)
)HELP";
}

}  // namespace kolven::sim
