// Measures whether the texts of a window fit the controls that show them:
// each text's width and height in the control's own font against the
// rectangle the control draws it in. Nothing is looked at; the font metrics
// decide, so a text one pixel too wide is found as surely as half a word.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QComboBox;
class QFont;
class QLabel;
class QRectF;
class QWidget;

namespace kolven::test {

class TextFit {
 public:
  // Measures every text of `window` and of the controls in it (not of other
  // windows it owns): labels, buttons (the panel's glyph buttons by their
  // caption), group box titles, every entry of each selector, and the
  // window's caption where it has a title bar. `state` names the moment in
  // the report ("connected", ...). A control that shows text but has no
  // measure here is reported too, so that a new kind of control is not
  // passed over.
  void Window(const QWidget& window, const QString& state);

  // A label laid over the top edge of `group`'s frame as its title (the
  // group box's own title is blank): its text must lie inside the frame's
  // corners, as far from the right one as the label is from the left one.
  void TitleOverFrame(const QLabel& title, const QWidget& group, const QString& state);

  // One line per text that does not fit: where, what, how large it is and
  // the room it has.
  QStringList misfits;
  // The object names of the controls whose texts were measured.
  QSet<QString> measured;

 private:
  void Control(const QWidget& control, const QString& where);
  void Label(const QLabel& label, const QString& where);
  void ComboBox(const QComboBox& box, const QString& where);
  void Caption(const QWidget& window, const QString& where);
  // Lays `text` out with `flags` (alignment, wrapping, mnemonics) in `font`
  // and notes a misfit when it is wider or taller than `room`: a text no
  // larger than its room lies inside it at any alignment.
  void Measure(const QString& where, const QString& text, const QFont& font, const QWidget& device, const QRectF& room,
               int flags);
};

}  // namespace kolven::test
