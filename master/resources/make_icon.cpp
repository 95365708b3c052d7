// Draws the KolvenUtl application icon (a small front panel with a green LCD,
// the receive indicator and the key caps) at every size the program and the
// desktop use, and writes kolven-<size>.png into the folder given:
//
//   cmake --build <build> --target kolven_make_icon
//   <build>/bin/kolven_make_icon <source>/master/resources/icons
//
// The PNGs are committed; run this again only when the drawing changes.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Everything is drawn on a 256-unit grid and scaled; small sizes leave out
// detail that would only blur.
void Draw(QPainter& p, int size) {
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  const bool small = size < 32;
  const bool detailed = size >= 48;

  // The unit: a dark grey body with a raised rim, black panel inside.
  QPainterPath body;
  body.addRoundedRect(QRectF(8, 40, 240, 176), 22, 22);
  p.fillPath(body, QColor(0x14, 0x14, 0x14));
  p.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), small ? 12 : 6));
  p.drawPath(body);
  p.fillRect(QRectF(28, 58, 200, 140), Qt::black);

  // The LCD: lit green with two rows of dark characters.
  const QRectF lcd(40, 72, 176, small ? 92 : 72);
  p.setPen(QPen(QColor(0x50, 0x50, 0x50), 3));
  p.setBrush(QColor(172, 207, 99));
  p.drawRoundedRect(lcd, 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1c, 0x2a, 0x10));
  const int cells = detailed ? 8 : 4;
  const double cellW = (lcd.width() - 20) / cells;
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < cells; ++k) {
      if (row == 1 && k >= cells - (detailed ? 3 : 1)) continue;  // a shorter second row
      const double h = (lcd.height() - 30) / 2;
      p.drawRect(QRectF(lcd.left() + 10 + k * cellW + 2, lcd.top() + 10 + row * (h + 10), cellW - 5, h));
    }
  }
  if (small) return;

  // Receive indicator and key caps under the display.
  p.setBrush(QColor(0x20, 0xe0, 0x40));
  p.drawEllipse(QPointF(52, 172), 9, 9);
  const QColor caps[] = {QColor(0x2f, 0x62, 0xd0), QColor(0xe8, 0xe8, 0xe4), QColor(0xd4, 0x2a, 0x22),
                         QColor(0xf2, 0xc8, 0x1c)};
  for (int i = 0; i < 4; ++i) {
    p.setBrush(caps[i]);
    p.drawRoundedRect(QRectF(84 + i * 34, 160, 26, 24), 4, 4);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: kolven_make_icon OUTPUT-FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) return 1;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Draw(painter, size);
    painter.end();
    const QString file = out.filePath(QStringLiteral("kolven-%1.png").arg(size));
    if (!image.save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
