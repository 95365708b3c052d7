// The error box of a session, with the 50 ms tick going on while it is shown.
#pragma once

#include <QString>

#include <functional>

class QTimer;
class QWidget;

namespace kolven::ui {

// Shows the modal error box (caption "エラー") of `owner` and returns when it
// is closed. Qt does not fire a timer again while its own handler is inside
// the box's event loop, so while `tick` is active a second timer of the same
// interval runs `onTick` meanwhile, until `tick` is stopped.
void ShowErrorBoxTicking(const QString& text, const QTimer& tick, const std::function<void()>& onTick, QWidget* owner);

}  // namespace kolven::ui
