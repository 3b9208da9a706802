#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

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
    int jobs = 1;               // decoding threads
    bool rescue = false;        // get back what is intact from a damaged backup
    bool json = false;          // with --test: the rescue account as JSON on standard output
    QString error;              // a value the parser accepts but the program does not
};

// Declares the options on parser, lets it process the application's arguments (help, version and
// errors end the process there), and reads the values.
CommandLine parseCommandLine(QCommandLineParser &parser);
