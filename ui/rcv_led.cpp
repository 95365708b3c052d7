/*
 * Paints a small round lamp. setColour stores the new colour and asks for a repaint only when it
 * differs; paintEvent draws from the stored one.
 */
#include "rcv_led.h"

#include <QPainter>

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
  setFixedSize(11, 11);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RcvLed::setColour(LedColour colour) {
  const QColor next = LedColourValue(colour);
  if (next == brush_) return;
  brush_ = next;
  update();
}

void RcvLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(0x00, 0x80, 0x00), 1.0));
  painter.setBrush(brush_);
  // Half a pixel in on each side keeps the 1-pixel outline inside the widget: of 11 pixels, the
  // ellipse spans 0.5 to 10.5.
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kolven::ui
