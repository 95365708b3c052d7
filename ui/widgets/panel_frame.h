// Drawing of the front-panel frame and of bevelled edges, shared by the
// master's and the slave monitor's window.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>

class QPainter;

namespace kolven::ui {

// Sides of an edge, combinable.
enum EdgeSide : unsigned { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8, kEdgeAll = 15 };

// The classic three-dimensional edge colours.
inline const QColor kEdgeHighlight{0xFF, 0xFF, 0xFF};
inline const QColor kEdgeLight{0xE3, 0xE3, 0xE3};
inline const QColor kEdgeShadow{0xA0, 0xA0, 0xA0};
inline const QColor kEdgeDarkShadow{0x69, 0x69, 0x69};

// A raised edge two pixels wide inside `r` (inclusive pixel rectangle), on the
// given sides: outer ring light / dark shadow, inner ring highlight / shadow.
void DrawRaisedEdge(QPainter& painter, const QRect& r, unsigned sides);

// A sunken edge two pixels wide inside `r`: outer ring shadow / highlight,
// inner ring dark shadow / light.
void DrawSunkenEdge(QPainter& painter, const QRect& r, unsigned sides);

// One ring of a bevel, one pixel wide, along the border of `r`: `topLeft` on
// the top and left sides, `bottomRight` on the bottom and right sides.
void DrawBevelRing(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight,
                   unsigned sides = kEdgeAll);

// The frame of a front panel of `size` pixels: a raised edge round the window,
// the two sunken ears 30 pixels from either side and the four mounting screws
// of 15 pixels at (8, 12), (8, H - 27), (W - 23, 12) and (W - 23, H - 27).
void PaintPanelFrame(QPainter& painter, QSize size);

// Bounding box of mounting screw `index` (0..3, in the order above).
QRect ScrewRect(QSize size, int index);

}  // namespace kolven::ui
