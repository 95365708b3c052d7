// The modal error box.
#pragma once

#include <QString>

class QWidget;

namespace kolven {

// The caption used when the caller gives none.
inline constexpr char16_t kDefaultErrorCaption[] = u"エラー";

// Shows `text` in a modal message box with the error icon and a single OK
// button, captioned `caption` or "エラー" when that is empty. Runs the event
// loop while shown (timers keep ticking) and returns when the box is closed.
// The box belongs to `owner` (its form; none for a program without a window):
// it stays over that form, and a form that closes closes its boxes with it
// (CloseErrorBoxes). GUI thread only; needs a QApplication.
void ShowErrorBox(const QString& text, const QString& caption, QWidget* owner = nullptr);

// Closes the error boxes `owner` shows; each ShowErrorBox returns then.
void CloseErrorBoxes(QWidget& owner);

}  // namespace kolven
