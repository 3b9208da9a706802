#pragma once

#include "app/commandline.h"
#include "archive/run/extractionsession.h"
#include "archive/run/runmessage.h"

#include <QString>

class ConsoleProgress;

// Extracts the source into a new folder below the destination without a window.
// @return the exit status: 0 on success, 1 on any failure (the output folder is then removed).
int runConsoleExtraction(const CommandLine &commandLine);

// Decodes every entry of the source as an extraction would, writing nothing.
// @return 0 when every entry decoded and the end-of-file marker was reached, else 1.
int runConsoleTest(const CommandLine &commandLine);

// Prints the entries of the source: size and path, one line each.
// @return 0, or 1 when the archive cannot be read or is broken.
int runConsoleList(const CommandLine &commandLine);

// The pieces of a console run that the other console runs share.
ExtractionSession::Request consoleRequest(const CommandLine &commandLine, RunMode mode);
ExtractionSession::PasswordSource consolePasswordSource(const CommandLine &commandLine,
                                                        ExtractionSession &session);
// Prints, below the message of a backup without its end-of-file marker or of a walk that broke
// off, what to do about it.
void adviseRescue();
// Prints why a run failed before or outside its walk. @return the exit status.
int reportConsoleFailure(const RunOutcome &outcome, const ExtractionSession &session,
                         const QString &source);
// Runs the session as the console shows an extraction: the File (and To) lines and the progress,
// unless quiet, the messages, and with --verbose (and listPaths) the kept entries' paths. A
// stopping signal ends the process once the run has cleaned up.
RunOutcome runShown(ExtractionSession &session, const CommandLine &commandLine, bool quiet,
                    bool showDestination, bool listPaths = true);
// The patterns that matched nothing and the count of files left out. @return the exit status of
// a run that reached its end: 0, 2 when files were skipped or a pattern matched nothing while
// others chose entries, 1 when the patterns chose nothing.
int reportWhatWasLeftOut(const RunOutcome &outcome);

// A message of the session as a line of standard error: "Error: ..." unless it is a warning.
QByteArray messageLine(const QString &message, RunMessage::Kind kind);
// Prints the session's messages, each on its own line of standard error, where progress draws.
void showMessages(ExtractionSession &session, ConsoleProgress &progress);
