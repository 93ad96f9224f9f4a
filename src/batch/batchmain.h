#pragma once

class QCommandLineParser;

// The options of a run without the window: --run SCRIPT, -c STATEMENTS and
// --size WxH.
void addBatchOptions(QCommandLineParser& parser);

// Whether the command line asks for such a run.
bool isBatchRun(const QCommandLineParser& parser);

// Runs it, from the options the parser read before any Qt application
// exists (the display is chosen first), to the exit status.
int runBatch(const QCommandLineParser& parser, int argc, char* argv[]);
