/*
 * Runs one rescue from the command line: it rejects options that do not go together, runs a single
 * extraction session with rescue set, then turns the outcome into printed text and an exit code.
 * The checks come before the session exists, so a bad command line ends with 1 and nothing
 * started. After the run, the order is failure, account, unmatched patterns, damage.
 */
#include "app/rescuereport.h"

#include "app/consoleextraction.h"
#include "app/consolelisting.h"
#include "app/consoletext.h"
#include "app/passwordprompt.h"
#include "archive/run/extractionsession.h"

#include <QFileInfo>

int runConsoleRescue(const CommandLine &commandLine)
{
    if (commandLine.list) {
        printErr(commandLine.json ? "Error: --rescue and --json cannot be used with --list\n"
                                  : "Error: --rescue cannot be used with --list\n");
        return 1;
    }
    if (commandLine.json && !commandLine.test) {
        printErr("Error: --json goes with --test\n");
        return 1;
    }
    const bool test = commandLine.test;
    // A test writes nothing, so it needs the source but no destination.
    if (commandLine.source.isEmpty() || (!test && commandLine.destination.isEmpty())) {
        printErr("Error: --rescue needs a backup file and, to extract, a destination "
                 "(-s FILE -d FOLDER)\n");
        return 1;
    }
    ExtractionSession::Request request =
        consoleRequest(commandLine, test ? RunMode::Test : RunMode::Extract);
    request.rescue = true;
    ExtractionSession session(request);
    // The password source is built from the session itself, so it can be set no earlier than this,
    // and it has to be in place before the run.
    session.setPasswordSource(consolePasswordSource(commandLine, session));

    const bool quiet = commandLine.quiet || commandLine.json;
    // The JSON account is all that standard output holds.
    const RunOutcome outcome = runShown(session, commandLine, quiet, !test, !commandLine.json);
    if (!outcome.succeeded() || !outcome.rescued)
        return reportConsoleFailure(outcome, session, commandLine.source);

    // The text is split first so that each line passes through consoleText without its line end,
    // which is added afterwards.
    if (commandLine.json)
        printOut(rescueAccountJson(outcome.rescue));
    else
        for (const QString &line :
             rescueAccountText(outcome.rescue, test).split('\n', Qt::SkipEmptyParts))
            printErr(consoleText(line) + '\n');
    // A selection that chose nothing leaves no folder (the session removed it).
    const bool keptFolder = outcome.unmatchedPatterns.isEmpty() || outcome.walk.entries > 0;
    if (!quiet && !test && keptFolder)
        printOut("Done. Rescued into: " + consoleText(session.outputFolder()) + '\n');
    // A pattern that matched nothing decides the exit code before damage does, but after the
    // account has been printed.
    if (const int unmatched = reportUnmatched(outcome))
        return unmatched;
    return outcome.rescue.damaged() || !outcome.walk.skipped.isEmpty() || outcome.optionsInDoubt()
               ? 2
               : 0;
}
