// TInfoForm: the program-list window of KolvenUtl. A sizeable tool window
// holding one text, InfoMemo, to which the listing appends one coloured line
// per stored program and sequence. Created hidden with the main form; closing
// it (also by Escape) hides it and stores its bounds in the main form's
// settings file.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QTextEdit;

namespace kolven {

class IniFile;

class TInfoForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 384;  // designed client area, pixels
  static constexpr int kClientHeight = 361;
  static constexpr int kDefaultOffsetX = 100;  // first opening: right of the main window's left
  static constexpr int kDefaultOffsetY = 50;   // and below its top, pixels
  static constexpr int kDefaultSize = 400;     // width and height at 96 dpi

  // `ini` (the main form's settings file) and `mainForm` must outlive this
  // window; `parent` owns it (normally the main form).
  TInfoForm(IniFile& ini, const QWidget& mainForm, QWidget* parent);

  // Removes every line (the text then has no line at all).
  void ClearLines();
  // Appends one line of `text` in `colour`. The text is plain, never markup.
  void AppendLine(const QString& text, const QColor& colour);
  // Shows the window (restoring its bounds on the first show after hiding),
  // the text from its first line; a window already shown stays where it is
  // and comes to the front.
  void ShowInFront();

  // The two colours of list lines: entries with data, entries without.
  QColor WindowTextColour() const;
  QColor GrayTextColour() const;

  QTextEdit* InfoMemo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void FormClose();

  IniFile& ini_;
  const QWidget& main_;
  int lines_ = 1;  // lines in InfoMemo; it starts with one empty line
  bool shownOnce_ = false;
};

}  // namespace kolven
