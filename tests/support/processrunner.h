#pragma once

// Runs a program from a test and collects what it did: build/kestrune by default, or any other
// program (mount, python3) that a test drives.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

// The program under test, build/kestrune.
QString kestruneExecutable();

struct ProcessOptions
{
    QString workingDirectory; // empty: the test's own
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sanitizer builds run several times slower, hence the generous default. -1: no limit.
    int timeoutMs = 180000;
    QProcess::ProcessChannelMode channelMode = QProcess::SeparateChannels;
    // Standard input: input's whole content when it is not null, else the file inputFile (empty:
    // the test's own standard input).
    QByteArray input;
    QString inputFile = QProcess::nullDevice();
    // Called once the program has started, before input is written: a program that reads its
    // standard input at some point waits there while the test acts (plants files, say); or the
    // test acts on the running program (signals it), and the runner then waits for its end.
    std::function<void()> beforeInput;
};

struct ProcessResult
{
    bool finished = false; // started, ended within the time limit, and not by a signal
    bool timedOut = false; // killed at the time limit
    int status = -1;       // the exit code when finished
    QByteArray out;        // everything, when the channels are merged
    QByteArray err;
    QString error; // why it did not start or finish, for a failure message
};

ProcessResult runProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options = ProcessOptions());

inline ProcessResult runKestrune(const QStringList &arguments,
                                 const ProcessOptions &options = ProcessOptions())
{
    return runProcess(kestruneExecutable(), arguments, options);
}

} // namespace testsupport
