/*
 * Drives a display model of two rows of 16 cells and checks its position, its cells and the
 * notices it sends. WriteLcd turns an address into a cell, maps the bytes to glyphs, colours them
 * and moves LcdPos on. SetCursor moves the same LcdPos and sets CsrBlink, after which BlinkStep
 * colours the cell at that position by the tick it is given. ApplyLitState sets the panel colour
 * that later writes and blink steps use, so tests that expect Lit or Unlit call it first. A
 * listener hears notices for as long as the handle returned by Listen is held.
 */
#include "lcd_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/fakes.h"

namespace kolven {
namespace {

using test::RowText;

// Row 2 answers to two address ranges, 16 to 31 directly and 64 to 79 with 48 taken off: 69 - 48 =
// 21. The gap from 32 to 63 and the addresses from 80 up name no cell and give -1.
TEST(LcdModelTest, FoldAddress) {
  struct Case {
    int address;
    int cell;
  };
  const Case cases[] = {
      {0, 0},   {15, 15}, {16, 16}, {31, 31}, {32, -1},  {40, -1},  {63, -1},
      {64, 16}, {69, 21}, {79, 31}, {80, -1}, {100, -1}, {254, -1}, {255, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LcdModel::FoldAddress(static_cast<std::uint8_t>(c.address)), c.cell) << "address " << c.address;
}

// Of the bytes listed, only 126 and 127 change, to the double angle quotes; the others keep their
// value as the code point.
TEST(LcdModelTest, MapByte) {
  struct Case {
    int byte;
    char16_t glyph;
  };
  const Case cases[] = {
      {126, u'\u00AB'}, {127, u'\u00BB'}, {65, u'A'}, {200, u'\u00C8'},
      {125, u'}'},      {128, u'\u0080'}, {0, u'\0'}, {255, u'\u00FF'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LcdModel::MapByte(static_cast<unsigned char>(c.byte)), c.glyph) << "byte " << c.byte;
}

// The end position is the start cell plus the text length, held at 32. Address 14 with four
// characters gives 14 + 4 = 18, two cells in each row. Text beyond cell 31 is dropped and does not
// wrap to row 1, and an address without a cell writes from the current position.
TEST(LcdModelTest, WriteLcdAddressesAndRunOn) {
  struct Case {
    const char* name;
    int startPos;
    int address;
    std::string text;
    int endPos;
    std::string row1, row2;
  };
  const std::string blank(16, ' ');
  const Case cases[] = {
      {"40 chars fill both rows", 0, 0, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", 32, "0123456789ABCDEF",
       "GHIJKLMNOPQRSTUV"},
      {"row 2 by 64", 0, 64, "AB", 18, blank, "AB" + std::string(14, ' ')},
      {"row 2 by 16", 0, 16, "AB", 18, blank, "AB" + std::string(14, ' ')},
      {"run-on into row 2", 0, 14, "WXYZ", 18, std::string(14, ' ') + "WX", "YZ" + std::string(14, ' ')},
      {"address 80 keeps pos", 3, 80, "Q", 4, "   Q" + std::string(12, ' '), blank},
      {"address 40 keeps pos", 3, 40, "Q", 4, "   Q" + std::string(12, ' '), blank},
      {"address 255 keeps pos", 7, 255, "xy", 9, "       xy" + std::string(7, ' '), blank},
      {"empty text moves only", 0, 5, "", 5, blank, blank},
      {"dropped past cell 31", 30, 255, "abcd", 32, blank, std::string(14, ' ') + "ab"},
      {"nothing fits at 32", 32, 255, "x", 32, blank, blank},
      {"row 2 end by 79", 0, 79, "xyz", 32, blank, std::string(15, ' ') + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LcdModel lcd;
    // Set directly because the rows with address 40, 80 or 255 depend on where the position was.
    // 32 is a legal value, one past the last cell.
    lcd.LcdPos = static_cast<std::uint8_t>(c.startPos);
    lcd.WriteLcd(static_cast<std::uint8_t>(c.address), c.text, false);
    EXPECT_EQ(lcd.LcdPos, c.endPos);
    EXPECT_EQ(RowText(lcd, 0), c.row1);
    EXPECT_EQ(RowText(lcd, 1), c.row2);
  }
}

TEST(LcdModelTest, WrittenCellsTakePanelColourAndRemoteTextColour) {
  LcdModel lcd;
  lcd.WriteLcd(0, "a", false);
  EXPECT_EQ(lcd.cells()[0].background, LcdColour::Designed);  // before the lit state is first applied
  EXPECT_EQ(lcd.cells()[0].text, LcdColour::Silver);
  // Cell 0 was written before this call, cell 1 after it: the background comes from the panel
  // state and the text colour from the last argument of the write.
  lcd.ApplyLitState(true);
  lcd.WriteLcd(1, "b", true);
  EXPECT_EQ(lcd.cells()[1].background, LcdColour::Lit);
  EXPECT_EQ(lcd.cells()[1].text, LcdColour::Black);
  // The flag acts for this write alone. A false here gives silver text even though the panel is
  // lit and the write before it was black.
  lcd.WriteLcd(2, "c", false);
  EXPECT_EQ(lcd.cells()[2].text, LcdColour::Silver);
  EXPECT_EQ(lcd.cells()[2].glyph, u'c');
}

TEST(LcdModelTest, WriteMapsBytes) {
  LcdModel lcd;
  // Given as separate chars because in one literal the A would be read as a further hex digit of
  // the escape before it. Where char is signed, 0xC8 is negative, and the glyph must still be
  // U+00C8 without sign extension.
  lcd.WriteLcd(0, std::string{'\x7E', '\x7F', '\xC8', 'A'}, false);
  EXPECT_EQ(lcd.cells()[0].glyph, u'\u00AB');
  EXPECT_EQ(lcd.cells()[1].glyph, u'\u00BB');
  EXPECT_EQ(lcd.cells()[2].glyph, u'\u00C8');
  EXPECT_EQ(lcd.cells()[3].glyph, u'A');
}

TEST(LcdModelTest, OnChangedOnlyForCellsThatChange) {
  LcdModel lcd;
  std::vector<int> changed;
  // The returned handle keeps the callback registered, so it has to live in a named variable until
  // the end of the test.
  const auto listening = lcd.Listen([&](int k) { changed.push_back(k); });
  lcd.WriteLcd(4, "ab", false);
  EXPECT_EQ(changed, (std::vector<int>{4, 5}));
  changed.clear();
  lcd.WriteLcd(4, "aX", false);  // cell 4 already shows a in these colours
  EXPECT_EQ(changed, (std::vector<int>{5}));
  changed.clear();
  lcd.WriteLcd(4, "aX", true);  // the text colour changes both
  EXPECT_EQ(changed, (std::vector<int>{4, 5}));
}

// A reader of the whole text hears once per write and cursor move, after the
// cells changed, and not for a recolouring.
TEST(LcdModelTest, OnWrittenOncePerOperationAfterItsCells) {
  LcdModel lcd;
  std::vector<int> heard;  // cell numbers, and -9 for the written notice
  // -9 can be neither a cell number nor the -1 that reports a whole recolouring, so both kinds of
  // notice fit in one list and their order can be compared.
  const auto listening = lcd.Listen([&](int k) { heard.push_back(k); }, [&] { heard.push_back(-9); });
  lcd.WriteLcd(0, "PLAY", false);
  EXPECT_EQ(heard, (std::vector<int>{0, 1, 2, 3, -9}));
  heard.clear();
  lcd.WriteLcd(0x40, "", false);  // moves the position only
  lcd.SetCursor(0x45);
  EXPECT_EQ(heard, (std::vector<int>{-9, -9}));
  heard.clear();
  lcd.ApplyLitState(true);
  lcd.BlinkStep(0);
  lcd.CursorOff();
  // Only the -9 entries are counted, because recolouring reports cells through the first callback
  // and the list need not be empty.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), -9), 0);
}

// The phase is the tick modulo 10: 0 to 4 highlighted, 5 to 9 not. Negative ticks need a remainder
// that is not negative: -1 counts as 9 and is off, -6 counts as 4 and is on. The plain C++
// remainder would give -1 and -6.
TEST(LcdModelTest, BlinkPhasesFollowTickCount) {
  struct Case {
    std::int32_t tick;
    bool highlighted;
  };
  const Case cases[] = {
      {0, true},   {4, true},   {5, false},   {9, false},  {10, true}, {14, true},
      {15, false}, {123, true}, {127, false}, {-1, false}, {-6, true}, {INT32_MIN, true},  // -2147483648 = 2 (mod 10)
  };
  for (const Case& c : cases) {
    LcdModel lcd;
    lcd.ApplyLitState(true);
    lcd.LcdPos = 3;
    lcd.CsrBlink = true;
    lcd.BlinkStep(c.tick);
    const LcdCell& cell = lcd.cells()[3];
    if (c.highlighted) {
      EXPECT_EQ(cell.background, LcdColour::Highlight) << "tick " << c.tick;
      EXPECT_EQ(cell.text, LcdColour::HighlightText) << "tick " << c.tick;
    } else {
      EXPECT_EQ(cell.background, LcdColour::Lit) << "tick " << c.tick;
      EXPECT_EQ(cell.text, LcdColour::WindowText) << "tick " << c.tick;
    }
    // The blink may recolour the cursor cell alone.
    for (int k = 0; k < LcdModel::kCells; ++k) {
      if (k == 3) continue;
      EXPECT_EQ(lcd.cells()[static_cast<std::size_t>(k)].background, LcdColour::Lit) << "cell " << k;
    }
  }
}

// Two separate reasons for doing nothing: blinking off at a valid cell, and blinking on at
// position 32, where no cell exists to colour.
TEST(LcdModelTest, NoBlinkWithoutCursorOrPastTheEnd) {
  for (const bool blink : {false, true}) {
    LcdModel lcd;
    lcd.LcdPos = blink ? 32 : 3;
    lcd.CsrBlink = blink;
    int calls = 0;
    const auto listening = lcd.Listen([&](int) { ++calls; });
    lcd.BlinkStep(0);
    EXPECT_EQ(calls, 0);
    for (const LcdCell& cell : lcd.cells()) EXPECT_EQ(cell, LcdCell{});
  }
}

// CursorOff has to repaint the cell itself. Once CsrBlink is false BlinkStep does nothing, so a
// highlight left behind would stay on the display.
TEST(LcdModelTest, CursorOffRestoresCellAndStopsBlink) {
  LcdModel lcd;
  lcd.ApplyLitState(false);
  lcd.LcdPos = 7;
  lcd.CsrBlink = true;
  lcd.BlinkStep(0);
  ASSERT_EQ(lcd.cells()[7].background, LcdColour::Highlight);
  lcd.CursorOff();
  EXPECT_FALSE(lcd.CsrBlink);
  EXPECT_EQ(lcd.cells()[7].background, LcdColour::Unlit);
  // The text becomes WindowText, as in the off phase of the blink, and not the silver it had
  // before the cursor came.
  EXPECT_EQ(lcd.cells()[7].text, LcdColour::WindowText);
  lcd.BlinkStep(0);  // blinking has stopped
  EXPECT_EQ(lcd.cells()[7].background, LcdColour::Unlit);

  LcdModel past;
  // At position 32 there is no cell to restore, so only the flag is cleared.
  past.LcdPos = 32;
  past.CsrBlink = true;
  past.CursorOff();
  EXPECT_FALSE(past.CsrBlink);
}

// 0x4A is 74, and 74 - 48 = 26. 255, 0x50 and 0x20 name no cell, so the position stays at 9, but
// blinking starts there all the same. The colour change is left to the next BlinkStep.
TEST(LcdModelTest, SetCursorFoldsAndAlwaysBlinks) {
  struct Case {
    int address;
    int startPos;
    int endPos;
  };
  const Case cases[] = {{0x4A, 0, 26}, {0x05, 9, 5}, {255, 9, 9}, {0x50, 9, 9}, {0x20, 9, 9}, {0x1F, 0, 31}};
  for (const Case& c : cases) {
    LcdModel lcd;
    lcd.LcdPos = static_cast<std::uint8_t>(c.startPos);
    int calls = 0;
    const auto listening = lcd.Listen([&](int) { ++calls; });
    lcd.SetCursor(static_cast<std::uint8_t>(c.address));
    EXPECT_EQ(lcd.LcdPos, c.endPos) << "address " << c.address;
    EXPECT_TRUE(lcd.CsrBlink);
    EXPECT_EQ(calls, 0) << "no cell is repainted";
  }
}

TEST(LcdModelTest, LitStateRecoloursOnlyOnChange) {
  LcdModel lcd;
  lcd.WriteLcd(0, "Hello", false);
  int calls = 0;
  // A change of lit state recolours 32 cells but is reported once, with -1 in place of a cell
  // number. The handle is not const because it is replaced further down.
  auto listening = lcd.Listen([&](int k) {
    ++calls;
    EXPECT_EQ(k, -1);
  });
  EXPECT_EQ(lcd.panelColour(), LcdColour::Designed);

  lcd.ApplyLitState(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lcd.panelColour(), LcdColour::Lit);
  for (const LcdCell& cell : lcd.cells()) {
    EXPECT_EQ(cell.background, LcdColour::Lit);
    EXPECT_EQ(cell.text, LcdColour::Black);
  }
  EXPECT_EQ(RowText(lcd, 0), "Hello           ");  // captions untouched

  // A cell recoloured by the cursor keeps its colours while the state holds.
  lcd.LcdPos = 2;
  lcd.CsrBlink = true;
  // Assigning an empty handle removes the listener. BlinkStep is about to report cell 2, which
  // would break the expectation of -1 and raise the count.
  listening = LcdModel::Listening();
  lcd.BlinkStep(0);
  listening = lcd.Listen([&](int) { ++calls; });
  lcd.ApplyLitState(true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lcd.cells()[2].background, LcdColour::Highlight);

  lcd.ApplyLitState(false);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(lcd.panelColour(), LcdColour::Unlit);
  // A real change of state repaints the whole panel, including the cell that the cursor had
  // highlighted.
  for (const LcdCell& cell : lcd.cells()) {
    EXPECT_EQ(cell.background, LcdColour::Unlit);
    EXPECT_EQ(cell.text, LcdColour::Silver);
  }
  lcd.ApplyLitState(false);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kolven
