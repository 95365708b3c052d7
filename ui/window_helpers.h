// Small pieces of window behaviour a borderless panel window needs: where a
// press counts as background, a message that waits for the window to be on
// screen, the right clicks that disabled buttons would swallow, and small
// repaints that reach an X server without a round trip.
#pragma once

#include <QPoint>

#include <functional>

class QWidget;

namespace kolven::ui {

// Call before the QApplication is made. On X11, Qt hands repainted pixels to
// the server through a shared-memory segment and, before it paints a region
// it handed over before, waits for the server (a round trip): the indicator
// repaints the same 11 x 11 pixels on every tick while it flickers. Without
// the segment the pixels go as a plain image request into the window's copy
// on the server, which costs no wait and no more than a few hundred bytes
// here; the windows are small, so their rare full repaints stay cheap too.
// A QT_XCB_NO_MITSHM already set in the environment is left as it is.
void PreferRoundTripFreeRepaints();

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
