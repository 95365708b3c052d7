/*
 * Keeps a periodic callback running while a modal error box holds up the caller, by means of a
 * local timer that ends with the call.
 */
#include "modal_tick.h"

#include <QTimer>

#include "error_box.h"

namespace kolven::ui {

void ShowErrorBoxTicking(const QString& text, const QTimer& tick, const std::function<void()>& onTick, QWidget* owner) {
  QTimer standIn;
  standIn.setInterval(tick.interval());
  // Capturing by reference works because the connection dies with standIn.
  QObject::connect(&standIn, &QTimer::timeout, [&] {
    if (tick.isActive()) {
      onTick();
    } else {
      standIn.stop();  // the form stopped its tick (it is closing)
    }
  });
  if (tick.isActive()) standIn.start();
  ShowErrorBox(text, QString(), owner);
}

}  // namespace kolven::ui
