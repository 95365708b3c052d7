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

// Builds the port list of `box` again, keeping the chosen entry (also when its
// device is gone, so the choice stays visible) and without emitting change
// signals. The box's tooltip names present devices that got no number.
void RefreshComPortList(QComboBox& box);

// Refreshes the list each time the user opens the selector (mouse or
// keyboard), so an adapter plugged in after the start can be chosen.
void WatchComPortList(QComboBox& box);

}  // namespace kolven
