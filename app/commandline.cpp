/*
 * Turns the command line into a CommandLine value and tells early whether the run needs a window.
 * parseCommandLine declares the options, has the parser read the arguments, then copies the
 * answers into the struct and checks the values Qt cannot judge. SelectionOptions takes the same
 * two steps, declare before the parse and read after it, for the options that choose entries and
 * shape their output. runsWithoutWindow goes through parseCommandLine with a parser of its own, so
 * both share one set of options and one reading of them. A refused value ends nothing here: it
 * leaves a message in error, which the caller has to look at.
 */
#include "app/commandline.h"

#include "archive/pipeline/usablecores.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {
// Sets streamSize only for a value it accepts. A refused one leaves the field at -1, its default,
// and fills error instead.
void readStreamSize(const QString &text, CommandLine &values)
{
    // Digits alone: a sign, spaces or a unit would be read as something else by someone.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Stays false when the pattern does not match, since toLongLong is then not called: "12k" is
    // refused without a conversion.
    bool ok = false;
    // toLongLong clears ok when the digits exceed a qint64: 9223372036854775807 is taken,
    // 9223372036854775808 gives ok = false and ends in the error.
    const qint64 size = digits.match(text).hasMatch() ? text.toLongLong(&ok) : 0;
    // ok alone would let "0" through: it is all digits and converts cleanly, but the size must be
    // above 0.
    if (ok && size > 0)
        values.streamSize = size;
    else
        values.error =
            QStringLiteral("Error: --stream-size takes a number of bytes above 0, not %1")
                .arg(text);
}
} // namespace

