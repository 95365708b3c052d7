#include "artwork.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "panel_frame.h"

namespace kolven::ui {

LogoView::LogoView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void LogoView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);

  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
  font.setPixelSize(23);
  font.setBold(true);
  font.setItalic(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);

  // The wordmark as a path, so it can carry a brushed-metal gradient.
  const QString word = QStringLiteral("Zym");
  const QFontMetricsF metrics(font);
  const qreal wordWidth = metrics.horizontalAdvance(word);
  const qreal right = width() - 4.0;
  const qreal baseline = height() - 5.0;
  QPainterPath path;
  path.addText(QPointF(right - wordWidth, baseline), font, word);

  QLinearGradient metal(0, baseline - metrics.ascent(), 0, baseline);
  metal.setColorAt(0.0, QColor(250, 250, 250));
  metal.setColorAt(0.55, QColor(190, 194, 200));
  metal.setColorAt(1.0, QColor(120, 124, 130));
  painter.setPen(Qt::NoPen);
  painter.setBrush(metal);
  painter.drawPath(path);

  // A fine rule leading into the mark, ending in an accent in the LCD's green.
  const qreal ruleY = baseline - 1.0;
  const qreal ruleEnd = right - wordWidth - 6.0;
  QLinearGradient fade(ruleEnd - 120.0, 0, ruleEnd, 0);
  fade.setColorAt(0.0, QColor(120, 124, 130, 0));
  fade.setColorAt(1.0, QColor(150, 154, 160, 220));
  painter.setPen(QPen(QBrush(fade), 1.0));
  painter.drawLine(QPointF(ruleEnd - 120.0, ruleY), QPointF(ruleEnd, ruleY));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(172, 207, 99));
  painter.drawRect(QRectF(ruleEnd - 1.0, ruleY - 4.5, 3.0, 5.0));
}

PlayGlyph::PlayGlyph(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void PlayGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  const qreal w = width();
  const qreal h = height();
  // The legend font's cap height: the triangle stands on the text's baseline.
  const QPolygonF triangle{QPointF(1.5, 1.5), QPointF(w - 1.5, h / 2.0), QPointF(1.5, h - 1.5)};
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawPolygon(triangle);
}

EtchedGroupBox::EtchedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void EtchedGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int top = QFontMetrics(font()).height() / 2;
  const QRect frame = rect().adjusted(0, top, -1, -1);
  // Etched: a dark groove with a light line one pixel below and right of it.
  DrawBevelRing(painter, frame, QColor(72, 72, 72), QColor(72, 72, 72));
  DrawBevelRing(painter, frame.adjusted(1, 1, 1, 1), QColor(120, 120, 120), QColor(120, 120, 120));
}

}  // namespace kolven::ui
