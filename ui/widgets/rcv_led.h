// RcvLED: the receive indicator, an 11 x 11 circle with a green pen whose
// fill follows the session's LedColour. Its accessible name says whether DMX
// is being received (the fill flickers) or not (plain green).
#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QWidget>

#include "led_colour.h"

namespace kolven::ui {

// lime 00FF00, black, green 008000.
QColor LedColourValue(LedColour colour);

class RcvLed : public QWidget {
  Q_OBJECT

 public:
  explicit RcvLed(QWidget* parent = nullptr);

  // Sets the fill; repaints only when it changes.
  void setColour(LedColour colour);
  QColor brushColour() const { return brush_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Names the indicator by its state.
  void nameState(bool receiving);

  // The indicator as painted in the current fill: drawn once per fill,
  // background and pixel ratio, so that a flicker's repaint is one copy.
  const QPixmap& Face();

  QColor brush_;
  bool receiving_ = false;
  QHash<QRgb, QPixmap> faces_;  // by fill
  QColor facesGround_;          // the background the faces were drawn on
  qreal facesRatio_ = 0;        // and their pixel ratio
};

}  // namespace kolven::ui
