#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// How a console run shows its progress (--progress).
enum class ProgressStyle
{
    Bar,  // the bar and its percentage
    Full, // the bar, then the bytes done and to do, the speed and the time left
    None, // nothing: the other lines stay
};

// What the command line asks for.
struct CommandLine
{
    QString source;
    QString destination;
    QString password;
    bool list = false;          // print the entries instead of extracting
    bool test = false;          // decode every entry, writing nothing
    bool passwordStdin = false; // read the password from standard input's first line
    bool quiet = false;         // no progress bar and no File/To/Done lines
    ProgressStyle progress = ProgressStyle::Bar; // --progress
    bool verbose = false;                        // each kept entry's path, in archive order
    int jobs = 1;                                // decoding threads
    bool rescue = false;                         // get back what is intact from a damaged backup
    QString error; // a value the parser accepts but the program does not
    // Choosing entries, and where they go.
    QStringList patterns;     // positional arguments after the backup file (all of them with -s)
    QStringList excludes;     // -x, --exclude
    bool toStdout = false;    // -O, --to-stdout: contents to standard output, no folder
    bool restoreTimes = true; // false with --no-mtime
    bool json = false;        // --json: with -l the listing, with -t the rescue account, as JSON
    bool sizes = false;       // --sizes: with -l, decode every entry to show its real size
    bool spaceCheck = true;   // false with --no-space-check
    // -C, --directory: destination is the folder to extract into itself (a restore).
    bool inPlace = false;
    bool keepOldFiles = false; // -k, --keep-old-files: keep existing files, reporting each
    bool skipOldFiles = false; // --skip-old-files: keep existing files silently
    qint64 streamSize = -1;    // --stream-size: the size named for a backup read as a stream
};

// Declares the options on parser, lets it process the application's arguments (help, version and
// errors end the process there), and reads the values. Given arguments, it only parses them: a
// parse error is then the values' error, and nothing is printed.
CommandLine parseCommandLine(QCommandLineParser &parser, const QStringList *arguments = nullptr);

// Whether the command line asks for a run without the window: an extraction, a restore, a test, a
// listing, contents to standard output, a rescue, or only help, the version or an error. Such a run
// needs no widget application, whose platform plugin and fonts cost more than a small archive's
// whole run. Called before any application object exists; nothing is printed.
bool runsWithoutWindow(int argc, char **argv);

// The patterns, exclusions, -O, --no-mtime and --json: declared on parser, then read into values.
struct SelectionOptions
{
    SelectionOptions();
    void declare(QCommandLineParser &parser) const;
    void read(const QCommandLineParser &parser, CommandLine &values) const;

    QCommandLineOption exclude;
    QCommandLineOption toStdout;
    QCommandLineOption noMtime;
    QCommandLineOption json;
};
