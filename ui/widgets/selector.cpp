#include "selector.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include "accessibility.h"

namespace kolven::ui {
namespace {

// The keys with which a closed selector opens its list.
bool OpensList(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_F4:
    case Qt::Key_Space:
    case Qt::Key_Select: return true;
    case Qt::Key_Down:
    case Qt::Key_Up: return (key.modifiers() & Qt::AltModifier) != 0;
    default: return false;
  }
}

}  // namespace

Selector::Selector(QWidget* parent) : QComboBox(parent) {
  InstallAccessibleInterfaces();
  // Neither a wheel nor the window's first focus gives it the focus.
  setFocusPolicy(Qt::StrongFocus);
}

void Selector::wheelEvent(QWheelEvent* event) {
  if (hasFocus()) {
    QComboBox::wheelEvent(event);
    return;
  }
  event->ignore();  // passed on to the parent, as over any inert widget
}

void Selector::keyPressEvent(QKeyEvent* event) {
  // While the list is open it has the keys; here the selector is closed.
  if (OpensList(*event)) {
    QComboBox::keyPressEvent(event);
    return;
  }
  event->ignore();  // arrows, Home, End and typed text choose nothing
}

}  // namespace kolven::ui
