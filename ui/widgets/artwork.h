// Pictures and frames of the front panel, painted (no image files).
#pragma once

#include <QGroupBox>
#include <QWidget>

namespace kolven::ui {

// The maker's "Zym" wordmark, right-aligned in its rectangle; transparent.
class LogoView : public QWidget {
  Q_OBJECT

 public:
  explicit LogoView(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A white play triangle pointing right; transparent.
class PlayGlyph : public QWidget {
  Q_OBJECT

 public:
  explicit PlayGlyph(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A group box drawn as an etched frame without a title of its own: the forms
// lay an opaque label over its top edge instead.
class EtchedGroupBox : public QGroupBox {
  Q_OBJECT

 public:
  explicit EtchedGroupBox(const QString& title, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kolven::ui
