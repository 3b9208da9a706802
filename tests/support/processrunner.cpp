#include "tests/support/processrunner.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace testsupport {

namespace {
// Started in a session of its own, the program has no terminal: a password prompt can never wait
// for the terminal the tests were started from.
class SessionProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::setsid(); }
};
// Where each thread of a program that outlived its time limit waits (its state, kernel wait channel
// and system call), read before it is killed: what is left to see of a hang that happens rarely.
QString threadStates(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    QStringList states;
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        const auto read = [&](const char *name) {
            QFile file(tasks + '/' + thread + '/' + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                                  : QStringLiteral("?");
        };
        const QString stat = read("stat");
        // The state follows the command's name, which is in parentheses and may hold blanks.
        const QString state = stat.mid(stat.lastIndexOf(')') + 2, 1);
        states << QStringLiteral("%1 %2 state %3, waits in %4, system call %5")
                      .arg(thread, read("comm"), state, read("wchan"),
                           read("syscall").section(' ', 0, 0));
    }
    return states.join(QStringLiteral("; "));
}
} // namespace

QString kestruneExecutable()
{
    return QStringLiteral(KESTRUNE_EXECUTABLE);
}

ProcessResult runProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options)
{
    SessionProcess process;
    process.setProcessChannelMode(options.channelMode);
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.setProcessEnvironment(options.environment);
    if (options.input.isNull() && !options.inputFile.isEmpty())
        process.setStandardInputFile(options.inputFile);
    process.start();

    ProcessResult result;
    if (!process.waitForStarted(10000)) {
        result.error = program + QStringLiteral(": ") + process.errorString();
        qWarning("%s", qPrintable(result.error));
        return result;
    }
    if (options.beforeInput)
        options.beforeInput();
    if (!options.input.isNull()) {
        process.write(options.input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(options.timeoutMs)) {
        result.timedOut = process.state() != QProcess::NotRunning;
        result.error = program + QStringLiteral(": ") + process.errorString();
        if (result.timedOut)
            result.error += QStringLiteral(" (threads: %1)").arg(threadStates(process.processId()));
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.status = process.exitCode();
        if (!result.finished)
            result.error = program + QStringLiteral(": ended by a signal");
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // A run that did not finish says why in the test's log, whatever the test goes on to check.
    if (!result.finished)
        qWarning("%s; its standard error: %s", qPrintable(result.error), result.err.constData());
    return result;
}

} // namespace testsupport
