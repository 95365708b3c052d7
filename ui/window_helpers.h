// Small pieces of window behaviour a borderless panel window needs: where a
// press counts as background, a message that waits for the window to be on
// screen, and the right clicks that disabled buttons would swallow.
#pragma once

#include <QPoint>

#include <functional>

class QWidget;

namespace kolven::ui {

// True where `point` (in `form`'s coordinates) lies on the form itself, on
// none of its visible child widgets (controls that let mouse events pass
// through, as a picture may, included).
bool OnBareBackground(const QWidget& form, QPoint point);

// Posts `message` to `form`'s event queue once the window system shows the
// window (exposed), at once when it is shown already or has no window yet.
// A repaint before the window is on screen draws nothing.
void PostWhenOnScreen(QWidget& form, std::function<void()> message);

// Disabled buttons swallow right clicks (Qt keeps clicks from falling
// through them): hands those of every button in `form` on to `form`, so
// that its popup menu opens over the buttons while they are off too.
void RelayMenusOfDisabledButtons(QWidget& form);

}  // namespace kolven::ui