// Works in three stages whose order matters: declare every option, parse, then read. An option
// added after the parse would be reported as unknown. error holds one message, and a later check
// replaces an earlier one: with both --progress=x and --jobs 0, the text about --jobs remains.
CommandLine parseCommandLine(QCommandLineParser &parser, const QStringList *arguments)
{
    // Qt prints its own usage line first, "Usage: kestrune [options] [file] [pattern...]": the
    // lines below it name every mode and the options each takes.
    parser.setApplicationDescription(QStringLiteral(
        "       kestrune -d FOLDER [SHOWN] [--rescue] [--no-mtime] [--no-space-check]\n"
        "                (FILE | -s FILE) [PATTERN...]                     extract\n"
        "       kestrune -C FOLDER [SHOWN] [-k | --skip-old-files] [--no-mtime]\n"
        "                [--no-space-check] (FILE | -s FILE) [PATTERN...]  restore into FOLDER\n"
        "       kestrune -t [SHOWN] [--rescue] [--json] FILE [PATTERN...]  test\n"
        "       kestrune -l [READ] [--sizes] [--json] FILE [PATTERN...]    list\n"
        "       kestrune -O [READ] [--verbose] FILE [PATTERN...]           print contents\n"
        "       kestrune [-p PASSWORD] [FILE]                              the window\n"
        "       kestrune -h | --help | --help-all | -v | --version\n"
        "  READ:  -p PASSWORD | --password-stdin, -j N, -x PATTERN (repeated)\n"
        "  SHOWN: READ, -q, --progress=bar|full|none, --verbose, --stream-size BYTES\n"
        "\n"
        "Kestrune - Brantwell and Backup extractor\n"
        "\n"
        "Further arguments after the backup file are patterns: only the entries they match are\n"
        "extracted, listed, tested or written out. A pattern is matched against the path that -l\n"
        "shows; *, ? and [...] match within one folder name, ** across folders, and a folder\n"
        "chooses everything below it. With -s, every argument is a pattern.\n"
        "  kestrune -s site.wpress -d out database.sql 'wp-content/themes/*/style.css'\n"
        "  kestrune -O site.wpress database.sql | mysql site\n"
        "\n"
        "Exit status, and what each leaves behind (-t, -l and -O make no folder):\n"
        "  0  every chosen entry was extracted and the folder is kept (with -t:\n"
        "     decoded; -l: listed; -O: written out; --rescue: the backup is intact)\n"
        "  2  the backup was read to its end and the output folder is kept, but\n"
        "     some files were skipped (each is reported), a pattern matched nothing\n"
        "     while others chose entries, or the options the entries were decoded\n"
        "     by are in doubt (with -t: also entries an extraction would skip;\n"
        "     --rescue: anything lost or damaged, all that is intact kept)\n"
        "  1  any failure: the output folder is removed, or was never made (also\n"
        "     when the patterns chose nothing); with -t and -l --sizes also an\n"
        "     entry that does not decode\n"
        "An extraction or rescue stopped by SIGINT, SIGTERM or SIGHUP removes its\n"
        "output folder and ends by that signal (the shell reports 130, 143 or 129);\n"
        "-O whose reader closes the pipe ends with 141.\n"
        "\n"
        "-C FOLDER extracts into FOLDER itself, which must exist: a file of the backup\n"
        "replaces a file of the same path there (-k and --skip-old-files keep it), folders\n"
        "merge, and files the backup does not hold are left alone. Nothing is put in place\n"
        "until the whole backup has been read: a failure (status 1) or a signal leaves\n"
        "FOLDER as it was. Status 2 also when -k kept a file, or when something that is not\n"
        "a regular file stands where a file goes (it is never replaced)."));
    // Declares -h, --help and --help-all. process() acts on them and on --version by printing and
    // exiting, while parse() only records that they were set, which runsWithoutWindow relies on.
    parser.addHelpOption();
    parser.addVersionOption();
    // The last argument names the option's value and so makes the parser demand one. An option
    // built without it, such as --list, is a plain switch that is read with isSet.
    const QCommandLineOption sourceOption({QStringLiteral("s"), QStringLiteral("source")},
                                          QStringLiteral("Backup file to open (.wpress)"),
                                          QStringLiteral("source"));
    const QCommandLineOption destinationOption(
        {QStringLiteral("d"), QStringLiteral("destination")},
        QStringLiteral("Directory to extract the backup into"), QStringLiteral("destination"));
    const QCommandLineOption passwordOption({QStringLiteral("p"), QStringLiteral("password")},
                                            QStringLiteral("Password for encrypted backup"),
                                            QStringLiteral("password"));
    const QCommandLineOption passwordStdinOption(
        QStringLiteral("password-stdin"),
        QStringLiteral("Read the password from the first line of standard input"));
    const QCommandLineOption listOption(
        {QStringLiteral("l"), QStringLiteral("list")},
        QStringLiteral("List the entries of the backup without extracting it"));
    const QCommandLineOption testOption(
        {QStringLiteral("t"), QStringLiteral("test")},
        QStringLiteral("Decode every entry of the backup without writing anything"));
    const QCommandLineOption jobsOption(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Threads that decode compressed and encrypted content (default: one per "
                       "core; 1 decodes on one thread)"),
        QStringLiteral("N"));
    // The help text lists options in the order they are added, not the order they are built.
    // addOption refuses a name that is already declared, so each name has to be unique across this
    // function, SelectionOptions and the help and version options.
    parser.addOption(sourceOption);
    parser.addOption(destinationOption);
    parser.addOption(passwordOption);
    parser.addOption(passwordStdinOption);
    parser.addOption(listOption);
    parser.addOption(testOption);
    const QCommandLineOption quietOption(
        {QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Draw no progress bar and print only messages and the closing summary"));
    parser.addOption(jobsOption);
    parser.addOption(quietOption);
    const QCommandLineOption progressOption(
        QStringLiteral("progress"),
        QStringLiteral("What is drawn while extracting or testing: bar (the default), full (the "
                       "bar, the bytes done and to do, the speed and the time left) or none"),
        QStringLiteral("style"));
    // Has no short form: -v already belongs to --version through addVersionOption.
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"),
        QStringLiteral("Print the path of each entry as it is extracted or tested, in archive "
                       "order (with -O on standard error)"));
    const QCommandLineOption streamSizeOption(
        QStringLiteral("stream-size"),
        QStringLiteral("The size of a backup read from a stream, as its producer names it (a "
                       "download's length): the progress is then a percentage of it. A file's "
                       "own size goes before it"),
        QStringLiteral("BYTES"));
    parser.addOption(progressOption);
    parser.addOption(verboseOption);
    parser.addOption(streamSizeOption);
    // Holds the option objects for both steps: declare here, before the parse, and read below,
    // after it.
    const SelectionOptions selectionOptions;
    selectionOptions.declare(parser);
    const QCommandLineOption rescueOption(
        QStringLiteral("rescue"),
        QStringLiteral("Extract every intact file of a damaged backup, keep the folder, and "
                       "account for what was lost (exit status 2 when anything was); the free "
                       "space is not checked, as a damaged backup's size is not known"));
    parser.addOption(rescueOption);
    const QCommandLineOption sizesOption(
        QStringLiteral("sizes"),
        QStringLiteral("With -l: decode every entry, as -t does, and show its size beside the "
                       "size it takes in the backup"));
    parser.addOption(sizesOption);
    const QCommandLineOption noSpaceCheckOption(
        QStringLiteral("no-space-check"),
        QStringLiteral("Extract even when the destination seems to have too little free space"));
    parser.addOption(noSpaceCheckOption);
    const QCommandLineOption directoryOption(
        {QStringLiteral("C"), QStringLiteral("directory")},
        QStringLiteral("Extract into this existing folder itself, all or nothing (see below)"),
        QStringLiteral("folder"));
    const QCommandLineOption keepOldOption(
        {QStringLiteral("k"), QStringLiteral("keep-old-files")},
        QStringLiteral("With -C: keep the files that are there, and report each one kept"));
    const QCommandLineOption skipOldOption(
        QStringLiteral("skip-old-files"),
        QStringLiteral("With -C: keep the files that are there, silently"));
    parser.addOption(directoryOption);
    parser.addOption(keepOldOption);
    parser.addOption(skipOldOption);
    // Positional arguments are declared for the help text alone; the parser does not enforce their
    // number. The third string is what appears in the usage line, here [file], followed by
    // [pattern...].
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("Backup file to open (.wpress)"),
                                 QStringLiteral("[file]"));
    parser.addPositionalArgument(QStringLiteral("pattern"),
                                 QStringLiteral("Entries to work on (see above)"),
                                 QStringLiteral("[pattern...]"));
    // Starts with the defaults of the struct, so a field that no option touches below keeps its
    // own, such as Bar for progress.
    CommandLine values;
    if (arguments) {
        // A failed parse does not return early: the values below are still read from whatever the
        // parser took in.
        if (!parser.parse(*arguments))
            values.error = parser.errorText();
    } else {
        // Needs an application object to exist, as the pointer is dereferenced. runsWithoutWindow
        // is called before there is one, which is why it passes its arguments instead.
        parser.process(*QCoreApplication::instance());
    }

    // value() gives an empty string for an option that is absent and the last value for one that
    // is repeated: -s a -s b opens b.
    values.source = parser.value(sourceOption);
    const QStringList positional = parser.positionalArguments();
    // An empty -s counts as none. SelectionOptions::read makes the same test to drop this argument
    // from the patterns; if the two differed, the backup's own name could be taken for a pattern,
    // or a pattern lost.
    if (values.source.isEmpty() && !positional.isEmpty())
        values.source = positional.first();
    values.destination = parser.value(destinationOption);
    values.password = parser.value(passwordOption);
    values.passwordStdin = parser.isSet(passwordStdinOption);
    values.list = parser.isSet(listOption);
    values.test = parser.isSet(testOption);
    values.quiet = parser.isSet(quietOption);
    values.verbose = parser.isSet(verboseOption);
    // Checked first because an absent option reads as an empty string, which would fall through to
    // the error. The comparison is exact: "Full" is refused, and progress then stays Bar.
    if (parser.isSet(progressOption)) {
        const QString style = parser.value(progressOption);
        if (style == QLatin1String("bar"))
            values.progress = ProgressStyle::Bar;
        else if (style == QLatin1String("full"))
            values.progress = ProgressStyle::Full;
        else if (style == QLatin1String("none"))
            values.progress = ProgressStyle::None;
        else
            values.error =
                QStringLiteral("Error: --progress takes bar, full or none, not %1").arg(style);
    }
    if (parser.isSet(streamSizeOption))
        readStreamSize(parser.value(streamSizeOption), values);
    selectionOptions.read(parser, values);
    // Comes after source is settled, so that it covers both "-s -" and a positional "-". Standard
    // input can be read through once, and it cannot give both the password line and the backup.
    if (values.passwordStdin && values.source == QLatin1String("-"))
        values.error = QStringLiteral("Error: standard input holds the backup; give the password "
                                      "with -p or at the prompt");
    values.rescue = parser.isSet(rescueOption);
    values.sizes = parser.isSet(sizesOption);
    // The option switches something off, so the flag is inverted: without --no-space-check the
    // check is on.
    values.spaceCheck = !parser.isSet(noSpaceCheckOption);
    if (parser.isSet(directoryOption)) {
        // Has to look at destination before the next line overwrites it with the folder of -C;
        // afterwards a value from -d could not be told apart.
        if (!values.destination.isEmpty())
            values.error = QStringLiteral("Error: use either -d or -C, not both");
        // -d and -C share this field, and inPlace tells them apart: with it set, the folder is one
        // to restore into, not one to create.
        values.destination = parser.value(directoryOption);
        values.inPlace = true;
    }
    // Both flags may be set together; consoleRequest then lets -k win, so the files kept are
    // reported.
    values.keepOldFiles = parser.isSet(keepOldOption);
    values.skipOldFiles = parser.isSet(skipOldOption);
    // The default is one thread per usable core, not the 1 the struct starts with. -j replaces it
    // below.
    values.jobs = usableCores();
    if (parser.isSet(jobsOption)) {
        bool ok = false;
        const int jobs = parser.value(jobsOption).toInt(&ok);
        // ok catches text that is no number or does not fit an int; the range then refuses 0 and
        // 1025 but takes 1 and 1024.
        if (!ok || jobs < 1 || jobs > 1024)
            values.error = QStringLiteral("Error: --jobs takes a number from 1 to 1024, not %1")
                               .arg(parser.value(jobsOption));
        // Assigned even when the value was refused, where it may be 0 or out of range: error must
        // be checked before jobs is used.
        values.jobs = jobs;
    }
    return values;
}

