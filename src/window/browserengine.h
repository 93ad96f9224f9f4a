#pragma once

// Chromium reads its switches when the first browser is made, so this must
// run before the QApplication is created.
void configureBrowserEngine();
