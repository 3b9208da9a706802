#include "app/commandline.h"
#include "app/consoleextraction.h"
#include "app/consoletext.h"
#include "app/desktoplaunch.h"
#include "app/displaycheck.h"

#include <QApplication>

int main(int argc, char **argv)
{
    setDefaultRuntimeDirectory();
    const bool noDisplay = chooseOffscreenWithoutDisplay(argc, argv);
    QApplication app(argc, argv);

    QCommandLineParser parser;
    const CommandLine commandLine = parseCommandLine(parser);

    if (!commandLine.source.isEmpty() && !commandLine.destination.isEmpty())
        return runConsoleExtraction(commandLine.source, commandLine.destination,
                                    commandLine.password);

    if (noDisplay) {
        printErr("Error: no display available to open the window. "
                 "Use -s FILE -d FOLDER to extract without a window.\n");
        return 1;
    }
    return runDesktop(app, commandLine.source, commandLine.password);
}
