/*
 * Restores window bounds from the settings file and saves them there. A load reads each position
 * or its default, converts sizes from 96 dpi to the form's own, and with one monitor then moves
 * the form back onto the screen. A save runs the size conversion the other way and writes key by
 * key, each a rewrite of the file, so a failed save may have stored some keys already.
 */
#include "placement.h"

#include "ini_file.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kolven {
namespace {

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// At 144 dpi a width of 1200 is stored as 1200 * 96 / 144 = 800, and FromStored turns 800 back
// into 1200.
std::int32_t ToStored(const FormMetrics& form, std::int32_t size) {
  return form.scaled ? MulDiv(size, 96, form.dpi) : size;
}

std::int32_t FromStored(const FormMetrics& form, std::int32_t size) {
  return form.scaled ? MulDiv(size, form.dpi, 96) : size;
}

std::string Key(const FormMetrics& form, const char* suffix) { return form.name.toStdString() + suffix; }

}  // namespace

// The product of two 32-bit values fits in 64 bits. For -5 / 2 the division gives -2, remainder
// -1; twice 1 reaches 2, so the result is -3.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t quotient = product / c;
  const std::int64_t remainder = product % c;
  // Round half away from zero: compare twice the remainder with the divisor.
  if (remainder != 0 && 2 * (remainder < 0 ? -remainder : remainder) >= (c < 0 ? -static_cast<std::int64_t>(c) : c)) {
    // The sign comes from the operands because the quotient may be 0: -1 / 2 must become -1.
    quotient += ((product < 0) != (c < 0)) ? -1 : 1;
  }
  return Clamp32(quotient);
}

// Moves the form but never resizes it. The right and bottom edges win: 2000 wide at left 50 on a
// 1920 screen with origin 0 ends at left -80.
void KeepOnScreen(FormMetrics& form, const ScreenMetrics& screen) {
  if (form.left < screen.left) form.left = screen.left;
  if (form.top < screen.top) form.top = screen.top;
  // Summed in 64 bits, since a left or top read from the file may lie near the 32-bit limit.
  const std::int64_t right = static_cast<std::int64_t>(screen.left) + screen.width;
  const std::int64_t bottom = static_cast<std::int64_t>(screen.top) + screen.height;
  if (static_cast<std::int64_t>(form.left) + form.width > right) form.left = Clamp32(right - form.width);
  if (static_cast<std::int64_t>(form.top) + form.height > bottom) form.top = Clamp32(bottom - form.height);
}

void LoadFormPlacement(FormMetrics& form, const ScreenMetrics& screen, const IniFile& ini, std::int32_t defaultWidth,
                       std::int32_t defaultHeight) {
  // Centred on the primary screen by default, with the designed size and
  // truncating division.
  form.left = ini.ReadInteger(kPlacementSection, "WinLeft",
                              Clamp32(screen.left + (static_cast<std::int64_t>(screen.width) - form.width) / 2));
  form.top = ini.ReadInteger(kPlacementSection, "WinTop",
                             Clamp32(screen.top + (static_cast<std::int64_t>(screen.height) - form.height) / 2));
  if (defaultWidth > 0) {
    // The default counts as a 96 dpi size too: 800 opens as 1200 at 144 dpi when the key is
    // missing.
    form.width = FromStored(form, ini.ReadInteger(kPlacementSection, "WinWidth", defaultWidth));
  }
  if (defaultHeight > 0) {
    form.height = FromStored(form, ini.ReadInteger(kPlacementSection, "WinHeight", defaultHeight));
  }
  // Must follow the size reads, as the edges depend on the restored width and height.
  if (screen.monitorCount == 1) KeepOnScreen(form, screen);
  // Only the low byte counts; anything but minimized or maximized (a
  // hand-edited value) opens a normal window.
  const std::int32_t state = ini.ReadInteger(kPlacementSection, "WinState", kStateNormal) & 0xFF;
  form.state = (state == kStateMinimized || state == kStateMaximized) ? state : kStateNormal;
}

bool SaveFormPlacement(const FormMetrics& form, IniFile& ini) {
  // A minimized form is stored as normal; a maximized one as maximized with
  // its normal bounds (FormMetrics holds the normal bounds).
  const std::int32_t state = form.state == kStateMaximized ? kStateMaximized : kStateNormal;
  bool ok = ini.WriteInteger(kPlacementSection, "WinState", state);
  if (form.positionKnown) {
    // The write stands before "&& ok" so that it still runs after an earlier one failed.
    ok = ini.WriteInteger(kPlacementSection, "WinLeft", form.left) && ok;
    ok = ini.WriteInteger(kPlacementSection, "WinTop", form.top) && ok;
  }
  ok = ini.WriteInteger(kPlacementSection, "WinWidth", ToStored(form, form.width)) && ok;
  ok = ini.WriteInteger(kPlacementSection, "WinHeight", ToStored(form, form.height)) && ok;
  return ok;
}

void LoadFormBounds(FormMetrics& form, const ScreenMetrics& screen, const IniFile& ini, std::int32_t defaultLeft,
                    std::int32_t defaultTop, std::int32_t defaultWidth, std::int32_t defaultHeight) {
  form.left = ini.ReadInteger(kPlacementSection, Key(form, "Left"), defaultLeft);
  form.top = ini.ReadInteger(kPlacementSection, Key(form, "Top"), defaultTop);
  // Unlike in LoadFormPlacement, one default of 0 or less keeps both designed sizes.
  if (defaultHeight > 0 && defaultWidth > 0 && !form.dialogBorder) {
    const std::int32_t width = ini.ReadInteger(kPlacementSection, Key(form, "Width"), defaultWidth);
    const std::int32_t height = ini.ReadInteger(kPlacementSection, Key(form, "Height"), defaultHeight);
    form.width = FromStored(form, width);
    form.height = FromStored(form, height);
  }
  if (screen.monitorCount == 1) KeepOnScreen(form, screen);
}

// Returns true without writing when the position is unknown and the form is a fixed dialog.
bool SaveFormBounds(const FormMetrics& form, IniFile& ini) {
  bool ok = true;
  if (form.positionKnown) {
    ok = ini.WriteInteger(kPlacementSection, Key(form, "Left"), form.left);
    ok = ini.WriteInteger(kPlacementSection, Key(form, "Top"), form.top) && ok;
  }
  if (!form.dialogBorder) {
    ok = ini.WriteInteger(kPlacementSection, Key(form, "Width"), ToStored(form, form.width)) && ok;
    ok = ini.WriteInteger(kPlacementSection, Key(form, "Height"), ToStored(form, form.height)) && ok;
  }
  return ok;
}

}  // namespace kolven
