#include "panel_frame.h"

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace kolven::ui {

namespace {

// `logical` with its edges moved onto the nearest device-pixel boundaries,
// in logical coordinates again. Spans that meet in logical pixels meet in
// device pixels too, and a span reaching the window's edge reaches its last
// device pixel, at any device-pixel ratio and any offset of the widget.
QRectF OnDevicePixels(const QPainter& painter, const QRect& logical) {
  const QTransform toDevice = painter.deviceTransform();
  const QRectF device = toDevice.mapRect(QRectF(logical));
  const QRectF snapped(QPointF(std::round(device.left()), std::round(device.top())),
                       QPointF(std::round(device.right()), std::round(device.bottom())));
  return toDevice.inverted().mapRect(snapped);
}

}  // namespace

void DrawBevelRing(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
                   unsigned sides) {
  // Filled strips, not 1-wide pens: a pen is centred on the pixel's edge and
  // at a device-pixel ratio above 1 leaves the outer device row unpainted.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const auto strip = [&](int x, int y, int w, int h, const QColor& colour) {
    painter.fillRect(OnDevicePixels(painter, QRect(x, y, w, h)), colour);
  };
  if (sides & kEdgeTop) strip(r.left(), r.top(), r.width(), 1, topLeft);
  if (sides & kEdgeLeft) strip(r.left(), r.top(), 1, r.height(), topLeft);
  if (sides & kEdgeBottom) strip(r.left(), r.bottom(), r.width(), 1, bottomRight);
  if (sides & kEdgeRight) strip(r.right(), r.top(), 1, r.height(), bottomRight);
  painter.restore();
}

namespace {

// The inner ring sits one pixel inside the outer one on the sides drawn.
QRect InnerRing(const QRect& r, unsigned sides) {
  return r.adjusted((sides & kEdgeLeft) ? 1 : 0, (sides & kEdgeTop) ? 1 : 0, (sides & kEdgeRight) ? -1 : 0,
                    (sides & kEdgeBottom) ? -1 : 0);
}

}  // namespace

void DrawRaisedEdge(QPainter& painter, const QRect& r, unsigned sides) {
  DrawBevelRing(painter, r, kEdgeLight, kEdgeDarkShadow, sides);
  DrawBevelRing(painter, InnerRing(r, sides), kEdgeHighlight, kEdgeShadow, sides);
}

void DrawSunkenEdge(QPainter& painter, const QRect& r, unsigned sides) {
  DrawBevelRing(painter, r, kEdgeShadow, kEdgeHighlight, sides);
  DrawBevelRing(painter, InnerRing(r, sides), kEdgeDarkShadow, kEdgeLight, sides);
}

QRect ScrewRect(QSize size, int index) {
  const int w = size.width();
  const int h = size.height();
  const int left = (index < 2) ? 8 : w - 23;
  const int top = (index % 2 == 0) ? 12 : h - 27;
  return QRect(left, top, 15, 15);
}

void PaintPanelFrame(QPainter& painter, QSize size) {
  QRect r(QPoint(0, 0), size);
  DrawRaisedEdge(painter, r, kEdgeAll);
  r.adjust(2, 2, -2, -2);
  // Ears: the sunken edge faces the panel between them (x 30 .. W - 32).
  DrawSunkenEdge(painter, QRect(QPoint(r.left(), r.top()), QPoint(29, r.bottom())), kEdgeRight);
  DrawSunkenEdge(painter, QRect(QPoint(r.right() + 1 - 30, r.top()), r.bottomRight()), kEdgeLeft);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (int i = 0; i < 4; ++i) {
    const QRectF box = QRectF(ScrewRect(size, i)).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Qt::black);
    painter.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1.0));
    painter.drawEllipse(box);
    // A cross-head slot, dim so the silver ring stays the screw's outline.
    const QPointF c = box.center();
    painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x() - 4.0, c.y()), QPointF(c.x() + 4.0, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - 4.0), QPointF(c.x(), c.y() + 4.0));
  }
  painter.restore();
}

}  // namespace kolven::ui
