#include "modal_tick.h"

#include <QTimer>

#include "error_box.h"

namespace kolven::ui {

void ShowErrorBoxTicking(const QString& text, const QTimer& tick, const std::function<void()>& onTick) {
  QTimer standIn;
  standIn.setInterval(tick.interval());
  QObject::connect(&standIn, &QTimer::timeout, onTick);
  if (tick.isActive()) standIn.start();
  ShowErrorBox(text, QString());
}

}  // namespace kolven::ui