bool runsWithoutWindow(int argc, char **argv)
{
    QStringList arguments;
    // Starts at argv[0] on purpose: the parser takes the first element for the program's name and
    // skips it, so leaving it out would lose the first real argument.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    // The parser is passed in by reference so that its unknown options and error text can be asked
    // for after the call.
    const CommandLine values = parseCommandLine(parser, &arguments);
    // Arguments the parser does not know may be the widget application's own (-platform, -style),
    // which only it takes out of the list: such a command line keeps the widget application.
    if (!parser.unknownOptionNames().isEmpty() || !parser.errorText().isEmpty())
        return false;
    // The help and version options are asked for by name, as their objects are not kept. -C needs
    // no test of its own, since it fills destination. So "-d out a.wpress" runs without a window,
    // while "a.wpress" alone opens one.
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all")) ||
           parser.isSet(QStringLiteral("version")) || values.list || values.test ||
           values.toStdout || values.rescue ||
           (!values.source.isEmpty() && !values.destination.isEmpty());
}

// Only exclude names a value and so takes one; the other three are switches.
SelectionOptions::SelectionOptions()
    : exclude({QStringLiteral("x"), QStringLiteral("exclude")},
              QStringLiteral("Leave out the entries that pattern matches (may be repeated)"),
              QStringLiteral("pattern")),
      toStdout({QStringLiteral("O"), QStringLiteral("to-stdout")},
               QStringLiteral("Write the contents of the chosen entries to standard output, one "
                              "after another, instead of into a folder")),
      noMtime(QStringLiteral("no-mtime"),
              QStringLiteral("Give extracted files the time of extraction, not the modification "
                             "time stored in the backup")),
      json(QStringLiteral("json"),
           QStringLiteral("With -l: print the listing as one JSON document; with -t: "
                          "test as a rescue does and print its account as JSON"))
{
}

// Must run before the parser parses, and once per parser, since a second declaration of the same
// names is refused.
void SelectionOptions::declare(QCommandLineParser &parser) const
{
    parser.addOption(exclude);
    parser.addOption(toStdout);
    parser.addOption(noMtime);
    parser.addOption(json);
}

// Needs a parser that has parsed and on which --source is declared too, which parseCommandLine
// does.
void SelectionOptions::read(const QCommandLineParser &parser, CommandLine &values) const
{
    // With -s every positional argument is a pattern; without it, the first is the backup file.
    values.patterns = parser.positionalArguments();
    // Looks --source up by name because its option object is local to parseCommandLine. For "-l
    // a.wpress b c" the patterns become b and c; for "-l -s a.wpress b c" nothing is removed and
    // they are the same.
    if (parser.value(QStringLiteral("source")).isEmpty() && !values.patterns.isEmpty())
        values.patterns.removeFirst();
    // values() collects every -x in the order given, where value() would keep only the last.
    values.excludes = parser.values(exclude);
    values.toStdout = parser.isSet(toStdout);
    // Inverted like spaceCheck: stored times are restored unless --no-mtime is given.
    values.restoreTimes = !parser.isSet(noMtime);
    values.json = parser.isSet(json);
}
