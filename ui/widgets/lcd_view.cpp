/*
 * Mirrors an LcdModel into 32 child labels and keeps assistive technology informed of the result.
 * The model's callbacks lead to two separate paths: refresh() brings the labels up to date, cell
 * by cell, and announceText() reports text and cursor. Both work by difference, against shown_ and
 * announced_, so a call that finds nothing new causes no repaint and no event. announceText()
 * reads the text back from the labels, so refresh() has to come before it.
 */
#include "lcd_view.h"

#include <QAccessible>
#include <QPainter>

#include "accessibility.h"
#include "fonts.h"
#include "panel_frame.h"

namespace kolven::ui {

QColor LcdColourValue(LcdColour role, const QPalette& palette) {
  switch (role) {
    case LcdColour::Lit: return QColor(172, 207, 99);
    case LcdColour::Unlit: return QColor(24, 32, 24);
    case LcdColour::Silver: return QColor(0xC0, 0xC0, 0xC0);
    // Taken from the Active group whatever state the view is in, so highlighted cells keep their
    // colours when the window loses focus or is disabled.
    case LcdColour::Highlight: return palette.color(QPalette::Active, QPalette::Highlight);
    case LcdColour::HighlightText: return palette.color(QPalette::Active, QPalette::HighlightedText);
    case LcdColour::Designed:  // the panel's designed colour
    case LcdColour::Black:
    case LcdColour::WindowText:  // the panel's font colour: the system window text, black
      break;
  }
  return QColor(Qt::black);
}

namespace {

// Characters without a visible glyph in the cell font (C0 and C1 controls)
// show as an empty cell; the cell keeps its place and colours.
QString CellText(char16_t glyph) {
  if (glyph < 0x20 || (glyph >= 0x80 && glyph < 0xA0)) return QStringLiteral(" ");
  return QString(QChar(glyph));
}

void ApplyColours(QLabel& label, const QColor& background, const QColor& text) {
  QPalette pal = label.palette();
  pal.setColor(QPalette::Window, background);  // every colour group: the panel may be disabled
  pal.setColor(QPalette::WindowText, text);
  label.setPalette(pal);
}

}  // namespace

LcdView::LcdView(QWidget* parent) : QWidget(parent), panel_(Qt::black) {
  InstallAccessibleInterfaces();
  setAccessibleName(tr("表示"));
  setAccessibleDescription(tr("レコーダーの表示、2 行"));
  setFixedSize(kClientWidth, kClientHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  const QFont font = GothicFont(18, true);
  const LcdCell blank{};
  for (int k = 0; k < LcdModel::kCells; ++k) {
    auto* label = new QLabel(QStringLiteral(" "), this);
    label->setObjectName(QStringLiteral("LcdLbl%1").arg(k));
    label->setGeometry(CellGeometry(k));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A label without an accessible name announces every new caption; the
    // view announces the whole text instead, and the cells stay out of the
    // accessibility tree.
    label->setAccessibleName(tr("表示の 1 文字"));
    ApplyColours(*label, LcdColourValue(blank.background, palette()), LcdColourValue(blank.text, palette()));
    cells_[static_cast<std::size_t>(k)] = label;
    // Has to match the colours just applied: refreshCell() skips whatever equals shown_, so a
    // wrong start value would leave a label stale.
    shown_[static_cast<std::size_t>(k)] = blank;
  }
  announced_ = text();
}

LcdView::~LcdView() = default;

// Columns are 18 pixels apart from x = 4, the rows at y = 5 and y = 27. Cell 17 is column 1 of the
// second row: x = 1 * 18 + 4 = 22, y = 27.
QRect LcdView::CellGeometry(int k) { return QRect((k % 16) * 18 + 4, k < 16 ? 5 : 27, 16, 20); }

void LcdView::setModel(const LcdModel* model) {
  model_ = model;
  listening_ = model ? model->Listen([this](int k) { refresh(k); }, [this] { announceText(); }) : LcdModel::Listening();
  // With a null model, model() returns null as well, so this returns at once and the cells keep
  // their last content.
  refresh(-1);
  announceText();
}

void LcdView::refresh(int k) {
  const LcdModel* shown = model();
  if (!shown) return;
  if (k >= 0) {
    if (k < LcdModel::kCells) refreshCell(*shown, k);
    return;
  }
  const QColor panel = LcdColourValue(shown->panelColour(), palette());
  if (panel != panel_) {
    panel_ = panel;
    update();
  }
  for (int i = 0; i < LcdModel::kCells; ++i) refreshCell(*shown, i);
}

void LcdView::refreshCell(const LcdModel& model, int k) {
  const auto index = static_cast<std::size_t>(k);
  const LcdCell& now = model.cells()[index];
  LcdCell& shown = shown_[index];
  if (now == shown) return;
  QLabel& label = *cells_[index];
  if (now.glyph != shown.glyph) label.setText(CellText(now.glyph));
  if (now.background != shown.background || now.text != shown.text)
    ApplyColours(label, LcdColourValue(now.background, palette()), LcdColourValue(now.text, palette()));
  shown = now;
}

QString LcdView::text() const {
  QString text;
  for (int k = 0; k < LcdModel::kCells; ++k) {
    if (k == LcdModel::kCells / 2) text += QLatin1Char('\n');
    text += cells_[static_cast<std::size_t>(k)]->text();
  }
  return text;
}

int LcdView::cursorOffset() const {
  const LcdModel* shown = model();
  const int pos = shown ? shown->LcdPos : 0;
  // Cells occupy offsets 0 to 32 with the break at 16, so a position past the last cell maps to
  // 33, the length of text().
  return pos < LcdModel::kCells ? TextOffset(pos) : LcdModel::kCells + 1;
}

int LcdView::TextOffset(int k) { return k < LcdModel::kCells / 2 ? k : k + 1; }

int LcdView::CellAt(int offset) {
  constexpr int kBreak = LcdModel::kCells / 2;
  // Offset 32 is still valid, being cell 31 behind the break; 17 gives cell 16, while 16 is the
  // break itself.
  if (offset < 0 || offset == kBreak || offset > LcdModel::kCells) return -1;
  return offset < kBreak ? offset : offset - 1;
}

void LcdView::announceText() {
  const QString now = text();
  if (now != announced_) {
    AnnounceTextUpdate(*this, announced_, now);
    announced_ = now;
  }
  // The cursor comes after the text, so its offset refers to a text already reported.
  const int cursor = cursorOffset();
  if (cursor != announcedCursor_) {
    announcedCursor_ = cursor;
    QAccessibleTextCursorEvent event(this, cursor);
    QAccessible::updateAccessibility(&event);
  }
}

void LcdView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // WA_OpaquePaintEvent means Qt erases nothing beforehand, so the whole rectangle is filled here.
  painter.fillRect(rect(), panel_);
  // Both bevels lowered: two rings, shadow above and left, highlight below and right.
  DrawBevelRing(painter, rect(), kEdgeShadow, kEdgeHighlight);
  DrawBevelRing(painter, rect().adjusted(1, 1, -1, -1), kEdgeShadow, kEdgeHighlight);
}

}  // namespace kolven::ui
