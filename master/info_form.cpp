#include "info_form.h"

#include <QCloseEvent>
#include <QShortcut>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "fonts.h"
#include "window_placement.h"

namespace kolven {

TInfoForm::TInfoForm(IniFile& ini, const QWidget& mainForm, QWidget* parent)
    : QWidget(parent, Qt::Tool), ini_(ini), main_(mainForm) {
  setObjectName(QStringLiteral("InfoForm"));
  SetFormScaled(*this, true);  // sizes are kept at 96 dpi
  setFont(ui::PGothicFont(13));
  move(397, 202);
  resize(kClientWidth, kClientHeight);

  InfoMemo = new QTextEdit(this);
  InfoMemo->setObjectName(QStringLiteral("InfoMemo"));
  InfoMemo->setAcceptRichText(true);
  InfoMemo->setLineWrapMode(QTextEdit::NoWrap);
  InfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  InfoMemo->setFont(ui::GothicFont(15));
  InfoMemo->setFrameShape(QFrame::NoFrame);

  auto* layout = new QVBoxLayout(this);  // the text fills the client area
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(InfoMemo);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
  escape->setObjectName(QStringLiteral("CloseKey"));
}

void TInfoForm::ClearLines() {
  InfoMemo->clear();
  lines_ = 0;
}

void TInfoForm::AppendLine(const QString& text, const QColor& colour) {
  QTextCharFormat format;
  format.setForeground(colour);
  QTextCursor cursor(InfoMemo->document());
  cursor.movePosition(QTextCursor::End);
  // The first line after a clear goes into the document's one empty block, so
  // that a leading empty line is kept as a line of its own.
  if (lines_ > 0) {
    cursor.insertBlock(QTextBlockFormat(), format);
  } else {
    cursor.setBlockCharFormat(format);
  }
  cursor.insertText(text, format);
  ++lines_;
}

void TInfoForm::ShowInFront() {
  InfoMemo->moveCursor(QTextCursor::Start);  // the list from its first line
  show();
  raise();
  activateWindow();
}

QColor TInfoForm::WindowTextColour() const { return InfoMemo->palette().color(QPalette::Active, QPalette::Text); }

QColor TInfoForm::GrayTextColour() const {
  // Halfway between text and background: (128, 128, 128) on black and white,
  // the classic grey text, and as readable on a dark theme.
  const QPalette& pal = InfoMemo->palette();
  const QColor text = pal.color(QPalette::Active, QPalette::Text);
  const QColor base = pal.color(QPalette::Active, QPalette::Base);
  return QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2, (text.blue() + base.blue()) / 2);
}

void TInfoForm::showEvent(QShowEvent* event) {
  // Restored from a minimized state by the window system: not a new show.
  if (!event->spontaneous()) FormShow();
  QWidget::showEvent(event);
}

void TInfoForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();  // hidden, not destroyed: the main form owns the window
}

void TInfoForm::FormShow() {
  shownOnce_ = true;
  const QRect main = OuterBounds(main_);
  LoadFormBounds(*this, ini_, main.left() + kDefaultOffsetX, main.top() + kDefaultOffsetY, kDefaultSize, kDefaultSize);
}

void TInfoForm::FormClose() {
  // A window that was never shown has no bounds of its own: what is stored
  // stays, so the next opening finds it (or the default beside the main window).
  if (shownOnce_) SaveFormBounds(*this, ini_);
}

}  // namespace kolven
