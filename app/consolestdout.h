#pragma once

#include "app/commandline.h"

// -O: writes the decoded contents of the chosen entries to standard output, one after another in
// archive order; messages go to standard error and nothing is made on disk. A reader that closes
// the pipe early ends the run by SIGPIPE (status 141 in a shell), quietly.
// @return the exit status otherwise: 0, 1 on a failure, 2 when some entries could not be decoded.
int runConsoleToStdout(const CommandLine &commandLine);

// Refuses the combinations of patterns, -O, --json and the modes that mean nothing, and invalid
// patterns.
// @return 0 when the command line is fine, else 1 after printing why.
int refuseSelectionMisuse(const CommandLine &commandLine);
