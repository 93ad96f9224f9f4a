#pragma once

// Chromium reads its switches when the first browser is made, so this must
// run before the QApplication is created.
void configureBrowserEngine();

// Mesa's software rasteriser threads, read once when the engine starts: none
// unless the user's LP_NUM_THREADS says otherwise. Part of configureBrowserEngine.
void setRasteriserThreads();
