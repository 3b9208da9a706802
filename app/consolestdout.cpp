/*
 * Streams the decoded contents of the chosen entries to standard output, and screens the command
 * line for options that do not go together. runConsoleToStdout hands the session a file descriptor
 * in place of a folder, sends messages and paths to standard error, and runs the session under an
 * InterruptGuard. The outcome is then read in order: a closed pipe, another write error, a signal,
 * a broken archive, other failures, and last what was left out.
 */
#include "app/consolestdout.h"

#include "app/consoleextraction.h"
#include "app/consolelisting.h"
#include "app/consoleprogress.h"
#include "app/consoletext.h"
#include "app/interruptguard.h"
#include "app/passwordprompt.h"
#include "archive/output/errortext.h"
#include "archive/run/entryselection.h"
#include "archive/run/extractionsession.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

int refuseSelectionMisuse(const CommandLine &commandLine)
{
    // The chain stops at its first match, so one refusal is printed: --to-stdout with both --list
    // and -d names only the --list clash.
    const char *refusal = nullptr;
    if (commandLine.toStdout && (commandLine.list || commandLine.test))
        refusal = "Error: --to-stdout cannot be used with --list or --test\n";
    else if (commandLine.toStdout && !commandLine.destination.isEmpty())
        refusal = "Error: --to-stdout writes no folder; leave out -d\n";
    else if (commandLine.toStdout && commandLine.source.isEmpty())
        refusal = "Error: --to-stdout needs a backup file (-s FILE or FILE)\n";
    else if (commandLine.json && !commandLine.list && !commandLine.test)
        refusal = "Error: --json needs --list or --test\n";
    else if (commandLine.inPlace && commandLine.rescue)
        refusal = "Error: --rescue extracts into a new folder: use -d, not -C\n";
    else if (commandLine.sizes && !commandLine.list)
        refusal = "Error: --sizes goes with --list\n";
    else if ((!commandLine.patterns.isEmpty() || !commandLine.excludes.isEmpty()) &&
             !commandLine.toStdout && !commandLine.list && !commandLine.test &&
             (commandLine.source.isEmpty() || commandLine.destination.isEmpty()))
        refusal = "Error: patterns choose entries for -d, -l, -t or -O\n";
    if (refusal) {
        printErr(refusal);
        return 1;
    }
    // Told before anything is read or made, the same for a choosing pattern and for -x.
    for (const QStringList *patterns : {&commandLine.patterns, &commandLine.excludes}) {
        // The first invalid pattern ends the check; later ones are not reported.
        for (const QString &pattern : *patterns) {
            if (!EntrySelection::isValid(pattern)) {
                printErr("Error: invalid pattern '" + consoleText(pattern) + "'\n");
                return 1;
            }
        }
    }
    return 0;
}

int runConsoleToStdout(const CommandLine &commandLine)
{
    // A closed pipe is then a failed write, turned into a quiet end below.
    std::signal(SIGPIPE, SIG_IGN);
    ExtractionSession::Request request = consoleRequest(commandLine, RunMode::Extract);
    request.outputFd = STDOUT_FILENO;
    ExtractionSession session(request);
    session.setPasswordSource(consolePasswordSource(commandLine, session));
    QObject::connect(&session, &ExtractionSession::error,
                     [](const QString &message, RunMessage::Kind kind) {
                         printErr(messageLine(message, kind));
                     });

    // Standard output holds the contents: the paths go with the messages, as tar -xvO does.
    ConsoleProgress paths(ProgressStyle::None, commandLine.verbose ? stderr : nullptr);
    // With no progress style and no file for the paths, follow connects nothing and the run stays
    // silent about its entries.
    paths.follow(session);

    RunOutcome outcome;
    int interruptedBy = 0;
    {
        // The scope ends the guard right after the run, so that a later signal no longer reaches
        // the session; caught is read while the guard still stands.
        const InterruptGuard interrupts(session);
        outcome = session.run();
        interruptedBy = interrupts.caught();
    }
    // With SIGPIPE ignored, a write to a closed pipe fails with EPIPE. Ending by the signal itself
    // gives a shell 128 + 13 = 141.
    if (outcome.outputError == EPIPE)
        endBySignal(SIGPIPE);
    if (outcome.outputError != 0) {
        printErr("Error: cannot write to standard output (" +
                 errorText(outcome.outputError).toLocal8Bit() + ")\n");
        return 1;
    }
    if (interruptedBy && !outcome.succeeded()) // else it came too late to stop anything
        endBySignal(interruptedBy);
    if (outcome.failure == RunFailure::Broken) {
        printErr("Extraction failed.\n");
        adviseRescue();
        return 1;
    }
    if (!outcome.succeeded())
        return reportConsoleFailure(outcome, session, commandLine.source);
    return reportWhatWasLeftOut(outcome);
}
