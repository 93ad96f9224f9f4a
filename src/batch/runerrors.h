#pragma once

#include <cstdio>

namespace vask {

// A run's standard error is read by programs, so it carries the run's own
// lines alone. The engine writes its log lines (Chromium's, in vask's own
// process and in each process it starts) straight to file descriptor 2,
// past Qt's message handler; so the run's lines get a descriptor of their
// own, and 2 is pointed at /dev/null for the engine to inherit. Not when
// QT_LOGGING_RULES asks for Qt's and the engine's notes: then all of it
// stays where it was. Call before the engine starts.
void keepEngineOffStandardError();

// Where the run's own lines go: standard error as the run was given it.
std::FILE* runErrors();

} // namespace vask
