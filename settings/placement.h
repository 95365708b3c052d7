// Window placement kept in the settings file (section "General").
//
// A main window keeps WinLeft, WinTop, WinWidth, WinHeight and WinState; a
// secondary window keeps <name>Left, <name>Top, <name>Width and <name>Height,
// where <name> is its objectName (e.g. "InfoForm"). Positions are screen
// pixels; sizes of a scaling form are stored at 96 dots per inch. With exactly
// one monitor a restored window is pulled back onto the primary screen.
//
// The arithmetic works on plain descriptions of the form and the screen
// (FormMetrics, ScreenMetrics) so that it can be checked for any screen;
// desktop/window_placement.h describes a real window, applies the result to
// it and is what the forms call.
#pragma once

#include <QString>

#include <cstdint>

namespace kolven {

class IniFile;

inline constexpr char kPlacementSection[] = "General";

// Window states as stored in WinState.
enum FormState : std::int32_t { kStateNormal = 0, kStateMinimized = 1, kStateMaximized = 2 };

// The outer (frame) bounds of a form in screen pixels, its state and traits.
// For a minimized or maximized form the bounds are its normal bounds.
struct FormMetrics {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t state = kStateNormal;
  bool scaled = false;        // sizes are stored at 96 dpi and scaled to `dpi`
  std::int32_t dpi = 96;      // the form's current pixels per inch
  bool dialogBorder = false;  // a fixed dialog: its size is neither stored nor restored
  QString name;               // key prefix for the bounds of a secondary window
  bool positionKnown = true;  // false: left and top are not the window's, and are not stored
};

// The primary screen (monitor) in desktop pixels. Its origin need not be
// (0, 0): a primary monitor right of another one starts further right.
struct ScreenMetrics {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int monitorCount = 1;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// a * b / c in 64-bit precision, rounded to the nearest integer (halves away
// from zero); c == 0 gives -1. Results beyond 32 bits are clamped.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// Pure steps. `form` holds the designed bounds on entry and the restored ones
// on return. Defaults of 0 or less for a size mean "keep that size".
void LoadFormPlacement(FormMetrics& form, const ScreenMetrics& screen, const IniFile& ini, std::int32_t defaultWidth,
                       std::int32_t defaultHeight);
// Writes the five keys; a minimized form is stored as normal (0). Left and
// top of a form whose position is not known keep what the file holds.
// Returns false when the settings file could not be written.
bool SaveFormPlacement(const FormMetrics& form, IniFile& ini);
void LoadFormBounds(FormMetrics& form, const ScreenMetrics& screen, const IniFile& ini, std::int32_t defaultLeft,
                    std::int32_t defaultTop, std::int32_t defaultWidth, std::int32_t defaultHeight);
bool SaveFormBounds(const FormMetrics& form, IniFile& ini);

// The one-monitor adjustment on its own: a left/top before the screen's
// origin moves to it, then a right or bottom edge beyond the screen pulls the
// form back, in this order.
void KeepOnScreen(FormMetrics& form, const ScreenMetrics& screen);

}  // namespace kolven
