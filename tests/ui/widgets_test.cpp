// The painted pieces of the front panel, checked on rendered pixels.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <map>

#include "glyph_button.h"
#include "panel_frame.h"
#include "rcv_led.h"
#include "support/event_wait.h"

namespace kolven::ui {
namespace {

const QColor kBackground(20, 20, 20);

QImage RenderFrame(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter painter(&image);
  PaintPanelFrame(painter, size);
  return image;
}

bool IsBright(QRgb pixel) { return qGray(pixel) > 120; }

TEST(PanelFrame, ScrewsSitAtTheirCorners) {
  for (const QSize size : {QSize(772, 179), QSize(772, 75)}) {
    const QImage image = RenderFrame(size);
    const int w = size.width();
    const int h = size.height();
    // Bounding boxes (8, 12)-(23, 27), (8, H-27)-(23, H-12), (W-23, 12)-(W-8, 27), (W-23, H-27)-(W-8, H-12).
    const QPoint corners[] = {{8, 12}, {8, h - 27}, {w - 23, 12}, {w - 23, h - 27}};
    for (const QPoint c : corners) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " at " << c.x() << "," << c.y());
      EXPECT_TRUE(IsBright(image.pixel(c.x() + 7, c.y())));               // silver ring, top
      EXPECT_TRUE(IsBright(image.pixel(c.x() + 7, c.y() + 14)));          // bottom
      EXPECT_TRUE(IsBright(image.pixel(c.x(), c.y() + 7)));               // left
      EXPECT_TRUE(IsBright(image.pixel(c.x() + 14, c.y() + 7)));          // right
      EXPECT_EQ(QColor(image.pixel(c.x() + 7, c.y() - 2)), kBackground);  // just outside
      EXPECT_EQ(QColor(image.pixel(c.x() + 7, c.y() + 16)), kBackground);
      EXPECT_EQ(QColor(image.pixel(c.x() + 5, c.y() + 4)), QColor(Qt::black));  // black face
    }
  }
}

TEST(PanelFrame, EdgesFrameTheWindowAndTheEars) {
  const QSize size(772, 179);
  const QImage image = RenderFrame(size);
  const int mid = size.height() / 2;
  // Raised edge: light outside top-left, dark outside bottom-right.
  EXPECT_EQ(QColor(image.pixel(0, mid)), kEdgeLight);
  EXPECT_EQ(QColor(image.pixel(1, mid)), kEdgeHighlight);
  EXPECT_EQ(QColor(image.pixel(771, mid)), kEdgeDarkShadow);
  EXPECT_EQ(QColor(image.pixel(770, mid)), kEdgeShadow);
  // Left ear: sunken edge on its right side, ending where the panel starts (x 30).
  EXPECT_EQ(QColor(image.pixel(29, mid)), kEdgeHighlight);
  EXPECT_EQ(QColor(image.pixel(28, mid)), kEdgeLight);
  EXPECT_EQ(QColor(image.pixel(30, mid)), kBackground);
  // Right ear: sunken edge on its left side, starting where the panel ends (W - 32).
  EXPECT_EQ(QColor(image.pixel(740, mid)), kEdgeShadow);
  EXPECT_EQ(QColor(image.pixel(741, mid)), kEdgeDarkShadow);
  EXPECT_EQ(QColor(image.pixel(739, mid)), kBackground);
}

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  std::map<QObject*, int> paints;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }
};

TEST(RcvLed, AChangeOfColourRepaintsTheIndicatorAlone) {
  QWidget panel;
  panel.resize(60, 40);
  QPalette black = panel.palette();
  black.setColor(QPalette::Window, Qt::black);
  panel.setPalette(black);
  panel.setAutoFillBackground(true);
  auto* led = new RcvLed(&panel);
  led->move(20, 10);
  panel.show();
  QApplication::processEvents();
  PaintCounter counter;
  panel.installEventFilter(&counter);
  led->installEventFilter(&counter);

  led->setColour(LedColour::Lime);
  test::WaitUntil([&] { return counter.paints[led] != 0; });
  EXPECT_EQ(counter.paints[led], 1);
  EXPECT_EQ(counter.paints[&panel], 0) << "the panel beneath is not repainted";
  // The corners outside the circle show the panel's colour.
  const QImage image = led->grab().toImage();
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(0x00, 0xFF, 0x00));
}

TEST(RcvLed, FillFollowsTheSessionColour) {
  RcvLed led;
  EXPECT_EQ(led.size(), QSize(11, 11));
  const std::pair<LedColour, QColor> cases[] = {
      {LedColour::Lime, QColor(0x00, 0xFF, 0x00)},
      {LedColour::Black, QColor(Qt::black)},
      {LedColour::Green, QColor(0x00, 0x80, 0x00)},
  };
  for (const auto& [colour, expected] : cases) {
    led.setColour(colour);
    const QImage image = led.grab().toImage();
    EXPECT_EQ(QColor(image.pixel(5, 5)), expected);
  }
}

TEST(CaptionGlyphButton, LitWhileItsActionIsEnabled) {
  QAction action;
  CaptionGlyphButton* connectButton = NewConnectButton(nullptr);
  std::unique_ptr<CaptionGlyphButton> owner(connectButton);
  connectButton->setDefaultAction(&action);
  connectButton->resize(44, 24);

  action.setEnabled(true);
  const QColor lit = connectButton->glyphColour();
  action.setEnabled(false);
  const QColor dark = connectButton->glyphColour();
  EXPECT_GT(lit.green(), 180);
  EXPECT_LT(dark.value(), 90);

  // The drawn caption carries the colour: some pixel of the lit glyph is green.
  action.setEnabled(true);
  const QImage image = connectButton->grab().toImage();
  bool green = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) green = green || QColor(image.pixel(x, y)) == lit;
  EXPECT_TRUE(green);
}

}  // namespace
}  // namespace kolven::ui
