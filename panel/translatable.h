// Marks a user-visible text of the widget-free core for Qt's translation
// tools (lupdate reads the marker by name). The core hands over the
// Japanese source text; the windows show its translation in the context
// given (see ui::SessionText).
#pragma once

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, text) text
#endif
