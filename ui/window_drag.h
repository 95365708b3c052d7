// Moving a borderless window by a press on its own surface: the window
// system's move where it offers one, else the window follows the mouse by
// hand (offscreen, or under X without a window manager).
#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace kolven::ui {

class WindowDrag {
 public:
  // Starts moving `window` for a left press; false (event untouched) otherwise.
  bool Press(QWidget& window, QMouseEvent& event);
  // Follows the mouse during a manual move; false when none is under way.
  bool Move(QWidget& window, QMouseEvent& event);
  // Ends a manual move; false when none was under way.
  bool Release(QMouseEvent& event);

 private:
  bool dragging_ = false;
  QPoint offset_;  // press point relative to the window's top-left
};

}  // namespace kolven::ui
