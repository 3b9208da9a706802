#include "app/rescuereport.h"

#include "app/consoleextraction.h"
#include "app/consoletext.h"
#include "app/interruptguard.h"
#include "app/passwordprompt.h"
#include "archive/extractionsession.h"

#include <QFileInfo>

int runConsoleRescue(const CommandLine &commandLine)
{
    if (commandLine.list) {
        printErr("Error: --rescue and --json cannot be used with --list\n");
        return 1;
    }
    if (commandLine.json && !commandLine.test) {
        printErr("Error: --json goes with --test\n");
        return 1;
    }
    const bool test = commandLine.test;
    if (commandLine.source.isEmpty() || (!test && commandLine.destination.isEmpty())) {
        printErr("Error: --rescue needs a backup file and, to extract, a destination "
                 "(-s FILE -d FOLDER)\n");
        return 1;
    }
    ExtractionSession::Request request;
    request.mode = test ? RunMode::Test : RunMode::Extract;
    request.source = commandLine.source;
    request.destination = commandLine.destination;
    request.password = commandLine.password;
    request.jobs = commandLine.jobs;
    request.rescue = true;
    ExtractionSession session(request);
    session.setPasswordSource(consolePasswordSource(commandLine, session));

    const bool quiet = commandLine.quiet || commandLine.json;
    bool walked = false;
    QObject::connect(&session, &ExtractionSession::walkStarting, [&] {
        walked = true;
        if (quiet)
            return;
        printOut("File : " + consoleText(QFileInfo(commandLine.source).fileName()) + '\n');
        if (!test)
            printOut("To   : " + consoleText(session.outputFolder()) + '\n');
    });
    ProgressBar bar;
    if (!quiet)
        QObject::connect(&session, &ExtractionSession::progress,
                         [&bar](float percent) { bar.draw(percent); });
    QObject::connect(&session, &ExtractionSession::error, &printError);

    RunOutcome outcome;
    int interruptedBy = 0;
    {
        const InterruptGuard interrupts(session);
        outcome = session.run();
        interruptedBy = interrupts.caught();
    }
    if (walked && !quiet)
        printOut("\n");
    if (interruptedBy) {
        printErr("Interrupted: the partly extracted folder was removed.\n");
        endBySignal(interruptedBy);
    }
    if (!outcome.succeeded() || !outcome.rescued)
        return reportRunFailure(outcome, session, commandLine.source);

    if (commandLine.json)
        printOut(rescueAccountJson(outcome.rescue));
    else
        for (const QString &line :
             rescueAccountText(outcome.rescue, test).split('\n', Qt::SkipEmptyParts))
            printErr(consoleText(line) + '\n');
    if (!quiet && !test)
        printOut("Done. Rescued into: " + consoleText(session.outputFolder()) + '\n');
    return outcome.rescue.damaged() || !outcome.walk.skipped.isEmpty() ? 2 : 0;
}
