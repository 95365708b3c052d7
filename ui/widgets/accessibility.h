// How the front panel's own widgets appear to assistive technology (a screen
// reader reading the accessibility bus).
#pragma once

class QObject;
class QString;

namespace kolven::ui {

// Installs, once per process, the accessible interfaces of the panel's own
// widgets: the display as one text holding both rows (its 32 cells left out
// of the tree), the panel buttons with the keyboard keys of their actions, the
// selectors named by their captions (Qt names a combo box by its value on
// Linux) and the DMX indicator as a picture named by its state. The widgets call it when built.
void InstallAccessibleInterfaces();

// Tells assistive technology that the text of `object` went from `before` to
// `after`: one update event for the span that differs.
void AnnounceTextUpdate(QObject& object, const QString& before, const QString& after);

}  // namespace kolven::ui
