// Selectors that a stray wheel notch does not change.
#pragma once

#include <initializer_list>

class QWidget;

namespace kolven::ui {

// Makes each widget ignore the mouse wheel unless it has the keyboard focus,
// which only a click on it gives (not a wheel, Tab or the window's start). A wheel notch over
// a port selector would otherwise reopen the port, over the slave count start
// or close programs, and Qt reports such a change as a user's choice.
void IgnoreWheelWithoutFocus(std::initializer_list<QWidget*> widgets);

}  // namespace kolven::ui
