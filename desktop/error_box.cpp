/*
 * Shows modal error boxes and builds the texts for some of them. The boxes with an owner or a time
 * limit go through one helper, which runs a nested event loop until the user, a timer or the
 * closing owner ends it. An object name set there is how an owner later finds its own boxes.
 * Exceptions that escape the program take a separate path with a plain message box.
 */
#include "error_box.h"

#include "ini_file.h"
#include "window_placement.h"

#include <QApplication>
#include <QMessageBox>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>

#include <exception>

namespace kolven {

namespace {

constexpr char kErrorBoxName[] = "kolvenErrorBox";

// A message box centred over the window it belongs to.
class OwnedBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    // Spontaneous show events come from the window system, for example after un-minimizing;
    // skipping them leaves a box where the user moved it.
    if (!event->spontaneous()) CentreDialogOverOwner(*this);
  }
};

void ExecErrorBox(const QString& text, const QString& caption, QWidget* owner, int timeoutMs) {
  const QString title = caption.isEmpty() ? QCoreApplication::translate("ErrorBox", "エラー") : caption;
  OwnedBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
  box.setObjectName(QString::fromLatin1(kErrorBoxName));
  box.setWindowModality(Qt::ApplicationModal);
  // Declared after the box, so it is destroyed first and cannot fire into a dead box. A timeoutMs
  // of 0 never starts it, and the box waits for the user.
  QTimer expiry;
  expiry.setSingleShot(true);
  QObject::connect(&expiry, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Ok); });
  if (timeoutMs > 0) expiry.start(timeoutMs);
  box.exec();
}

}  // namespace

void ShowErrorBox(const QString& text, const QString& caption, QWidget* owner) {
  ExecErrorBox(text, caption, owner, 0);
}

int RunShowingExceptions(const std::function<int()>& program) {
  QString text;
  try {
    return program();
  } catch (const std::exception& e) {
    text = QString::fromLocal8Bit(e.what());
  } catch (...) {
    text = QCoreApplication::translate("ErrorBox", "不明なエラーです");
  }
  QMessageBox::critical(nullptr, QApplication::applicationName(), text);
  return 0;
}

void CloseErrorBoxes(QWidget& owner) {
  // Only direct children are searched, so boxes of nested widgets and boxes without an owner stay
  // open. Rejecting a box ends its exec().
  for (QMessageBox* box :
       owner.findChildren<QMessageBox*>(QString::fromLatin1(kErrorBoxName), Qt::FindDirectChildrenOnly))
    box->reject();
}

void ShowErrorBoxFor(const QString& text, const QString& caption, int timeoutMs) {
  // Zero would mean no limit to ExecErrorBox, so zero and negative values become 1 ms.
  ExecErrorBox(text, caption, nullptr, timeoutMs > 0 ? timeoutMs : 1);
}

QString SettingsNotSavedText(const QString& path, const QString& reason) {
  // Both values go into one arg() call, so a "%2" inside the path is not taken for a placeholder.
  return QCoreApplication::translate("ErrorBox", "設定を保存できませんでした。\n%1\n%2").arg(path, reason);
}

void ReportSettingsNotSaved(const IniFile& ini) {
  ShowErrorBoxFor(SettingsNotSavedText(QString::fromStdString(ini.Path()), QString::fromStdString(ini.LastError())),
                  QString(), kClosingErrorBoxMs);
}

QString SlaveNotStartedText(const QList<int>& slaveNumbers, const QString& program, const QString& reason) {
  QStringList numbers;
  for (const int n : slaveNumbers) numbers << QString::number(n);
  return QCoreApplication::translate("ErrorBox", "スレーブモニタ %1 を起動できませんでした。\n%2\n%3")
      .arg(numbers.join(QStringLiteral(", ")), program, reason);
}

}  // namespace kolven
