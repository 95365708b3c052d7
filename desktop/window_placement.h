// Window placement on live windows: what the window system reports of a
// window and its screen, the stored placement applied to it (fitted again
// once the window system has framed it), and dialogs centred over their
// owner. The arithmetic and what is stored are settings/placement.h's.
// GUI thread; a QApplication must exist.
#pragma once

#include <QRect>

#include <cstdint>

#include "placement.h"

class QWidget;

namespace kolven {

// False on native Wayland, where a client is never told where its windows
// are and cannot place them: what the window reports there is not its
// position, and a position asked for is ignored.
bool WindowPositionsKnown();

// Traits of a form that Qt widgets do not carry; stored as dynamic properties
// on the widget. Unset means false (a main window neither scales nor has a
// dialog border).
void SetFormScaled(QWidget& form, bool scaled);
void SetFormDialogBorder(QWidget& form, bool dialogBorder);

// Centres a dialog over its owner's window (kept on the owner's screen) and
// tells the window system that this position is the program's choice. Call
// it from the dialog's showEvent after its base class. Qt's own centring
// asks the owner's native window where it is, which under a window manager
// may still answer the screen's corner, and it leaves the final say to the
// window manager (openbox then put boxes at the top of the screen).
void CentreDialogOverOwner(QWidget& dialog);

// Describes `form` (frame bounds, normal bounds when minimized/maximized,
// state, logicalDpiX, objectName) and the primary screen / screen count.
// Until the window system has framed a window that placement gave outer
// bounds to (and while nobody else moved or resized it), those bounds are
// its frame bounds: a window never shown keeps what was restored.
FormMetrics DescribeForm(const QWidget& form);

// The outer rectangle of a top-level window, frame included, in screen
// pixels: the window with the frame margins its native window reports, which
// are current even while a window manager takes the window in. Without them,
// the widget's frame rectangle; where that cannot be (smaller than the window
// inside it, or wider than any frame), its corner with the window's own size.
QRect OuterBounds(const QWidget& form);
ScreenMetrics DescribeScreen();

// Restores position, size (when the default is above 0) and window state of
// a main window. Call it before the form is first shown (its showEvent).
// The stored rectangle is the outer one, frame included: a window whose
// frame the window system has not drawn yet is fitted again once it is
// exposed with its frame, so that the frame lands on the stored rectangle.
void LoadFormPlacement(QWidget& form, const IniFile& ini, std::int32_t defaultWidth, std::int32_t defaultHeight);
// Stores the placement; call it while the window closes. Returns false when
// the settings file could not be written (the old file is kept).
bool SaveFormPlacement(QWidget& form, IniFile& ini);
// Restores the bounds of a secondary window named by its objectName.
void LoadFormBounds(QWidget& form, const IniFile& ini, std::int32_t defaultLeft, std::int32_t defaultTop,
                    std::int32_t defaultWidth, std::int32_t defaultHeight);
bool SaveFormBounds(QWidget& form, IniFile& ini);

}  // namespace kolven
