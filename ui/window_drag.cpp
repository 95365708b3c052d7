/*
 * Hands a left press to the system's window move; only if that does not start does Press() record
 * a grab offset, which Move() applies until Release().
 */
#include "window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kolven::ui {

bool WindowDrag::Press(QWidget& window, QMouseEvent& event) {
  if (event.button() != Qt::LeftButton) return false;
  event.accept();
  QWindow* handle = window.windowHandle();
  if (handle && handle->startSystemMove()) return true;
  dragging_ = true;
  // Pressing at (510, 320) with the frame at (500, 300) stores (10, 20); a mouse at (600, 400)
  // then puts the frame at (590, 380).
  offset_ = event.globalPosition().toPoint() - window.frameGeometry().topLeft();
  return true;
}

bool WindowDrag::Move(QWidget& window, QMouseEvent& event) {
  if (!dragging_ || !(event.buttons() & Qt::LeftButton)) return false;
  window.move(event.globalPosition().toPoint() - offset_);
  event.accept();
  return true;
}

bool WindowDrag::Release(QMouseEvent& event) {
  if (!dragging_ || event.button() != Qt::LeftButton) return false;
  dragging_ = false;
  event.accept();
  return true;
}

}  // namespace kolven::ui
