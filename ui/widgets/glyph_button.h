// Buttons of the front panel. Each paints its own face; bound to a QAction
// with setDefaultAction() it follows the action's enabled state and runs the
// action when clicked.
#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

namespace kolven::ui {

// Base of the panel's buttons: paints the face through paintFace().
class PanelButton : public QToolButton {
  Q_OBJECT

 public:
  explicit PanelButton(QWidget* parent = nullptr);

 protected:
  // Draws the whole button into `face` (the widget's rectangle).
  virtual void paintFace(QPainter& painter, const QRectF& face, bool down) = 0;
  void paintEvent(QPaintEvent* event) override;
};

// A key of the recorder: a coloured cap in a black bezel. The cap looks the
// same whether the key panel accepts input or not, as on the unit.
class KeyCapButton : public PanelButton {
  Q_OBJECT

 public:
  KeyCapButton(const QColor& cap, QWidget* parent = nullptr);
  QColor capColour() const { return cap_; }

 protected:
  void paintFace(QPainter& painter, const QRectF& face, bool down) override;

 private:
  QColor cap_;
};

// A two-state glyph: `caption` lit in `lit` while the button is enabled, in
// `dark` while it is disabled (接続 green / 切断 red).
class CaptionGlyphButton : public PanelButton {
  Q_OBJECT

 public:
  CaptionGlyphButton(const QString& caption, const QColor& lit, const QColor& dark, QWidget* parent = nullptr);
  const QString& caption() const { return caption_; }
  // Where the caption is drawn, centred: inside the border, with room for
  // the glow round a lit caption. A caption wider or taller is clipped.
  QRectF captionRect() const;
  // The colour the caption is drawn in now.
  QColor glyphColour() const { return isEnabled() ? lit_ : dark_; }

 protected:
  void paintFace(QPainter& painter, const QRectF& face, bool down) override;

 private:
  QString caption_;
  QColor lit_;
  QColor dark_;
};

// The connect (接続, green) and disconnect (切断, red) glyph buttons.
CaptionGlyphButton* NewConnectButton(QWidget* parent);
CaptionGlyphButton* NewDisconnectButton(QWidget* parent);

// The exit button: a white cross on black.
class ExitGlyphButton : public PanelButton {
  Q_OBJECT

 public:
  explicit ExitGlyphButton(QWidget* parent = nullptr);

 protected:
  void paintFace(QPainter& painter, const QRectF& face, bool down) override;
};

}  // namespace kolven::ui
