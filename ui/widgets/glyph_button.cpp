/*
 * Paints the panel's buttons by hand while QToolButton keeps handling clicks and keys.
 * PanelButton::paintEvent prepares the painter, lets the subclass draw its face through paintFace
 * and lays the focus mark over it. The subclasses supply a key cap, a glowing caption and a cross;
 * two functions build the ready-made connect and disconnect buttons.
 */
#include "glyph_button.h"

#include <QCoreApplication>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "accessibility.h"
#include "fonts.h"

namespace kolven::ui {

PanelButton::PanelButton(QWidget* parent) : QToolButton(parent) {
  // Done in the base constructor, so the factory is in place before anything can ask for this
  // button's interface.
  InstallAccessibleInterfaces();
  setAutoRaise(false);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void PanelButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // A checked button is drawn as pressed, so a toggled one stays down.
  paintFace(painter, QRectF(rect()), isDown() || isChecked());
  if (hasFocus()) {
    QPen pen(QColor(200, 200, 200, 160), 1.0, Qt::DotLine);
    // Pen and brush are set anew because paintFace leaves its own in the painter; a leftover brush
    // would fill the rectangle and cover the face.
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
  }
}

// ---- key caps ----

KeyCapButton::KeyCapButton(const QColor& cap, QWidget* parent) : PanelButton(parent), cap_(cap) {}

// Draws from back to front: bezel, skirt, top face, gloss. Each layer covers part of the one
// before, so the order has to stay.
void KeyCapButton::paintFace(QPainter& painter, const QRectF& face, bool down) {
  // Bezel: the hole in the panel the key sits in.
  painter.setPen(QPen(QColor(70, 70, 70), 1.0));
  painter.setBrush(QColor(8, 8, 8));
  painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

  // Cap: a rounded block lit from above; pressed, it sinks a pixel and darkens.
  QRectF cap = face.adjusted(3, 3, -3, -4);
  // The cap keeps 4 pixels free below and 3 on the other sides; sinking by one still leaves 3
  // below, inside the bezel.
  if (down) cap.translate(0, 1);
  const QColor base = down ? cap_.darker(125) : cap_;
  painter.setPen(Qt::NoPen);
  painter.setBrush(base.darker(190));  // the skirt below the top face
  painter.drawRoundedRect(cap, 4, 4);
  // The strip of skirt left below the top face shrinks from 3.5 to 2 pixels when pressed, which
  // makes the key look pushed in.
  const QRectF top = cap.adjusted(1.5, 1, -1.5, down ? -2 : -3.5);
  QLinearGradient shade(top.topLeft(), top.bottomLeft());
  shade.setColorAt(0.0, base.lighter(125));
  shade.setColorAt(0.45, base);
  shade.setColorAt(1.0, base.darker(118));
  painter.setBrush(shade);
  painter.drawRoundedRect(top, 3, 3);
  // A soft gloss line near the top edge.
  painter.setPen(QPen(QColor(255, 255, 255, 90), 1.0));
  painter.drawLine(QPointF(top.left() + 3, top.top() + 1.5), QPointF(top.right() - 3, top.top() + 1.5));
}

// ---- caption glyphs ----

CaptionGlyphButton::CaptionGlyphButton(const QString& caption, const QColor& lit, const QColor& dark, QWidget* parent)
    : PanelButton(parent), caption_(caption), lit_(lit), dark_(dark) {
  setAccessibleName(caption);  // the text the button paints; it has none of its own
  setFont(PGothicFont(13, true));
}

// The room left for the caption: a button of 60 by 24 pixels has 56 by 20.
QRectF CaptionGlyphButton::captionRect() const {
  constexpr qreal kBorderAndGlow = 2.0;  // the 1-pixel border, then the glow's pixel
  return QRectF(rect()).adjusted(kBorderAndGlow, kBorderAndGlow, -kBorderAndGlow, -kBorderAndGlow);
}

void CaptionGlyphButton::paintFace(QPainter& painter, const QRectF& face, bool down) {
  const QRectF body = face.adjusted(0.5, 0.5, -0.5, -0.5);
  QLinearGradient shade(body.topLeft(), body.bottomLeft());
  shade.setColorAt(0.0, down ? QColor(22, 22, 22) : QColor(58, 58, 58));
  shade.setColorAt(1.0, down ? QColor(40, 40, 40) : QColor(26, 26, 26));
  painter.setPen(QPen(QColor(90, 90, 90), 1.0));
  painter.setBrush(shade);
  painter.drawRoundedRect(body, 3, 3);

  const QColor colour = glyphColour();
  QRectF text = captionRect();  // the same centre as the face's
  // Moves only the local copy; captionRect gives the same area whether the button is pressed or
  // not.
  if (down) text.translate(1, 1);
  if (isEnabled()) {  // a faint glow round a lit caption
    QColor glow = colour;
    glow.setAlpha(70);
    painter.setPen(glow);
    painter.setFont(font());
    // Four faint copies, one pixel off in each direction. They come before the caption itself,
    // which must lie on top to stay sharp.
    for (const QPointF d : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
      painter.drawText(text.translated(d), Qt::AlignCenter, caption_);
  }
  painter.setPen(colour);
  painter.setFont(font());
  painter.drawText(text, Qt::AlignCenter, caption_);
}

// The new button belongs to `parent`; with a null parent the caller has to delete it.
CaptionGlyphButton* NewConnectButton(QWidget* parent) {
  auto* button = new CaptionGlyphButton(QCoreApplication::translate("PanelButton", "接続"), QColor(40, 230, 70),
                                        QColor(28, 64, 32), parent);
  // Tells a screen reader what the short caption leaves out.
  button->setAccessibleDescription(
      QCoreApplication::translate("PanelButton", "選んだポートのレコーダーをリモート操作にします"));
  return button;
}

CaptionGlyphButton* NewDisconnectButton(QWidget* parent) {
  auto* button = new CaptionGlyphButton(QCoreApplication::translate("PanelButton", "切断"), QColor(255, 56, 48),
                                        QColor(76, 28, 28), parent);
  button->setAccessibleDescription(QCoreApplication::translate("PanelButton", "レコーダーのリモート操作を終えます"));
  return button;
}

// ---- exit ----

ExitGlyphButton::ExitGlyphButton(QWidget* parent) : PanelButton(parent) {}

void ExitGlyphButton::paintFace(QPainter& painter, const QRectF& face, bool down) {
  painter.setPen(QPen(down ? QColor(150, 150, 150) : QColor(96, 96, 96), 1.0));
  painter.setBrush(down ? QColor(30, 30, 30) : QColor(Qt::black));
  painter.drawRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  // The cross is placed from this centre, so shifting it moves both strokes with the press.
  const QPointF c = face.center() + (down ? QPointF(1, 1) : QPointF(0, 0));
  // A fixed length that does not grow with the button: the strokes span 11 pixels, and the round
  // caps of the 2.2-pixel pen add 1.1 at each end.
  const qreal arm = 5.5;
  painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
  painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

}  // namespace kolven::ui
