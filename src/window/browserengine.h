#pragma once

#include <QtGlobal>

// Chromium reads its switches when the first browser is made, so this must
// run before the QApplication is created.
void configureBrowserEngine();

// Mesa's software rasteriser threads, read once when the engine starts: none
// unless the user's LP_NUM_THREADS says otherwise. Part of configureBrowserEngine.
void setRasteriserThreads();

// Whether a note from Qt or the engine reaches standard error. What they say
// as the engine starts (Qt 6.4's QML type warnings, "Sandboxing disabled by
// user.", the GL set-up) is no news to a user and would bury what the
// program itself says, so only critical notes pass, unless the user asked
// for Qt's logging with QT_LOGGING_RULES. Fatal ones are the caller's.
bool showsEngineNote(QtMsgType type);
