#pragma once

// What the engine is started for: the window, or a script run without one.
enum class EngineRole { Window, Batch };

// Chromium reads its switches when the first browser is made, so this must
// run before the QApplication is created.
void configureBrowserEngine(EngineRole role = EngineRole::Window);

// Mesa's software rasteriser threads, read once when the engine starts: none
// for the window, one a core for a run without one, unless the user's
// LP_NUM_THREADS says otherwise. Part of configureBrowserEngine.
void setRasteriserThreads(EngineRole role = EngineRole::Window);
