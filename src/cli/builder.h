#pragma once

#include <QString>

namespace fotolist {

struct BuildArguments;

// A run stopped by a signal exits with 128 + the signal's number (TerminalProgress::stopExitCode).
enum ExitCode {
    ExitOk = 0,
    ExitRunFailed = 1,
    ExitUsage = 2,
    ExitSaveFailed = 3,
    ExitStopped = 130
};

// "fotolist-build: text" on standard error.
void printError(const QString &text);

// Does what the arguments ask: builds the gallery and saves the marks, checks the project or
// makes a new one. Returns the program's exit code.
int runBuilder(const BuildArguments &arguments);

} // namespace fotolist
