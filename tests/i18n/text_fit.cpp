#include "text_fit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTitleBar>
#include <QTextDocument>

#include <algorithm>

#include "glyph_button.h"

namespace kolven::test {
namespace {

// Rounding in the metrics' last digit is not clipping.
constexpr qreal kSlack = 0.01;

QString NameOf(const QWidget& widget) {
  return widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : widget.objectName();
}

QString SizeText(const QSizeF& size) {
  return QStringLiteral("%1 x %2").arg(size.width(), 0, 'f', 2).arg(size.height(), 0, 'f', 2);
}

bool Blank(const QString& text) { return text.trimmed().isEmpty(); }  // U+3000 is a space too

// "&&" shows as "&", a single "&" marks the next letter and is not shown.
QString WithoutMnemonics(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

// The size of `text` laid out with `flags` in `width`: its widest line's
// advance and the height of its lines. (Qt's bounding rectangle of several
// lines counts the advance of each line break too, which is never drawn.)
QSizeF TextSize(const QFontMetricsF& metrics, const QString& text, int flags, qreal width) {
  if ((flags & Qt::TextWordWrap) != 0) return metrics.boundingRect(QRectF(0, 0, width, 1e6), flags, text).size();
  const QStringList lines =
      ((flags & Qt::TextShowMnemonic) != 0 ? WithoutMnemonics(text) : text).split(QLatin1Char('\n'));
  qreal widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  return {widest, metrics.height() + static_cast<qreal>(lines.size() - 1) * metrics.lineSpacing()};
}

}  // namespace

void TextFit::Window(const QWidget& window, const QString& state) {
  const QString where = state + QStringLiteral(": ") + NameOf(window);
  if (!window.windowFlags().testFlag(Qt::FramelessWindowHint)) Caption(window, where);
  for (const QWidget* control : window.findChildren<QWidget*>()) {
    // Other windows (menus, dialogs) are measured as windows of their own.
    if (control->window() != &window || !control->isVisibleTo(&window)) continue;
    Control(*control, where + QLatin1Char('/') + NameOf(*control));
  }
}

void TextFit::TitleOverFrame(const QLabel& title, const QWidget& group, const QString& state) {
  const QRect frame(group.mapTo(group.window(), QPoint(0, 0)), group.size());
  const QRect label(title.mapTo(title.window(), QPoint(0, 0)), title.size());
  const int inset = label.left() - frame.left();
  const QRectF room(label.left(), label.top(), frame.right() + 1 - inset - label.left(), label.height());
  Measure(state + QStringLiteral(": ") + NameOf(title) + QStringLiteral(" over ") + NameOf(group), title.text(),
          title.font(), title, room, Qt::AlignLeft | Qt::AlignVCenter);
}

void TextFit::Control(const QWidget& control, const QString& where) {
  if (const auto* glyph = qobject_cast<const ui::CaptionGlyphButton*>(&control)) {
    Measure(where, glyph->caption(), glyph->font(), *glyph, glyph->captionRect(), Qt::AlignCenter);
    return;
  }
  // The key caps and the exit cross are pictures: their action's text is
  // never drawn.
  if (qobject_cast<const ui::PanelButton*>(&control) != nullptr) return;
  if (const auto* label = qobject_cast<const QLabel*>(&control)) return Label(*label, where);
  if (const auto* box = qobject_cast<const QComboBox*>(&control)) return ComboBox(*box, where);
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QRectF room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    if (!button->icon().isNull()) room.setLeft(room.left() + button->iconSize().width() + 4);  // as Qt draws it
    Measure(where, button->text(), button->font(), *button, room, Qt::AlignCenter | Qt::TextShowMnemonic);
    return;
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(&control)) {
    if (Blank(group->title())) return;  // a label lies over it: TitleOverFrame
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect room = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    Measure(where, group->title(), group->font(), *group, room, Qt::AlignCenter | Qt::TextShowMnemonic);
    return;
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(&control); button && !button->text().isEmpty())
    misfits << where + QStringLiteral(": no measure for a ") + QString::fromLatin1(button->metaObject()->className());
}

void TextFit::Label(const QLabel& label, const QString& where) {
  const QString text = label.text();
  if (text.isEmpty()) return;  // a picture, or nothing to show yet
  if (label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
    misfits << where + QStringLiteral(": no measure for rich text");
    return;
  }
  QRectF room = label.contentsRect();
  const int margin = label.margin();
  room.adjust(margin, margin, -margin, -margin);
  const int flags = static_cast<int>(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0);
  Measure(where, text, label.font(), label, room, flags);
}

void TextFit::ComboBox(const QComboBox& box, const QString& where) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.editable = box.isEditable();
  option.frame = box.hasFrame();
  // The closed selector draws its entry in the edit field, one pixel in on
  // either side.
  const QRectF room =
      QRectF(box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box))
          .adjusted(1, 0, -1, 0);
  for (int i = 0; i < box.count(); ++i)
    Measure(where + QStringLiteral(" entry %1").arg(i), box.itemText(i), box.font(), box, room,
            Qt::AlignLeft | Qt::AlignVCenter);
}

void TextFit::Caption(const QWidget& window, const QString& where) {
  // The title bar Qt's style draws (a window manager draws its own, of much
  // the same size): the caption in the window's font, bold, in its label.
  QStyleOptionTitleBar option;
  option.initFrom(&window);
  option.text = window.windowTitle();
  option.titleBarFlags = window.windowFlags();
  option.rect = QRect(0, 0, window.width(), window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, &window));
  const QRect room = window.style()->subControlRect(QStyle::CC_TitleBar, &option, QStyle::SC_TitleBarLabel, &window);
  QFont font = window.font();
  font.setBold(true);
  Measure(where + QStringLiteral(" caption"), option.text, font, window, room, Qt::AlignCenter);
}

void TextFit::Measure(const QString& where, const QString& text, const QFont& font, const QWidget& device,
                      const QRectF& room, int flags) {
  measured.insert(device.objectName());
  const QSizeF needs = TextSize(QFontMetricsF(font, &device), text, flags, room.width());
  if (needs.width() <= room.width() + kSlack && needs.height() <= room.height() + kSlack) return;
  misfits << QStringLiteral("%1: \"%2\" takes %3, has %4").arg(where, text, SizeText(needs), SizeText(room.size()));
}

}  // namespace kolven::test
