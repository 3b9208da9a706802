#pragma once

#include "app/commandline.h"

// --rescue (and --json with --test): extracts, or only decodes, every intact entry of a damaged
// backup (those the patterns choose, if any) and prints the account of what came back on standard
// error (as JSON on standard output with --json). The output folder is kept.
// @return 0 when the backup turned out intact, 2 when anything was lost, in part or skipped, 1
// when the run could not be made or a pattern matched nothing.
int runConsoleRescue(const CommandLine &commandLine);
