// The port list on the Qt port selectors.
#pragma once

class QComboBox;
#include <QStringList>

namespace kolven {

// EnumComPorts into a QStringList (may be null to only count).
int EnumComPorts(QStringList* destination, bool withNames);

// Selects the entry of `port` (see ComPortIndexFor) without emitting the
// selector's change signals; no match leaves no selection.
void SelectComPort(QComboBox& box, int port);

}  // namespace kolven
