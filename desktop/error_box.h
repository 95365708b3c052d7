// The modal error box.
#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace kolven {

class IniFile;

// The caption used when the caller gives none (its Japanese source text).
inline constexpr char16_t kDefaultErrorCaption[] = u"エラー";

// Shows `text` in a modal message box with the error icon and a single OK
// button, captioned `caption` or "エラー" when that is empty. Runs the event
// loop while shown (timers keep ticking) and returns when the box is closed.
// The box belongs to `owner` (its form; none for a program without a window):
// it stays over that form, and a form that closes closes its boxes with it
// (CloseErrorBoxes). GUI thread only; needs a QApplication.
void ShowErrorBox(const QString& text, const QString& caption, QWidget* owner = nullptr);

// Runs `program` (start-up and the event loop) and returns its result. An
// exception that escapes it is shown in the application's exception box
// (the exception's text, captioned with the application's name), after
// which 0 is returned.
int RunShowingExceptions(const std::function<int()>& program);

// Closes the error boxes `owner` shows; each ShowErrorBox returns then.
void CloseErrorBoxes(QWidget& owner);

// How long a box shown while a program closes waits for the user.
inline constexpr int kClosingErrorBoxMs = 10000;

// ShowErrorBox for a program that is closing: the box closes by itself after
// `timeoutMs` milliseconds, so that the program ends even when nobody is there
// to read it.
void ShowErrorBoxFor(const QString& text, const QString& caption, int timeoutMs);

// The texts of failures that the user hears of through the error box.
QString SettingsNotSavedText(const QString& path, const QString& reason);
// At close: the box of SettingsNotSavedText for `ini` and its last error,
// shown for at most kClosingErrorBoxMs.
void ReportSettingsNotSaved(const IniFile& ini);
QString SlaveNotStartedText(const QList<int>& slaveNumbers, const QString& program, const QString& reason);

}  // namespace kolven
