/*
 * Carries the port list between standard strings and Qt's list and selector types, leaving
 * enumeration and matching to the plain C++ functions.
 */
#include "com_ports_qt.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

#include "com_ports.h"

namespace kolven {

int EnumComPorts(QStringList* destination, bool withNames) {
  std::vector<std::string> list;
  // A null list is passed on, so a count alone converts no strings.
  int count = EnumComPorts(destination ? &list : nullptr, withNames);
  if (destination) {
    destination->clear();
    for (const auto& entry : list) destination->append(QString::fromStdString(entry));
  }
  return count;
}

void SelectComPort(QComboBox& box, int port) {
  std::vector<std::string> items;
  for (int i = 0; i < box.count(); ++i) items.push_back(box.itemText(i).toStdString());
  QSignalBlocker block(&box);
  box.setCurrentIndex(ComPortIndexFor(items, port));
}

}  // namespace kolven
