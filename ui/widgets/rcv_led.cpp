#include "rcv_led.h"

#include <QPainter>

#include "accessibility.h"

namespace kolven::ui {
namespace {

const QColor kPen(0x00, 0x80, 0x00);

// The 11 x 11 circle: `fill` inside a green ring, `ground` in the corners.
QPixmap DrawFace(QSize size, qreal ratio, const QColor& ground, const QColor& fill) {
  QPixmap face(size * ratio);
  face.setDevicePixelRatio(ratio);
  face.fill(ground);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(kPen, 1.0));
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(QRect(QPoint(), size)).adjusted(0.5, 0.5, -0.5, -0.5));
  return face;
}

}  // namespace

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
  painter.drawPixmap(0, 0, Face());
}

const QPixmap& RcvLed::Face() {
  const QWidget* under = parentWidget();
  const QColor ground = under ? under->palette().color(under->backgroundRole()) : QColor(Qt::black);
  const qreal ratio = devicePixelRatioF();
  if (ground != facesGround_ || ratio != facesRatio_) {  // a new palette or screen: drawn again
    faces_.clear();
    facesGround_ = ground;
    facesRatio_ = ratio;
  }
  QPixmap& face = faces_[brush_.rgb()];
  if (face.isNull()) face = DrawFace(size(), ratio, ground, brush_);
  return face;
}

}  // namespace kolven::ui
