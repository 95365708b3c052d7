// KolvenCtl's parts without a recorder: the command line, the keyboard, the
// list records and the screen's redrawing.
#include <gtest/gtest.h>

#include "command_line.h"
#include "list_output.h"
#include "support/fakes.h"
#include "terminal.h"
#include "vt_screen.h"

namespace kolven::ctl {
namespace {

// Options may stand before or after the command, and a value may follow its option as the next
// word or after an equals sign; both forms must give the same fields.
TEST(CtlCommandLine, AcceptsEveryCommandWithOptionsOnEitherSide) {
  CtlOptions o = ParseCommandLine({"--port", "16", "list", "--format", "csv"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.command, Command::List);
  EXPECT_EQ(o.port, 16);
  EXPECT_EQ(o.format, ListFormat::Csv);

  o = ParseCommandLine({"list", "--format=json", "--port=1"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.port, 1);
  EXPECT_EQ(o.format, ListFormat::Json);

  // Key names match in any letter case, and the numbers come out in the order typed: MENU is 4,
  // right 6, Enter 7, play 1, stop 2, rec 3, left 5.
  o = ParseCommandLine({"--port", "3", "key", "MENU", "right", "Enter", "play", "stop", "rec", "left"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.keys, (std::vector<int>{4, 6, 7, 1, 2, 3, 5}));

  // The port listing takes no port; the rejection test below holds that giving it one is an error.
  EXPECT_EQ(ParseCommandLine({"ports"}).command, Command::Ports);
  EXPECT_EQ(ParseCommandLine({"--port", "2", "watch"}).command, Command::Watch);
  EXPECT_EQ(ParseCommandLine({"--port", "2", "version"}).command, Command::Version);
  EXPECT_EQ(ParseCommandLine({"--port", "02", "version"}).port, 2) << "a leading zero, as scripts write it";
  EXPECT_TRUE(ParseCommandLine({"--port", "1", "list", "--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--version"}).version);
  // The adjacent literals are joined at compile time, so KOLVEN_TEST_VERSION must expand to a
  // string literal.
  EXPECT_EQ(VersionLine(), "KolvenCtl " KOLVEN_TEST_VERSION "\n");
}

TEST(CtlCommandLine, RejectsWhatItCannotDo) {
  // The rows sit close to the limits of what is accepted. Port numbers run from 1 to
  // kComPortCount, so 0 and one past the count both fail, and "0001" fails although "02" passes in
  // the test above. One unknown name after "key" spoils the whole line even when "menu" before it
  // is good, and --format is refused for "version".
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--port", "1"},
      {"--port", "0", "list"},
      {"--port", std::to_string(kComPortCount + 1), "list"},
      {"--port", "-1", "list"},
      {"--port", "x", "list"},
      {"--port", "1x", "list"},
      {"--port", "0001", "list"},
      {"--port", "", "list"},
      {"--port"},
      {"list"},
      {"--port", "1", "dance"},
      {"--port", "1", "key"},
      {"--port", "1", "key", "menu", "jump"},
      {"--port", "1", "list", "--format", "xml"},
      {"--port", "1", "version", "--format", "csv"},
      {"--port", "1", "list", "extra"},
      {"--port", "1", "ports"},
      {"--port", "1", "list", "--verbose"},
      {"-x"},
  };
  for (const auto& args : bad) {
    // Brackets around each argument keep an empty one visible in a failure message, as "[]".
    std::string line;
    for (const auto& a : args) line += "[" + a + "] ";
    const CtlOptions o = ParseCommandLine(args);
    EXPECT_FALSE(o.error.empty()) << line;
    // A rejected line must report its error alone, without also asking for the help text.
    EXPECT_FALSE(o.help) << line;
  }
}

TEST(CtlKeyboard, TurnsKeysAndSplitSequencesIntoActions) {
  // One decoder serves the whole test, so each Feed starts from the state the previous one left;
  // reordering the calls changes what they mean.
  KeyDecoder decoder;
  // Flattens each action to one number, with -1 for quit, which cannot be mistaken for the key
  // numbers 1 to 7.
  auto keys = [](const std::vector<KeyAction>& actions) {
    std::vector<int> out;
    for (const auto& a : actions) out.push_back(a.quit ? -1 : a.key);
    return out;
  };
  EXPECT_EQ(keys(decoder.Feed("mrsp\r")), (std::vector<int>{4, 3, 2, 1, 7}));
  // Arrows are understood in both forms terminals send: ESC [ D gives left (5) and ESC O C gives
  // right (6).
  EXPECT_EQ(keys(decoder.Feed("\x1b[D\x1bOC")), (std::vector<int>{5, 6}));
  // A sequence cut between reads, and one that is not an arrow (F5), ignored.
  EXPECT_EQ(keys(decoder.Feed("\x1b")), std::vector<int>{});
  EXPECT_EQ(keys(decoder.Feed("[")), std::vector<int>{});
  // The leading C completes the ESC and [ of the two reads before, giving 6. The F5 sequence is
  // swallowed whole, x is bound to nothing, and m gives 4.
  EXPECT_EQ(keys(decoder.Feed("C\x1b[15~xm")), (std::vector<int>{6, 4}));
  EXPECT_EQ(keys(decoder.Feed("q")), std::vector<int>{-1});
  // Byte 3 is what Ctrl+C sends when the terminal does not turn it into a signal; it quits just as
  // q does.
  EXPECT_EQ(keys(decoder.Feed("\x03")), std::vector<int>{-1});
  // A lone escape followed by a letter is no sequence; the letter is not lost
  // as a key either way, but nothing grows without bound.
  EXPECT_EQ(keys(decoder.Feed(std::string(1000, '\x1b'))), std::vector<int>{});
  EXPECT_EQ(keys(decoder.Feed("\x1b[" + std::string(100, '1'))), std::vector<int>{});
  // After the overlong sequence the D must not count as a left arrow, and the m behind it is read
  // as a key again, so the decoder has recovered.
  EXPECT_EQ(keys(decoder.Feed("Dm")), (std::vector<int>{4}));
}

TEST(CtlListOutput, RecordsCarryTheWindowsLineAndItsFields) {
  // The samples cover a play count, the LP mark, unrecorded entries, an empty line, both kinds of
  // entry, and a text with a quote, a comma, a backslash, a control byte and a byte above 0x7F.
  const std::vector<ListLine> lines = {
      {"07:  5: 00:01:00 ", false},
      {"08: LP: 00:06:30 ", false},
      {"04: __", true},
      {"", false},
      {"S1:  3: 00-10-00", false},
      {"S3: __", true},
      {"S4: 12: a\"b,c\\d\x01\xAB", false},
  };
  // Text output keeps every line, the empty one and trailing spaces included, but still converts
  // to UTF-8: byte 0x01 becomes U+FFFD (EF BF BD) and 0xAB becomes U+00AB (C2 AB).
  EXPECT_EQ(FormatList(lines, ListFormat::Text),
            "07:  5: 00:01:00 \n08: LP: 00:06:30 \n04: __\n\nS1:  3: 00-10-00\nS3: __\n"
            "S4: 12: a\"b,c\\d\xEF\xBF\xBD\xC2\xAB\n");
  // The empty line yields no record here or in JSON. LP is written as 0 plays, while an unrecorded
  // entry leaves plays and length empty, so the two stay distinct. Quotes inside a field are
  // doubled and backslashes stay as they are.
  EXPECT_EQ(FormatList(lines, ListFormat::Csv),
            "kind,number,recorded,plays,length,text\n"
            "program,7,yes,5,\"00:01:00\",\"07:  5: 00:01:00 \"\n"
            "program,8,yes,0,\"00:06:30\",\"08: LP: 00:06:30 \"\n"
            "program,4,no,,,\"04: __\"\n"
            "sequence,1,yes,3,\"00-10-00\",\"S1:  3: 00-10-00\"\n"
            "sequence,3,no,,,\"S3: __\"\n"
            "sequence,4,yes,12,\"a\"\"b,c\\d\xEF\xBF\xBD\xC2\xAB\",\"S4: 12: a\"\"b,c\\d\xEF\xBF\xBD\xC2\xAB\"\n");
  // Here an unrecorded entry has null for plays and length, and both quotes and backslashes are
  // escaped.
  EXPECT_EQ(
      FormatList(lines, ListFormat::Json),
      "[\n"
      "  {\"kind\": \"program\", \"number\": 7, \"recorded\": true, \"plays\": 5, \"length\": \"00:01:00\", "
      "\"text\": \"07:  5: 00:01:00 \"},\n"
      "  {\"kind\": \"program\", \"number\": 8, \"recorded\": true, \"plays\": 0, \"length\": \"00:06:30\", "
      "\"text\": \"08: LP: 00:06:30 \"},\n"
      "  {\"kind\": \"program\", \"number\": 4, \"recorded\": false, \"plays\": null, \"length\": null, "
      "\"text\": \"04: __\"},\n"
      "  {\"kind\": \"sequence\", \"number\": 1, \"recorded\": true, \"plays\": 3, \"length\": \"00-10-00\", "
      "\"text\": \"S1:  3: 00-10-00\"},\n"
      "  {\"kind\": \"sequence\", \"number\": 3, \"recorded\": false, \"plays\": null, \"length\": null, "
      "\"text\": \"S3: __\"},\n"
      "  {\"kind\": \"sequence\", \"number\": 4, \"recorded\": true, \"plays\": 12, "
      "\"length\": \"a\\\"b,c\\\\d\xEF\xBF\xBD\xC2\xAB\", \"text\": \"S4: 12: a\\\"b,c\\\\d\xEF\xBF\xBD\xC2\xAB\"}\n"
      "]\n");
  // An empty list must still be a valid document: an empty array in JSON, the header alone in CSV.
  EXPECT_EQ(FormatList({}, ListFormat::Json), "[]\n");
  EXPECT_EQ(FormatList({}, ListFormat::Csv), "kind,number,recorded,plays,length,text\n");
}

// A session on a port with no device behind it: the screen only reads it.
TEST(CtlWatchScreen, DrawsTheDisplayAndCursorAndRedrawsOnlyOnChange) {
  kolven::test::FakePort port;
  kolven::test::FakeHost host(port);
  Session session(kMasterVariant, host, port);
  session.OpenStoredPort(2);
  session.ProcessLine(":800100");
  session.DisConActionUpdate();
  // The two hex digits after A give the cell where the text starts: 00 begins the upper row and 40
  // the lower one.
  session.ProcessLine("A00PLAY      PRG 01");
  session.ProcessLine("A40STOP    00:00:00");
  // 4E is cell 14 of the lower row, so the two bytes replace the last "00" of the time; 7E and 7F
  // are drawn as « and ».
  session.ProcessLine("A4E\x7E\x7F");
  WatchScreen screen(2);
  // Render returns only what must be sent since its previous call, whereas Replay starts from a
  // blank terminal. The pieces are therefore collected in drawn and replayed as a whole each time.
  std::string drawn = screen.Render(session);
  test::VtScreen vt;
  vt.Replay(drawn);
  EXPECT_NE(vt.Row(1).find("COM2"), std::string::npos);
  EXPECT_NE(vt.Row(1).find("remote"), std::string::npos);
  EXPECT_EQ(vt.Row(WatchScreen::kLcdTop), "  |PLAY      PRG 01|");
  EXPECT_EQ(vt.Row(WatchScreen::kLcdTop + 1), "  |STOP    00:00:\xC2\xAB\xC2\xBB|");
  EXPECT_NE(vt.Row(WatchScreen::kLcdTop + 2).find("receiving"), std::string::npos);
  EXPECT_FALSE(vt.cursorVisible());

  // Nothing changed: nothing is sent, even across ticks that only blink.
  EXPECT_EQ(screen.Render(session), "");
  session.Timer1Timer();
  EXPECT_EQ(screen.Render(session), "");

  // The cursor message moves the terminal's cursor onto the cell.
  session.ProcessLine("P44");
  std::string more = screen.Render(session);
  EXPECT_FALSE(more.empty());
  drawn += more;
  vt.Replay(drawn);
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorRow(), WatchScreen::kLcdTop + 1);
  EXPECT_EQ(vt.cursorColumn(), WatchScreen::kLcdLeft + 4);

  // A changed row is redrawn alone.
  session.ProcessLine("A4801:02:03");
  more = screen.Render(session);
  EXPECT_NE(more.find("01:02:03"), std::string::npos);
  // PLAY stands only in the upper row, so its absence shows that this row was not sent again.
  EXPECT_EQ(more.find("PLAY"), std::string::npos);
  drawn += more;
  vt.Replay(drawn);
  EXPECT_EQ(vt.Row(WatchScreen::kLcdTop + 1), "  |STOP    01:02:03|");
  // The write ran to the end of the display, where no cursor is shown.
  EXPECT_FALSE(vt.cursorVisible());

  // Back onto a cell: only the cursor moves.
  session.ProcessLine("P05");
  more = screen.Render(session);
  // The lower row still holds STOP; not finding it shows that moving the cursor did not resend
  // that row.
  EXPECT_EQ(more.find("STOP"), std::string::npos);
  drawn += more;
  vt.Replay(drawn);
  EXPECT_TRUE(vt.cursorVisible());
  EXPECT_EQ(vt.cursorRow(), WatchScreen::kLcdTop);
  EXPECT_EQ(vt.cursorColumn(), WatchScreen::kLcdLeft + 5);
}

}  // namespace
}  // namespace kolven::ctl
