// Fonts of the front-panel windows.
//
// The forms name the Japanese Windows faces "ＭＳ ゴシック" (fixed pitch) and
// "ＭＳ Ｐゴシック" (proportional). Each helper asks for that face first and
// then for metric-compatible IPA faces, so the Japanese texts never show as
// boxes on a machine without the Windows fonts.
#pragma once

#include <QFont>

namespace kolven::ui {

// Fixed-pitch Gothic ("ＭＳ ゴシック", then IPAGothic, then monospace) at
// `pixelSize` pixels of character cell height.
QFont GothicFont(int pixelSize, bool bold = false);

// Proportional Gothic ("ＭＳ Ｐゴシック", then IPAPGothic, then sans-serif).
QFont PGothicFont(int pixelSize, bool bold = false);

}  // namespace kolven::ui
