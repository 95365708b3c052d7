/*
 * Carries the plain C++ port enumeration over to Qt combo boxes. WatchComPortList fills a box once
 * and attaches an event filter, which runs RefreshComPortList again just before a click or key
 * opens the popup. The box's own entries are the only record of the previous list, so a refresh
 * compares against them and takes the chosen port from them.
 */
#include "com_ports_qt.h"

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStringList>

#include "com_ports.h"
#include "port_map.h"
#include "serial.h"

namespace kolven {
namespace {

QStringList ToQt(const std::vector<std::string>& list) {
  QStringList out;
  for (const auto& entry : list) out.append(QString::fromStdString(entry));
  return out;
}

QString UnnumberedNote(const QStringList& devices) {
  if (devices.isEmpty()) return {};
  return QCoreApplication::translate(
             "PortList",
             "COM 番号を付けられない装置があります: %1。COM1〜COM%2 がすべて使われているか、"
             "ポートの登録フォルダー (%3) に書き込めません。使わない COM 番号を消すと付けられます。")
      .arg(devices.join(QStringLiteral(", ")))
      .arg(kComPortCount)
      .arg(QString::fromStdString(PortsDirectory()));
}

// Opens the popup: a left click, F4, Alt+Up/Down or the space bar.
bool OpensPopup(const QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress)
    return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->key() == Qt::Key_F4 || key->key() == Qt::Key_Space) return true;
  return (key->modifiers() & Qt::AltModifier) && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up);
}

class PortListWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter runs before the box handles the event, so the popup opens with the new list;
    // returning false below lets the event go on to the box.
    if (auto* box = qobject_cast<QComboBox*>(watched); box && box->isEnabled() && OpensPopup(event))
      RefreshComPortList(*box);
    return false;
  }
};

}  // namespace

int EnumComPorts(QStringList* destination, bool withNames) {
  std::vector<std::string> list;
  int count = EnumComPorts(destination ? &list : nullptr, withNames);
  if (destination) *destination = ToQt(list);
  return count;
}

void SelectComPort(QComboBox& box, int port) {
  std::vector<std::string> items;
  items.reserve(static_cast<std::size_t>(box.count()));
  for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
  QSignalBlocker block(&box);
  box.setCurrentIndex(ComPortIndexFor(items, port));
}

void RefreshComPortList(QComboBox& box) {
  std::vector<std::string> list, unnumbered;
  EnumComPorts(&list, false, &unnumbered);
  const QString chosen = box.currentIndex() >= 0 ? box.currentText() : QString();
  // A chosen entry whose device is gone goes back in before the first higher number: with 1, 3 and
  // 7 listed and 5 chosen, 5 lands before 7.
  if (!chosen.isEmpty() && std::find(list.begin(), list.end(), chosen.toStdString()) == list.end()) {
    const int number = ComPortNumberOf(chosen.toStdString());
    auto at = std::find_if(list.begin(), list.end(), [&](const std::string& e) { return ComPortNumberOf(e) > number; });
    list.insert(at, chosen.toStdString());
  }
  const QStringList items = ToQt(list);
  QStringList current;
  for (int i = 0; i < box.count(); ++i) current.append(box.itemText(i));
  // An unchanged list leaves the box untouched.
  if (items != current) {
    QSignalBlocker block(&box);
    box.clear();
    box.addItems(items);
    // Filling an empty box makes Qt select its first item, so the index is set explicitly, to -1
    // when nothing was chosen.
    box.setCurrentIndex(chosen.isEmpty() ? -1 : static_cast<int>(items.indexOf(chosen)));
  }
  // Set even when the list is unchanged; an empty note clears the old tooltip.
  box.setToolTip(UnnumberedNote(ToQt(unnumbered)));
}

void WatchComPortList(QComboBox& box) {
  // The box owns the watcher as its parent and deletes it.
  box.installEventFilter(new PortListWatcher(&box));
  RefreshComPortList(box);
}

}  // namespace kolven
