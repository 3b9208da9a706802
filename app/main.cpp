#include "app/commandline.h"
#include "app/consoleextraction.h"
#include "app/consolestdout.h"
#include "app/consoletext.h"
#include "app/desktoplaunch.h"
#include "app/displaycheck.h"
#include "app/rescuereport.h"
#include "archive/run/sourcecheck.h"

#include <QApplication>

#include <memory>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    // A run hands blocks of 64 KiB to 16 MiB (chunks read, their decoded output, queued blocks)
    // from thread to thread, thousands a second. glibc maps each such block afresh and unmaps it
    // once freed: page faults for every block, and a flush of the address translations on every
    // core the run uses for every unmapping. Kept in the heap instead, and the heap's top given
    // back only past 64 MiB, freed blocks are reused; the pipeline's budget bounds what is in use
    // at once. Two arenas at most, so that a block freed by one thread is reused by any other
    // rather than held for its own: a run of fifteen threads holds less than with an arena each.
    // NOLINTBEGIN(concurrency-mt-unsafe): no other thread exists yet.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_ARENA_MAX, 2);
    // NOLINTEND(concurrency-mt-unsafe)
    // A closed standard input is held by a descriptor that cannot be read: nothing opened later
    // takes its number and is read as the backup.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0)
        ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    setDefaultRuntimeDirectory();
    // The widget application only for the window: Qt's own advice for a program with a batch mode.
    const bool console = runsWithoutWindow(argc, argv);
    const bool noDisplay = !console && chooseOffscreenWithoutDisplay(argc, argv);
    const std::unique_ptr<QCoreApplication> app =
        console ? std::make_unique<QCoreApplication>(argc, argv)
                : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));

    QCommandLineParser parser;
    const CommandLine commandLine = parseCommandLine(parser);
    if (!commandLine.error.isEmpty()) {
        printErr(consoleText(commandLine.error) + '\n');
        return 1;
    }

    if (const int refused = refuseSelectionMisuse(commandLine))
        return refused;
    if (commandLine.toStdout)
        return runConsoleToStdout(commandLine);
    if (commandLine.rescue || (commandLine.json && commandLine.test))
        return runConsoleRescue(commandLine);
    if (commandLine.list || commandLine.test) {
        if (commandLine.list && commandLine.test) {
            printErr("Error: --list and --test cannot be used together\n");
            return 1;
        }
        if (commandLine.source.isEmpty()) {
            printErr("Error: --list and --test need a backup file (-s FILE or FILE)\n");
            return 1;
        }
        return commandLine.list ? runConsoleList(commandLine) : runConsoleTest(commandLine);
    }
    if (!commandLine.source.isEmpty() && !commandLine.destination.isEmpty())
        return runConsoleExtraction(commandLine);

    // The window lists an archive before it extracts it, and a stream can be read only once.
    if (!commandLine.source.isEmpty() && readsAsStream(commandLine.source)) {
        printErr("Error: the window cannot read a backup from a stream; extract it with "
                 "-d FOLDER or -C FOLDER\n");
        return 1;
    }
    if (noDisplay) {
        printErr("Error: no display available to open the window. "
                 "Use -s FILE -d FOLDER to extract without a window.\n");
        return 1;
    }
    return runDesktop(static_cast<QApplication &>(*app), commandLine.source, commandLine.password);
}
