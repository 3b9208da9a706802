#include "app/commandline.h"

#include <QCoreApplication>

CommandLine parseCommandLine(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Kestrune - Brantwell and Backup extractor"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sourceOption(
        {QStringLiteral("s"), QStringLiteral("source")},
        QStringLiteral("Backup file to open (.wpress)"), QStringLiteral("source"));
    const QCommandLineOption destinationOption(
        {QStringLiteral("d"), QStringLiteral("destination")},
        QStringLiteral("Directory to extract the backup into"), QStringLiteral("destination"));
    const QCommandLineOption passwordOption(
        {QStringLiteral("p"), QStringLiteral("password")},
        QStringLiteral("Password for encrypted backup"), QStringLiteral("password"));
    const QCommandLineOption passwordStdinOption(
        QStringLiteral("password-stdin"),
        QStringLiteral("Read the password from the first line of standard input"));
    const QCommandLineOption listOption(
        {QStringLiteral("l"), QStringLiteral("list")},
        QStringLiteral("List the entries of the backup without extracting it"));
    const QCommandLineOption testOption(
        {QStringLiteral("t"), QStringLiteral("test")},
        QStringLiteral("Decode every entry of the backup without writing anything"));
    parser.addOption(sourceOption);
    parser.addOption(destinationOption);
    parser.addOption(passwordOption);
    parser.addOption(passwordStdinOption);
    parser.addOption(listOption);
    parser.addOption(testOption);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Backup file to open (.wpress)"),
                                 QStringLiteral("[file]"));
    parser.process(*QCoreApplication::instance());

    CommandLine values;
    values.source = parser.value(sourceOption);
    const QStringList positional = parser.positionalArguments();
    if (values.source.isEmpty() && !positional.isEmpty())
        values.source = positional.first();
    values.destination = parser.value(destinationOption);
    values.password = parser.value(passwordOption);
    values.passwordStdin = parser.isSet(passwordStdinOption);
    values.list = parser.isSet(listOption);
    values.test = parser.isSet(testOption);
    return values;
}
