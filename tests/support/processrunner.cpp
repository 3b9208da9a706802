#include "tests/support/processrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// The program is started with posix_spawn and its end is learnt with waitpid, polled: nothing
// depends on a SIGCHLD reaching this process. Under ThreadSanitizer, QProcess now and then never
// learnt that a child had ended, and the test waited for it to its time limit.

namespace testsupport {

namespace {
// Where each thread of a program that outlived its time limit waits (its state, kernel wait channel
// and system call), read before it is killed: what is left to see of a hang that happens rarely.
QString threadStates(pid_t pid)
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

// One end of a pipe to the child, closed with its owner.
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct Pipe
{
    Descriptor read;
    Descriptor write;
    bool open()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        read.fd = ends[0];
        write.fd = ends[1];
        return true;
    }
};

// Everything the child has written so far, without waiting; closes the end at end of file.
void drain(Descriptor &from, QByteArray &into)
{
    char buffer[65536];
    while (from.fd >= 0) {
        const ssize_t got = ::read(from.fd, buffer, sizeof buffer);
        if (got > 0)
            into.append(buffer, int(got));
        else if (got == 0)
            from.close();
        else if (errno != EINTR)
            return; // EAGAIN: nothing more for now
    }
}

// Input goes in as the child takes it, so that a child that writes much before it reads does not
// leave both sides waiting on full pipes.
void feed(Descriptor &to, const QByteArray &input, qsizetype &written)
{
    while (to.fd >= 0 && written < input.size()) {
        const ssize_t put =
            ::write(to.fd, input.constData() + written, size_t(input.size() - written));
        if (put > 0) {
            written += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN)
                to.close(); // the child closed its standard input: the rest is not wanted
            return;
        }
    }
    if (written >= input.size())
        to.close();
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

QString systemError(int error)
{
    return qt_error_string(error);
}
} // namespace

QString kestruneExecutable()
{
    return QStringLiteral(KESTRUNE_EXECUTABLE);
}

ProcessResult runProcess(const QString &program, const QStringList &arguments,
                         const ProcessOptions &options)
{
    ProcessResult result;
    // A child that closes its standard input early must not end the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    Pipe input;
    Pipe out;
    Pipe err;
    const bool feeding = !options.input.isNull();
    const bool merged = options.channelMode == QProcess::MergedChannels;
    if ((feeding && !input.open()) || !out.open() || (!merged && !err.open())) {
        result.error = program + QStringLiteral(": no pipe: ") + systemError(errno);
        qWarning("%s", qPrintable(result.error));
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray inputFile = QFile::encodeName(options.inputFile);
    if (feeding)
        posix_spawn_file_actions_adddup2(&actions, input.read.fd, STDIN_FILENO);
    else if (!options.inputFile.isEmpty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputFile.constData(), O_RDONLY,
                                         0);
    posix_spawn_file_actions_adddup2(&actions, out.write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, merged ? out.write.fd : err.write.fd, STDERR_FILENO);
    const QByteArray directory = QFile::encodeName(options.workingDirectory);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    // A session of its own: the program has no terminal, so a password prompt can never wait for
    // the terminal the tests were started from. Signals start at their defaults, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> argumentBytes{path};
    argumentBytes.reserve(std::size_t(arguments.size()) + 1);
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.reserve(argumentBytes.size() + 1);
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    const QStringList environment = options.environment.toStringList();
    environmentBytes.reserve(std::size_t(environment.size()));
    for (const QString &variable : environment)
        environmentBytes.push_back(variable.toLocal8Bit());
    std::vector<char *> envp;
    envp.reserve(environmentBytes.size() + 1);
    for (QByteArray &variable : environmentBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        result.error = program + QStringLiteral(": ") + systemError(spawned);
        qWarning("%s", qPrintable(result.error));
        return result;
    }
    input.read.close();
    out.write.close();
    err.write.close();
    for (const Descriptor *end : {&input.write, &out.read, &err.read})
        if (end->fd >= 0)
            setNonBlocking(end->fd);

    if (options.beforeInput)
        options.beforeInput();

    QElapsedTimer clock;
    clock.start();
    qsizetype written = 0;
    int waitStatus = 0;
    bool ended = false;
    while (!ended) {
        feed(input.write, options.input, written);
        std::vector<pollfd> watched;
        if (input.write.fd >= 0)
            watched.push_back({input.write.fd, POLLOUT, 0});
        for (const Descriptor *from : {&out.read, &err.read})
            if (from->fd >= 0)
                watched.push_back({from->fd, POLLIN, 0});
        // Pipes that hang up say the child is ending; the wait itself is looked at every slice.
        const int slice = watched.empty() ? 2 : 50;
        ::poll(watched.data(), nfds_t(watched.size()), slice);
        drain(out.read, result.out);
        drain(err.read, merged ? result.out : result.err);

        const pid_t reaped = ::waitpid(pid, &waitStatus, WNOHANG);
        ended = reaped == pid || (reaped < 0 && errno != EINTR);
        if (!ended && options.timeoutMs >= 0 && clock.elapsed() > options.timeoutMs) {
            result.timedOut = true;
            result.error = program + QStringLiteral(": timed out after %1 ms (threads: %2)")
                                         .arg(options.timeoutMs)
                                         .arg(threadStates(pid));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &waitStatus, 0);
            break;
        }
    }
    // What the child wrote last; a descendant that keeps the pipes open is not waited for.
    drain(out.read, result.out);
    drain(err.read, merged ? result.out : result.err);

    if (!result.timedOut) {
        result.finished = WIFEXITED(waitStatus);
        result.status = result.finished ? WEXITSTATUS(waitStatus) : WTERMSIG(waitStatus);
        if (!result.finished)
            result.error = program + QStringLiteral(": ended by a signal");
    }
    // A run that did not finish says why in the test's log, whatever the test goes on to check.
    if (!result.finished)
        qWarning("%s; its standard error: %s", qPrintable(result.error), result.err.constData());
    return result;
}

} // namespace testsupport
