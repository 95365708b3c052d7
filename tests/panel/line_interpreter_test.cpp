// ProcessLine: every message kind, its length condition and field defaults,
// for the master and (where it differs) the slave variant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"
#include "support/fakes.h"
#include "support/session_test_api.h"

namespace kolven {
namespace {

using test::RowText;
using Link = test::Rig;

// The parameter is true for the slave. Messages that both variants treat alike are tested through
// this fixture; the R messages have plain tests further down that name their variant.
class LineInterpreterTest : public ::testing::TestWithParam<bool> {
 protected:
  const SessionVariant& variant() const { return GetParam() ? kSlaveVariant : kMasterVariant; }
};

const std::string kBlank(16, ' ');

// The rows, position and blink flag are those after the tested line. The lines in before only
// prepare the display.
struct DisplayCase {
  const char* name;
  std::vector<const char*> before;  // lines applied first
  const char* line;
  std::string row1, row2;
  int pos;
  bool blink;
};

// A takes two hex digits and then text: 45 hex is 69, which folds to cell 21, so A45 moves there
// and writes nothing. Digits that name no cell but can be read, as in A50, write at the current
// position, while AFF and AZZ do nothing. L needs exactly two digits and blanks 16 cells from its
// address, so L08 clears 8 to 23 and leaves the position at 24. P ignores what follows its digits
// and starts the blinking even if they give no cell.
TEST_P(LineInterpreterTest, DisplayMessages) {
  const DisplayCase cases[] = {
      {"lower-case a", {}, "a05hello", "     hello      ", kBlank, 10, false},
      {"A45 only moves", {"A00ab"}, "A45", "ab" + std::string(14, ' '), kBlank, 21, false},
      {"AFF writes nothing", {"A03ab"}, "AFFxyz", "   ab           ", kBlank, 5, false},
      {"AZZ writes nothing", {"A03ab"}, "AZZxyz", "   ab           ", kBlank, 5, false},
      {"A50 writes at LcdPos", {"A03ab"}, "A50xyz", "   abxyz        ", kBlank, 8, false},
      {"A with one char ignored", {"A03ab"}, "A0", "   ab           ", kBlank, 5, false},
      {"A00 empty text", {"A03ab"}, "A00", "   ab           ", kBlank, 0, false},
      {"A4F last cell", {}, "A4Fxy", kBlank, std::string(15, ' ') + "x", 32, false},
      {"S from LcdPos", {"A02"}, "Sxyz", "  xyz           ", kBlank, 5, false},
      {"s lower case", {"A02"}, "sxyz", "  xyz           ", kBlank, 5, false},
      {"S alone", {"A02"}, "S", kBlank, kBlank, 2, false},
      {"S past the end", {"A4F"}, "Sabc", kBlank, std::string(15, ' ') + "a", 32, false},
      {"L40 blanks row 2", {"A00ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}, "L40", "ABCDEFGHIJKLMNOP", kBlank, 32, false},
      {"L08 blanks 8..23",
       {"A00ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
       "L08",
       "ABCDEFGH        ",
       "        YZ012345",
       24,
       false},
      {"l lower case",
       {"A00ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
       "l08",
       "ABCDEFGH        ",
       "        YZ012345",
       24,
       false},
      {"L with three chars ignored", {"A00ABCD"}, "L000", "ABCD            ", kBlank, 4, false},
      {"LZZ ignored", {"A00ABCD"}, "LZZ", "ABCD            ", kBlank, 4, false},
      {"P4A", {}, "P4A", kBlank, kBlank, 26, true},
      {"PZZ blinks in place", {"A03"}, "PZZ", kBlank, kBlank, 3, true},
      {"P with more after", {}, "P05whatever", kBlank, kBlank, 5, true},
      {"p lower case", {}, "p1f", kBlank, kBlank, 31, true},
      {"P4 ignored", {"A03"}, "P4", kBlank, kBlank, 3, false},
      {"P50 not a cell", {"A03"}, "P50", kBlank, kBlank, 3, true},
      {"line feed first", {"A03"}, "\nA00xy", kBlank, kBlank, 3, false},
      {"unknown kind", {"A03"}, "Z00xy", kBlank, kBlank, 3, false},
      {"empty line", {"A03"}, "", kBlank, kBlank, 3, false},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each row, so position, text and blink flag do not carry over from the
    // previous case.
    Link link(variant());
    for (const char* line : c.before) link.session.ProcessLine(line);
    link.session.ProcessLine(c.line);
    EXPECT_EQ(RowText(link.session.lcd(), 0), c.row1);
    EXPECT_EQ(RowText(link.session.lcd(), 1), c.row2);
    EXPECT_EQ(link.session.lcd().LcdPos, c.pos);
    EXPECT_EQ(link.session.lcd().CsrBlink, c.blink);
    // Display messages stay inside the model: they send nothing to the port and add nothing to the
    // program list.
    EXPECT_TRUE(link.port.transcript.empty()) << link.port.TranscriptText();
    EXPECT_TRUE(link.host.programLines.empty());
  }
}

// Only C followed by 0C, in either case of the letters, turns the cursor off. A longer line is not
// accepted on its first three characters, as C0C0 shows.
TEST_P(LineInterpreterTest, CursorControl) {
  struct Case {
    const char* line;
    bool off;
  };
  const Case cases[] = {{"C0C", true},   {"C0c", true}, {"c0C", true}, {"C0F", false},
                        {"C0C0", false}, {"C0", false}, {"C C", false}};
  for (const Case& c : cases) {
    Link link(variant());
    link.session.ProcessLine("P05");
    // Tick 0 is in the highlighted phase. Without this step cell 5 would look the same whether or
    // not the line had turned the cursor off.
    SessionTestApi::Lcd(link.session).BlinkStep(0);
    link.session.ProcessLine(c.line);
    EXPECT_EQ(link.session.lcd().CsrBlink, !c.off) << c.line;
    EXPECT_EQ(link.session.lcd().cells()[5].background == LcdColour::Highlight, !c.off) << c.line;
  }
}

TEST_P(LineInterpreterTest, DisplayTextColourFollowsRemoteBit) {
  Link link(variant());
  link.session.ProcessLine("A00x");
  EXPECT_EQ(link.session.lcd().cells()[0].text, LcdColour::Silver);
  link.session.ProcessLine(":800000");
  // Entering remote mode already turns the existing text black, so x is written again to show that
  // the write itself picks black.
  link.session.ProcessLine("A00x");
  EXPECT_EQ(link.session.lcd().cells()[0].text, LcdColour::Black);
  EXPECT_EQ(link.session.lcd().cells()[0].background, LcdColour::Lit);
}

// wellFormed is about length alone: a colon and six characters. Digits that cannot be read do not
// make a message malformed.
struct StatusCase {
  const char* line;
  bool wellFormed;
  std::uint16_t stt;
  std::uint8_t mode;
  bool reopened;
};

// Four hex digits give DevStt and two give DevMode, and an unreadable field counts as 0. In ":
// 80001" the first field is " 800", whose blank makes it 0, while "01" is still read as 1. A
// status whose top bit is clear, such as 7FFF, ends the connection and sets the port up again.
// Seven characters after the colon are ignored just as five are.
TEST_P(LineInterpreterTest, StatusMessages) {
  const StatusCase cases[] = {
      {":800100", true, 0x8001, 0x00, false}, {":8001FF", true, 0x8001, 0xFF, false},
      {":80FFzz", true, 0x80FF, 0x00, false}, {":8000a1", true, 0x8000, 0xA1, false},
      {":000000", true, 0x0000, 0x00, true},  {":8G0100", true, 0x0000, 0x00, true},
      {": 80001", true, 0x0000, 0x01, true},  {":7FFF00", true, 0x7FFF, 0x00, true},
      {":80010", false, 0x1234, 0x56, false}, {":8001000", false, 0x1234, 0x56, false},
      {":", false, 0x1234, 0x56, false},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.line);
    Link link(variant());
    // Neither seed value occurs in the table's messages, so an ignored message can be told from
    // one whose fields were read as 0.
    SessionTestApi::State(link.session).DevStt = 0x1234;
    SessionTestApi::State(link.session).DevMode = 0x56;
    link.session.ProcessLine("A00Hello");
    link.session.ProcessLine(c.line);
    EXPECT_EQ(link.session.DevStt(), c.stt);
    EXPECT_EQ(link.session.DevMode(), c.mode);
    EXPECT_EQ(link.host.updates, c.wellFormed ? 1 : 0);
    if (c.reopened) {
      // The port is not closed: its rate is set back to 12 in place, then what it had received is
      // purged.
      EXPECT_EQ(link.port.transcript, (std::vector<std::string>{"rate 3 @12", "purge 3"}));
      EXPECT_EQ(RowText(link.session.lcd(), 0), " DISCONNECTED!  ");
      EXPECT_EQ(RowText(link.session.lcd(), 1), kBlank);
      // The notice covers both rows, 16 characters and 16 blanks, so the position ends one past
      // the last cell.
      EXPECT_EQ(link.session.lcd().LcdPos, 32);
      EXPECT_TRUE(link.session.ConnectActionEnabled());
    } else {
      EXPECT_TRUE(link.port.transcript.empty()) << link.port.TranscriptText();
      // The greeting written beforehand shows that a status with the top bit set, or one of the
      // wrong length, leaves the display alone.
      EXPECT_EQ(RowText(link.session.lcd(), 0), "Hello           ");
    }
  }
}

TEST_P(LineInterpreterTest, StatusEndingRemoteModeUnlightsDisplay) {
  Link link(variant());
  link.port.Close(3);
  // Opened at another rate first. Otherwise the check for rate 12 at the end could pass without
  // the status having changed anything.
  link.port.Open(3, 15, 0);
  link.session.ProcessLine(":800100");
  EXPECT_TRUE(link.session.Remote());
  EXPECT_EQ(link.session.lcd().panelColour(), LcdColour::Lit);
  link.session.ProcessLine(":000000");
  EXPECT_FALSE(link.session.Remote());
  EXPECT_EQ(link.port.openRate(), 12);
  EXPECT_EQ(link.session.lcd().panelColour(), LcdColour::Unlit);
  // Cell 1 holds the D of the notice. Its silver text shows that the notice was drawn in the
  // colours of local mode, not in the black of remote mode.
  EXPECT_EQ(link.session.lcd().cells()[1].text, LcdColour::Silver);
}

TEST_P(LineInterpreterTest, StatusReopenFailureClosesLink) {
  // The device is gone: its rate cannot be set in place, nor can it be opened again.
  Link link(variant());
  // Both ways back must fail. With only the rate refused, closing the port and opening it again
  // could still succeed.
  link.port.refuseRates = true;
  link.port.missingPorts.insert(3);
  link.session.ProcessLine(":000000");
  EXPECT_FALSE(link.session.ComOpened());
  EXPECT_FALSE(link.session.ConnectActionEnabled());
  // The order matters: the rate is tried in place, and only its refusal leads to closing and
  // opening. After the failed open the session is left closed and connecting is disabled.
  EXPECT_EQ(link.port.transcript, (std::vector<std::string>{"rate 3 @12 refused", "close 3", "open 3 @12 failed"}));
}

// Bool yields false and then true, so each test of the fixture runs as Master and as Slave.
INSTANTIATE_TEST_SUITE_P(Variants, LineInterpreterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Slave" : "Master"; });

// ---------------------------------------------------------------- R messages

TEST(FirmwareVersionTest, TwoCharacterR) {
  // Exactly two characters after the R are read as a decimal number, which may have a leading
  // blank or a sign. Unreadable ones give 0, so RS4 sets version 0 and is not taken for a sequence
  // entry. Shorter lines change nothing.
  struct Case {
    const char* line;
    int version;
  };
  const Case cases[] = {{"R12", 12}, {"r12", 12}, {"R 7", 7}, {"R-5", -5},
                        {"Rxy", 0},  {"R1", 99},  {"R", 99},  {"RS4", 0}};
  for (const Case& c : cases) {
    Link link(kMasterVariant);
    // Starting at 99 separates a version left alone from one set to 0.
    SessionTestApi::State(link.session).DevVer = 99;
    link.session.ProcessLine(c.line);
    EXPECT_EQ(link.session.DevVer(), c.version) << c.line;
    EXPECT_TRUE(link.host.programLines.empty()) << c.line;
  }
}

// An empty list means that the message must add no line at all. Grey marks the placeholder for an
// entry without data.
struct EntryCase {
  std::uint8_t mode;
  const char* line;
  std::vector<std::pair<std::string, bool>> lines;  // text, grey
};

// A full entry has 22 characters: number, count, start and end. 960 hex is 2400 counts, and at 40
// counts a second that is 60 seconds, or 00:01:00; with mode bit 0 set a second has 20 counts,
// which doubles the time. A count of 0 is shown as LP, and -1 passes through an unsigned type and
// prints as 4294967295. Other lengths from a valid number give the grey placeholder. Numbers
// outside 1 to 64 add nothing.
TEST(ProgramListTest, ProgramEntries) {
  const EntryCase cases[] = {
      {0, "R07:05:0000000:0000960", {{"07:  5: 00:01:00 ", false}}},
      {1, "R07:05:0000000:0000960", {{"07:  5: 00:02:00 ", false}}},
      {0, "R07:00:0000960:0000000", {{"07: LP: 00:00:00 ", false}}},
      {0, "R02:01:0000001:0000000", {{"02:  1: 00:00:00 ", false}}},
      {0, "R64:99:0000000:FFFFFFF", {{"64: 99: 72:08:06 ", false}}},
      {1, "R64:99:0000000:FFFFFFF", {{"64: 99: 144:16:12 ", false}}},
      {0, "R01:12:0000000:2328000", {{"01: 12: 00:00:00 ", false}}},   // exactly 256 h
      {0, "R01:12:0000000:2327FD8", {{"01: 12: 255:59:59 ", false}}},  // one second less
      {0, "R10:12:1000000:1000028", {{"10: 12: 00:00:01 ", false}}},
      {0, "R10: 3:0000000:0000027", {{"10:  3: 00:00:00 ", false}}},  // 39 counts: rounded down
      {0, "R04:10:00000G0:0000960", {{"04: 10: 00:01:00 ", false}}},  // unreadable start: 0
      {0, "R04:xx:0000000:0000960", {{"04: LP: 00:01:00 ", false}}},  // unreadable count: LP
      {0, "R03:-1:0000000:0000028", {{"03: 4294967295: 00:00:01 ", false}}},
      {0, "R 9:01:0000000:0000000", {{"09:  1: 00:00:00 ", false}}},
      {0, "r07:NO DATA", {{"07: __", true}}},
      {0, "R07:NO DATA", {{"07: __", true}}},
      {0, "R07x", {{"07: __", true}}},
      {0, "R07:05:0000000:00009600", {{"07: __", true}}},  // 23 characters: not full
      {0, "R65:05:0000000:0000960", {}},
      {0, "R00:NO DATA", {}},
      {0, "R-1:NO DATA", {}},
      {0, "Rs1:NO DATA", {}},
      {0, "Rab:NO DATA", {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.line);
    Link link(kMasterVariant);
    SessionTestApi::State(link.session).DevMode = c.mode;
    // The version is set beforehand to show that a longer R message is not also taken as a version
    // reply.
    SessionTestApi::State(link.session).DevVer = 5;
    link.session.ProcessLine(c.line);
    EXPECT_EQ(link.host.programLines, c.lines);
    EXPECT_EQ(link.session.DevVer(), 5);
  }
}

// Sequences run from 1 to 4, and S1 is preceded by a blank line. Two characters after the colon
// are the count, the next one is skipped, and in the rest colons become dashes: 00:01:02:03 gives
// LP and 01-02-03. NO DATA must match to the end. With an X added, NO is read as an unreadable
// count, shown as LP, and DATAX is left as the text.
TEST(ProgramListTest, SequenceEntries) {
  const EntryCase cases[] = {
      {0, "RS1:NO DATA", {{"", false}, {"S1: __", true}}},
      {0, "RS2:00:01:02:03", {{"S2: LP: 01-02-03", false}}},
      {0, "rS2:00:01:02:03", {{"S2: LP: 01-02-03", false}}},
      {0, "RS3:12:a:b", {{"S3: 12: a-b", false}}},
      {0, "RS4: 7x", {{"S4:  7: ", false}}},
      {0, "RS4:5", {{"S4: __", true}}},
      {0, "RS4:", {{"S4: __", true}}},
      {0, "RS1:NO DATAX", {{"", false}, {"S1: LP: DATAX", false}}},
      {0, "RS5:00:01:02:03", {}},
      {0, "RS0:00:01:02:03", {}},
      {0, "RSx:00:01:02:03", {}},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.line);
    Link link(kMasterVariant);
    link.session.ProcessLine(c.line);
    EXPECT_EQ(link.host.programLines, c.lines);
  }
}

// The slave variant has neither a program list nor a version to keep, so these lines must not even
// cause an update of the actions.
TEST(ProgramListTest, SlaveIgnoresEveryR) {
  for (const char* line : {"R12", "r12", "R07:05:0000000:0000960", "R07:NO DATA", "RS1:NO DATA", "RS2:00:01:02:03"}) {
    Link link(kSlaveVariant);
    link.session.ProcessLine(line);
    EXPECT_EQ(link.session.DevVer(), 0) << line;
    EXPECT_TRUE(link.host.programLines.empty()) << line;
    EXPECT_EQ(link.host.updates, 0) << line;
  }
}

TEST(CountsToTimeTest, Table) {
  // The result holds hours in the top byte, then minutes, then seconds, with the lowest byte zero.
  // Hours have eight bits, so 256 becomes 0 and 257 becomes 1.
  auto packed = [](unsigned h, unsigned m, unsigned s) { return h << 24 | m << 16 | s << 8; };
  struct Case {
    std::uint32_t start, end;
    std::uint8_t mode;
    std::uint32_t time;
  };
  // The difference is taken in unsigned 32-bit arithmetic. From 0xFFFFFFF0 to 0x18 is 0x28, or 40
  // counts, hence one second. From 2400 to 0 it wraps to a value above 0x0FFFFFFF, and such
  // differences give 0. In the last row 3661 seconds are 1 hour, 1 minute and 1 second.
  const Case cases[] = {
      {0, 2400, 0, packed(0, 1, 0)},
      {0, 2400, 1, packed(0, 2, 0)},
      {0, 2400, 3, packed(0, 2, 0)},  // only bit 0 counts
      {0, 2400, 2, packed(0, 1, 0)},
      {2400, 0, 0, 0},  // negative
      {5, 4, 1, 0},
      {0, 0x0FFFFFFF, 0, packed(72, 8, 6)},            // the largest difference
      {0, 0x10000000, 0, 0},                           // one above it
      {0xFFFFFFF0u, 0x00000018u, 0, packed(0, 0, 1)},  // 40 counts across the 32-bit wrap
      {0, 36864000, 0, 0},                             // 256 h wraps to 0
      {0, 36864000 + 144000, 0, packed(1, 0, 0)},
      {100, 100 + 40 * 3661, 0, packed(1, 1, 1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountsToTime(c.start, c.end, c.mode), c.time) << c.start << ".." << c.end << " mode " << int(c.mode);
}

}  // namespace
}  // namespace kolven
