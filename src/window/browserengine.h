#pragma once

#include <QtGlobal>

// What the engine is started for: the window, or a script run without one.
enum class EngineRole { Window, Batch };

// Chromium reads its switches when the first browser is made, so this must
// run before the QApplication is created.
void configureBrowserEngine(EngineRole role = EngineRole::Window);

// Mesa's software rasteriser threads, read once when the engine starts: none
// for the window, one a core for a run without one, unless the user's
// LP_NUM_THREADS says otherwise. Part of configureBrowserEngine.
void setRasteriserThreads(EngineRole role = EngineRole::Window);

// Whether a note from Qt or the engine reaches standard error. What they say
// as the engine starts (Qt 6.4's QML type warnings, "Sandboxing disabled by
// user.", the GL set-up) is no news to a user and would bury what the
// program itself says, so only critical notes pass, unless the user asked
// for Qt's logging with QT_LOGGING_RULES. Fatal ones are the caller's.
bool showsEngineNote(QtMsgType type);
