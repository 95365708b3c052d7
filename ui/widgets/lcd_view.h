// LcdPanel: the two-line display of the recorder, 32 label cells over an
// LcdModel. The view repaints a cell only when what it shows has changed.
// To assistive technology the view is one text of both rows with the model's
// cursor, updated once per display line; the cells are not shown to it.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <array>

#include "lcd_model.h"

namespace kolven::ui {

// The colour a display role stands for. Highlight and HighlightText come from
// `palette` (the system's selection colours); the rest are fixed.
QColor LcdColourValue(LcdColour role, const QPalette& palette);

class LcdView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 292;
  static constexpr int kClientHeight = 50;

  explicit LcdView(QWidget* parent = nullptr);
  ~LcdView() override;

  // Shows `model` from now on and follows its changes; nullptr shows none.
  // Either may go first: a view whose model is gone keeps what it shows.
  void setModel(const LcdModel* model);

  // Cell k (0..31) of the display: LcdLbl[k] of the forms. Owned by the view.
  QLabel* cell(int k) const { return cells_.at(static_cast<std::size_t>(k)); }

  // Place and size of cell k inside the view (16 x 20, 18 pixels apart).
  static QRect CellGeometry(int k);

  // Re-reads cell k (-1: the panel colour and every cell) from the model.
  void refresh(int k);

  // The display as one text, as the cells show it: row one, a line break,
  // row two (33 characters).
  QString text() const;
  // The model's cursor (LcdPos) as an offset into text(); text().size() once
  // written past the last cell.
  int cursorOffset() const;
  // The offset in text() of cell k, and the cell at an offset of text() (-1
  // for the line break and outside the text).
  static int TextOffset(int k);
  static int CellAt(int offset);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refreshCell(const LcdModel& model, int k);
  // Tells assistive technology what changed in text() and where the cursor
  // went since it was last told.
  void announceText();
  // The model shown, while it exists.
  const LcdModel* model() const { return listening_.active() ? model_ : nullptr; }

  const LcdModel* model_ = nullptr;
  LcdModel::Listening listening_;
  std::array<QLabel*, LcdModel::kCells> cells_{};
  std::array<LcdCell, LcdModel::kCells> shown_{};  // what each label shows now
  QColor panel_;
  QString announced_;        // text() as assistive technology last heard it
  int announcedCursor_ = 0;  // and cursorOffset()
};

}  // namespace kolven::ui
