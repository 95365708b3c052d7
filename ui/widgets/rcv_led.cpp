#include "rcv_led.h"

#include <QPainter>

#include "accessibility.h"

namespace kolven::ui {

QColor LedColourValue(LedColour colour) {
  switch (colour) {
    case LedColour::Lime: return QColor(0x00, 0xFF, 0x00);
    case LedColour::Black: return QColor(Qt::black);
    case LedColour::Green: break;
  }
  return QColor(0x00, 0x80, 0x00);
}

RcvLed::RcvLed(QWidget* parent) : QWidget(parent), brush_(LedColourValue(LedColour::Green)) {
  InstallAccessibleInterfaces();
  setAccessibleDescription(tr("DMX を受信している間、点滅します"));
  nameState(false);
  setFixedSize(11, 11);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The flicker changes the fill 20 times a second: the indicator paints its
  // own background, so those repaints stay inside its 11 x 11 pixels and
  // never reach the panel beneath.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void RcvLed::setColour(LedColour colour) {
  const bool receiving = colour != LedColour::Green;
  if (receiving != receiving_) nameState(receiving);
  const QColor next = LedColourValue(colour);
  if (next == brush_) return;
  brush_ = next;
  // Painted at once, inside the tick that changed it: a posted update would
  // wake the event loop a second time for every flicker.
  repaint();
}

void RcvLed::nameState(bool receiving) {
  receiving_ = receiving;
  setAccessibleName(receiving ? tr("DMX 受信中") : tr("DMX 受信なし"));
}

void RcvLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QWidget* under = parentWidget();
  painter.fillRect(rect(), under ? under->palette().color(under->backgroundRole()) : QColor(Qt::black));
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(0x00, 0x80, 0x00), 1.0));
  painter.setBrush(brush_);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kolven::ui
