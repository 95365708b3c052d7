// Which window system the programs' windows go to.
//
// The front panel places its windows itself: it restores stored positions,
// stacks the slave monitors under itself and opens its boxes over itself. A
// native Wayland client can do none of that (the compositor alone knows and
// chooses where windows are), while X11 clients, XWayland's included, can.
// So on a Wayland session that also offers an X display the programs run
// through it unless the user has chosen a platform.
#pragma once

#include <QByteArray>
#include <QStringList>

namespace kolven {

// The Qt platform to ask for, from the environment's QT_QPA_PLATFORM and
// DISPLAY and the program's arguments: "xcb" when the user chose none (the
// variable unset or empty, no -platform argument) and an X display is
// offered; empty otherwise, which leaves the choice to the user or to Qt.
QByteArray PreferredPlatform(const QByteArray& chosen, const QByteArray& display, const QStringList& arguments);

// Applies PreferredPlatform to this process before its QApplication is made:
// sets QT_QPA_PLATFORM, which the slave monitors started later inherit.
void PreferX11Windows(int argc, char* argv[]);

}  // namespace kolven
