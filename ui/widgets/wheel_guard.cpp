#include "wheel_guard.h"

#include <QEvent>
#include <QWidget>

namespace kolven::ui {
namespace {

class WheelGuard final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->hasFocus()) return false;
    event->ignore();  // passed on to the parent, as over any inert widget
    return true;
  }
};

}  // namespace

void IgnoreWheelWithoutFocus(std::initializer_list<QWidget*> widgets) {
  for (QWidget* widget : widgets) {
    // Focus only by a click: neither a wheel nor the window's first focus
    // (which would otherwise land on the first selector) gives it.
    widget->setFocusPolicy(Qt::ClickFocus);
    widget->installEventFilter(new WheelGuard(widget));
  }
}

}  // namespace kolven::ui
