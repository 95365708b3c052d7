// Selectors that change only on purpose.
#pragma once

#include <QComboBox>

namespace kolven::ui {

// A drop-down selector whose choice changes only when its user means it.
// Qt reports every change of a combo box as a user's choice: a wheel notch
// over a port selector would reopen the port, one over the slave count start
// or close programs, and so would an arrow key or a typed digit on a closed
// selector that Tab reached. So the selector takes the focus by Tab or a
// click (never by the wheel), turns the wheel only while it has the focus,
// and on a closed selector answers only the keys that open it (Alt+Down,
// Alt+Up, F4, Space); the choice is made in the open list.
class Selector : public QComboBox {
  Q_OBJECT

 public:
  explicit Selector(QWidget* parent = nullptr);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kolven::ui
