// The painted pieces of the front panel, checked on rendered pixels.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "glyph_button.h"
#include "lcd_view.h"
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

// At a device-pixel ratio above 1 every logical pixel of a ring is one or
// two device pixels (1.25, 1.5) or exactly two (2). Walking inwards from the
// outer device edge at `at` (a device row or column half way along), these
// are the runs of colours met before `stop`.
struct ColourRun {
  QColor colour;
  int length;
};
std::vector<ColourRun> RunsInwards(const QImage& image, QPoint at, QPoint step, int count) {
  std::vector<ColourRun> runs;
  for (int i = 0; i < count; ++i, at += step) {
    const QColor c(image.pixel(at));
    if (runs.empty() || runs.back().colour != c) runs.push_back({c, 0});
    ++runs.back().length;
  }
  return runs;
}

// The window's frame painted into an image of the size the window system
// gives the window at `ratio` (its logical size times the ratio, rounded).
QImage RenderFrameAt(QSize size, qreal ratio, const QColor& background) {
  QImage image(qRound(size.width() * ratio), qRound(size.height() * ratio), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(background);
  QPainter painter(&image);
  PaintPanelFrame(painter, size);
  return image;
}

TEST(PanelFrame, RingsFillEveryDevicePixelOfTheWindowEdgeAtFractionalAndDoubleRatios) {
  const QColor unpainted(255, 0, 255);
  for (const qreal ratio : {1.25, 1.5, 2.0}) {
    for (const QSize size : {QSize(772, 179), QSize(772, 75), QSize(771, 76)}) {
      SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", " << size.width() << "x" << size.height());
      const QImage image = RenderFrameAt(size, ratio, unpainted);
      const int w = image.width();
      const int h = image.height();
      // The outermost device row and column all round: light top and left,
      // dark shadow bottom and right, which own the two far corners (their
      // last logical pixel, one or two device pixels).
      const int corner = static_cast<int>(std::ceil(ratio));
      int wrong = 0;
      for (int x = 0; x < w - corner; ++x) wrong += QColor(image.pixel(x, 0)) != kEdgeLight;
      for (int y = 0; y < h - corner; ++y) wrong += QColor(image.pixel(0, y)) != kEdgeLight;
      for (int x = 0; x < w; ++x) wrong += QColor(image.pixel(x, h - 1)) != kEdgeDarkShadow;
      for (int y = 0; y < h; ++y) wrong += QColor(image.pixel(w - 1, y)) != kEdgeDarkShadow;
      EXPECT_EQ(wrong, 0) << "device pixels of the outer ring not in its colours";

      // Inwards from each edge, half way along: the outer ring, then the inner
      // one, each a whole logical pixel wide (1 or 2 device pixels, 2 at
      // ratio 2), then the panel; nothing left unpainted between them.
      const int lo = static_cast<int>(std::floor(ratio));
      const int hi = corner;
      const int depth = qRound(3 * ratio) + 1;
      const struct {
        const char* side;
        QPoint start;
        QPoint step;
        QColor outer;
        QColor inner;
      } sides[] = {
          {"top", {w / 2, 0}, {0, 1}, kEdgeLight, kEdgeHighlight},
          {"left", {0, h / 2}, {1, 0}, kEdgeLight, kEdgeHighlight},
          {"bottom", {w / 2, h - 1}, {0, -1}, kEdgeDarkShadow, kEdgeShadow},
          {"right", {w - 1, h / 2}, {-1, 0}, kEdgeDarkShadow, kEdgeShadow},
      };
      for (const auto& side : sides) {
        SCOPED_TRACE(side.side);
        const std::vector<ColourRun> runs = RunsInwards(image, side.start, side.step, depth);
        ASSERT_GE(runs.size(), 3U);
        EXPECT_EQ(runs[0].colour, side.outer);
        EXPECT_EQ(runs[1].colour, side.inner);
        EXPECT_EQ(runs[2].colour, unpainted) << "the panel inside the rings is left as it was";
        for (int i = 0; i < 2; ++i) {
          EXPECT_GE(runs[i].length, lo);
          EXPECT_LE(runs[i].length, hi);
        }
      }
    }
  }
}

TEST(LcdView, BothFrameRingsFillTheirDevicePixelsInsideAParentAtAnyRatio) {
  for (const qreal ratio : {1.25, 1.5, 2.0}) {
    SCOPED_TRACE(testing::Message() << "ratio " << ratio);
    // Inside a parent at an odd offset, as in the window: at 1.25 and 1.5 its
    // edges fall inside device pixels.
    QWidget parent;
    parent.resize(340, 80);
    auto* view = new LcdView(&parent);
    view->move(15, 13);
    QImage image(qRound(parent.width() * ratio), qRound(parent.height() * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::magenta);
    parent.render(&image);
    // The view's edges and the inner edges of its two rings, as device
    // pixels: logical edges mapped and rounded.
    const auto device = [ratio](int logical) { return qRound(logical * ratio); };
    const QRect logical = view->geometry();
    const int left = device(logical.left());
    const int top = device(logical.top());
    const int right = device(logical.right() + 1) - 1;
    const int bottom = device(logical.bottom() + 1) - 1;
    const int innerLeft = device(logical.left() + 2);
    const int innerTop = device(logical.top() + 2);
    const int innerRight = device(logical.right() - 1) - 1;
    const int innerBottom = device(logical.bottom() - 1) - 1;
    int wrong = 0;
    // Along each side, clear of the corners where the rings meet.
    for (int x = innerLeft; x <= innerRight; ++x) {
      for (int y = top; y < innerTop; ++y) wrong += QColor(image.pixel(x, y)) != kEdgeShadow;
      wrong += QColor(image.pixel(x, bottom)) != kEdgeHighlight;
    }
    for (int y = innerTop; y <= innerBottom; ++y) {
      for (int x = left; x < innerLeft; ++x) wrong += QColor(image.pixel(x, y)) != kEdgeShadow;
      wrong += QColor(image.pixel(right, y)) != kEdgeHighlight;
    }
    EXPECT_EQ(wrong, 0) << "device pixels of the display's frame not in its colours";
  }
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
