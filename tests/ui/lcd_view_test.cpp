// LcdView over a real LcdModel: geometry, what the cells show, their colours,
// and that a change repaints only the cells it touched.
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QSet>

#include <gtest/gtest.h>

#include "fonts.h"
#include "lcd_view.h"
#include "support/event_wait.h"

namespace kolven::ui {
namespace {

QColor Background(const QLabel& label) { return label.palette().color(QPalette::Window); }
QColor Foreground(const QLabel& label) { return label.palette().color(QPalette::WindowText); }

const QColor kLit(172, 207, 99);
const QColor kUnlit(24, 32, 24);
const QColor kSilver(0xC0, 0xC0, 0xC0);

TEST(LcdView, CellsFillTheClientAreaInTwoRows) {
  LcdView view;
  EXPECT_EQ(view.size(), QSize(292, 50));
  for (int k = 0; k < LcdModel::kCells; ++k) {
    const QRect r = view.cell(k)->geometry();
    EXPECT_EQ(r.size(), QSize(16, 20)) << k;
    EXPECT_EQ(r.left(), (k % 16) * 18 + 4) << k;
    EXPECT_EQ(r.top(), k < 16 ? 5 : 27) << k;
    EXPECT_TRUE(view.rect().contains(r)) << k;
  }
  // The last cell of each row ends at 290; the rows span 5..25 and 27..47.
  EXPECT_EQ(view.cell(15)->geometry().right() + 1, 290);
  EXPECT_EQ(view.cell(31)->geometry().bottom() + 1, 47);
}

TEST(LcdView, ShowsWrittenTextWithTheModelsColours) {
  LcdModel model;
  LcdView view;
  view.setModel(&model);
  model.ApplyLitState(false);
  model.WriteLcd(0, "AB\x7E\x7F\xC8", false);
  EXPECT_EQ(view.cell(0)->text(), "A");
  EXPECT_EQ(view.cell(1)->text(), "B");
  EXPECT_EQ(view.cell(2)->text(), QString(QChar(0x00AB)));
  EXPECT_EQ(view.cell(3)->text(), QString(QChar(0x00BB)));
  EXPECT_EQ(view.cell(4)->text(), QString(QChar(0x00C8)));
  EXPECT_EQ(Background(*view.cell(0)), kUnlit);
  EXPECT_EQ(Foreground(*view.cell(0)), kSilver);

  model.ApplyLitState(true);
  for (int k = 0; k < LcdModel::kCells; ++k) {
    EXPECT_EQ(Background(*view.cell(k)), kLit) << k;
    EXPECT_EQ(Foreground(*view.cell(k)), QColor(Qt::black)) << k;
  }
  EXPECT_EQ(view.cell(1)->text(), "B");  // recolouring keeps the captions
}

TEST(LcdView, ControlCharactersLeaveAnEmptyCell) {
  LcdModel model;
  LcdView view;
  view.setModel(&model);
  model.WriteLcd(0, std::string_view("\x01\x85Z", 3), true);
  EXPECT_EQ(view.cell(0)->text(), " ");
  EXPECT_EQ(view.cell(1)->text(), " ");
  EXPECT_EQ(view.cell(2)->text(), "Z");
}

TEST(LcdView, CursorUsesTheSelectionColoursOfThePalette) {
  LcdModel model;
  LcdView view;
  QPalette pal = view.palette();
  pal.setColor(QPalette::Highlight, QColor(1, 2, 3));
  pal.setColor(QPalette::HighlightedText, QColor(4, 5, 6));
  view.setPalette(pal);
  view.setModel(&model);
  model.ApplyLitState(true);
  model.SetCursor(3);
  model.BlinkStep(0);  // on phase
  EXPECT_EQ(Background(*view.cell(3)), QColor(1, 2, 3));
  EXPECT_EQ(Foreground(*view.cell(3)), QColor(4, 5, 6));
  model.BlinkStep(5);  // off phase: the panel's colour and font colour
  EXPECT_EQ(Background(*view.cell(3)), kLit);
  EXPECT_EQ(Foreground(*view.cell(3)), QColor(Qt::black));
}

// Counts paint events per cell.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(const LcdView& view) {
    for (int k = 0; k < LcdModel::kCells; ++k) {
      view.cell(k)->installEventFilter(this);
      index_.insert(view.cell(k), k);
    }
  }
  QSet<int> painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted.insert(index_.value(watched, -1));
    return false;
  }

 private:
  QHash<QObject*, int> index_;
};

// Processes events until `counter` saw a paint or the bound passes.
void WaitForPaints(const PaintCounter& counter, int ms) {
  test::WaitUntil([&] { return !counter.painted.isEmpty(); }, std::chrono::milliseconds(ms));
}

TEST(LcdView, RepaintsOnlyTheCellsThatChanged) {
  LcdModel model;
  LcdView view;
  view.setModel(&model);
  model.ApplyLitState(false);
  view.show();
  QApplication::processEvents();
  PaintCounter counter(view);
  model.WriteLcd(20, "Q", false);
  WaitForPaints(counter, 2000);
  EXPECT_EQ(counter.painted, QSet<int>{20});

  // Writing what a cell already shows costs no repaint; nor does a lit state
  // that did not change.
  counter.painted.clear();
  model.WriteLcd(20, "Q", false);
  model.ApplyLitState(false);
  model.WriteLcd(7, "x", false);
  WaitForPaints(counter, 2000);
  EXPECT_EQ(counter.painted, QSet<int>{7});
}

// Either side may go first; under the address sanitizer a view or a model
// that reached the other after it was gone fails here.
TEST(LcdView, DetachesFromAModelThatOutlivesIt) {
  LcdModel model;
  {
    LcdView view;
    view.setModel(&model);
  }
  model.WriteLcd(0, "still fine", false);
  model.ApplyLitState(true);
}

TEST(LcdView, OutlivesItsModelKeepingWhatItShows) {
  LcdView view;
  {
    LcdModel model;
    view.setModel(&model);
    model.WriteLcd(0, "LAST", false);
  }
  view.refresh(-1);
  EXPECT_EQ(view.cell(0)->text(), QStringLiteral("L"));
}

TEST(LcdModel, ANewListenerReplacesTheLastAndAnEndedOneHearsNothing) {
  LcdModel model;
  int first = 0, second = 0;
  LcdModel::Listening a = model.Listen([&](int) { ++first; });
  model.WriteLcd(0, "A", false);
  LcdModel::Listening b = model.Listen([&](int) { ++second; });
  model.WriteLcd(0, "B", false);
  a = LcdModel::Listening();  // ending the replaced one leaves the new one
  model.WriteLcd(0, "C", false);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  b = LcdModel::Listening();
  model.WriteLcd(0, "D", false);
  EXPECT_EQ(second, 2);
}

TEST(Fonts, JapaneseTextsHaveGlyphs) {
  const QString texts = QStringLiteral("リモートスレーブ接続切断終了無し応答がありません");
  for (const QFont& font : {GothicFont(13), GothicFont(18, true), PGothicFont(13), PGothicFont(15, true)}) {
    const QFontMetrics metrics(font);
    for (const QChar c : texts) EXPECT_TRUE(metrics.inFont(c)) << QFontInfo(font).family().toStdString();
  }
}

}  // namespace
}  // namespace kolven::ui
