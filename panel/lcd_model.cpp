#include "lcd_model.h"

namespace kolven {

char16_t LcdModel::MapByte(unsigned char b) {
  // The recorder's character ROM has arrows where ASCII has '~' and DEL.
  if (b == 126) return u'\u00AB';
  if (b == 127) return u'\u00BB';
  return static_cast<char16_t>(b);
}

int LcdModel::FoldAddress(std::uint8_t address) {
  // The controller puts row 2 at 0x40..0x4F; 16..31 reach it directly too.
  unsigned a = address;
  if (a > 63) a = static_cast<std::uint8_t>(a - 48);
  return a <= 31 ? static_cast<int>(a) : -1;
}

void LcdModel::WriteLcd(std::uint8_t address, std::string_view text, bool remote) {
  const LcdColour textColour = remote ? LcdColour::Black : LcdColour::Silver;
  if (address != 255) {
    const int folded = FoldAddress(address);
    if (folded >= 0) LcdPos = static_cast<std::uint8_t>(folded);
  }
  for (const char ch : text) {
    if (LcdPos >= kCells) break;  // past the last cell: the rest is dropped
    const LcdCell cell{MapByte(static_cast<unsigned char>(ch)), panel_, textColour};
    setCell(LcdPos, cell);
    ++LcdPos;
  }
  written();
}

void LcdModel::SetCursor(std::uint8_t address) {
  if (address != 255) {
    const int folded = FoldAddress(address);
    if (folded >= 0) LcdPos = static_cast<std::uint8_t>(folded);
  }
  CsrBlink = true;
  written();
}

void LcdModel::BlinkStep(std::int32_t tickCnt) {
  if (!CsrBlink || LcdPos >= kCells) return;
  // Five ticks highlighted, five plain. The remainder is taken non-negative so
  // the rhythm survives the tick counter wrapping into negative values.
  const int phase = ((tickCnt % 10) + 10) % 10;
  LcdCell cell = cells_[LcdPos];
  if (phase < 5) {
    cell.background = LcdColour::Highlight;
    cell.text = LcdColour::HighlightText;
  } else {
    cell.background = panel_;
    cell.text = LcdColour::WindowText;
  }
  setCell(LcdPos, cell);
}

void LcdModel::CursorOff() {
  CsrBlink = false;
  if (LcdPos >= kCells) return;
  LcdCell cell = cells_[LcdPos];
  cell.background = panel_;
  cell.text = LcdColour::WindowText;
  setCell(LcdPos, cell);
}

void LcdModel::ApplyLitState(bool lit) {
  const LcdColour background = lit ? LcdColour::Lit : LcdColour::Unlit;
  const LcdColour text = lit ? LcdColour::Black : LcdColour::Silver;
  if (panel_ == background) return;
  panel_ = background;
  for (LcdCell& cell : cells_) {
    cell.background = background;
    cell.text = text;
  }
  changed(-1);
}

LcdModel::Listening LcdModel::Listen(std::function<void(int)> onChanged, std::function<void()> onWritten) const {
  listener_ = std::make_shared<Listener>(Listener{std::move(onChanged), std::move(onWritten)});
  return Listening(listener_);
}

void LcdModel::setCell(int k, const LcdCell& cell) {
  LcdCell& shown = cells_[static_cast<std::size_t>(k)];
  if (shown == cell) return;  // unchanged cells need no repaint
  shown = cell;
  changed(k);
}

}  // namespace kolven
