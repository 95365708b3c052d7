// The modal error box.
#pragma once

#include <QString>

namespace kolven {

// The caption used when the caller gives none (its Japanese source text).
inline constexpr char16_t kDefaultErrorCaption[] = u"エラー";

// Shows `text` in a modal message box with the error icon and a single OK
// button, captioned `caption` or "エラー" when that is empty. Runs the event
// loop while shown (timers keep ticking) and returns when the box is closed.
// GUI thread only; needs a QApplication.
void ShowErrorBox(const QString& text, const QString& caption);

}  // namespace kolven
