// Which window system the programs' windows go to, and how they talk to it.
//
// The front panel places its windows itself: it restores stored positions,
// stacks the slave monitors under itself and opens its boxes over itself. A
// native Wayland client can do none of that (the compositor alone knows and
// chooses where windows are), while X11 clients, XWayland's included, can.
// So on a Wayland session that also offers an X display the programs run
// through it unless the user has chosen a platform; where that X display
// cannot be reached they fall back to Wayland instead of ending.
//
// On X11, Qt hands repainted pixels to the server through a shared-memory
// segment and, before it paints a region it handed over before, waits for
// the server (a round trip): the indicator repaints the same 11 x 11 pixels
// on every tick while it flickers. Without the segment the pixels go as a
// plain image request into the window's copy on the server, which costs no
// wait and no more than a few hundred bytes here; the windows are small, so
// their rare full repaints stay cheap too.
//
// Both choices are made through the process environment, before the
// QApplication is made; the slave monitors the front panel starts inherit
// them, and no other program does (OpenWithDesktop).
#pragma once

#include <QByteArray>
#include <QStringList>

class QUrl;

namespace kolven {

// The Qt platform to ask for, from the environment's QT_QPA_PLATFORM and
// DISPLAY and the program's arguments: "xcb;wayland" (X11, else Wayland)
// when the user chose none (the variable unset or empty, no -platform
// argument) and an X display is offered; empty otherwise, which leaves the
// choice to the user or to Qt.
QByteArray PreferredPlatform(const QByteArray& chosen, const QByteArray& display, const QStringList& arguments);

// Sets QT_QPA_PLATFORM to PreferredPlatform and QT_XCB_NO_MITSHM to 1 for
// this process and the slave monitors it starts; a variable the user set is
// left as it is.
void ChooseDisplayPlatform(int argc, char* argv[]);

// Opens `url` with the desktop's program for it (the browser), which gets the
// environment without the variables ChooseDisplayPlatform set. False when
// no program could be started for it.
bool OpenWithDesktop(const QUrl& url);

}  // namespace kolven
