#include "app/passwordprompt.h"

#include "archive/output/filedescriptor.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

#include <termios.h>
#include <unistd.h>

namespace {
constexpr int PromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
volatile sig_atomic_t caughtSignal = 0;

void noteSignal(int signalNumber)
{
    caughtSignal = signalNumber;
}

// One line of standard input, without "\n" or "\r\n". @return false at the end of input or when a
// signal interrupted the read.
bool readLine(QByteArray &line)
{
    std::string text;
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n')
        text.push_back(char(c));
    if (c == EOF && text.empty())
        return false;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    line = QByteArray(text.data(), int(text.size()));
    return true;
}

// Waits until the terminal has a byte to read. The prompt's signals are held back except while
// waiting, so that one that arrives between two reads still ends the wait rather than being noted
// while read() blocks. @return false on an interrupt.
bool waitForKey(int terminal, const sigset_t &waitingMask)
{
    for (;;) {
        if (caughtSignal)
            return false;
        pollfd key = {terminal, POLLIN, 0};
        if (ppoll(&key, 1, nullptr, &waitingMask) >= 0)
            return true;
        if (errno != EINTR)
            return true; // read() says what is wrong
    }
}

// One line typed at the terminal, read unbuffered so that a signal interrupts the wait itself.
// @return false at the end of input or on an interrupt (interrupted is then set).
bool readTypedLine(int terminal, QByteArray &line, bool &interrupted)
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signalNumber : PromptSignals)
        sigaddset(&held, signalNumber);
    sigset_t waitingMask;
    pthread_sigmask(SIG_BLOCK, &held, &waitingMask);

    std::string text;
    bool gotLine = false;
    for (;;) {
        char c;
        if (!waitForKey(terminal, waitingMask)) {
            interrupted = true;
            break;
        }
        const ssize_t n = read(terminal, &c, 1);
        if (n <= 0) {
            gotLine = !text.empty();
            break;
        }
        if (c == '\n') {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            gotLine = true;
            break;
        }
        text.push_back(c);
    }
    pthread_sigmask(SIG_SETMASK, &waitingMask, nullptr);
    if (gotLine)
        line = QByteArray(text.data(), int(text.size()));
    return gotLine;
}

const char NulOnStandardInput[] = "Error: the password on standard input holds a NUL byte";
const char NulTyped[] = "Error: the password typed holds a NUL byte";

// The password of a line, or a null string with the refusal when the line holds a NUL byte.
QString passwordOf(const QByteArray &line, const char *nulRefusal, QString *refusal)
{
    if (line.contains('\0')) {
        if (refusal)
            *refusal = QString::fromUtf8(nulRefusal);
        return QString();
    }
    return QString::fromLocal8Bit(line);
}

// Asks on the terminal open as terminal; the prompt goes to standard error when the terminal is
// standard input, else to the terminal itself.
QString promptOnTerminal(int terminal, int *interruptedBy, QString *refusal, bool again)
{
    const auto say = [terminal](const char *text) {
        if (terminal == STDIN_FILENO) {
            std::fputs(text, stderr);
            std::fflush(stderr);
        } else if (::write(terminal, text, std::strlen(text)) < 0) {
            // Nothing to do: the answer is read all the same.
        }
    };
    termios saved;
    if (tcgetattr(terminal, &saved) != 0)
        return QString();
    termios silent = saved;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ECHONL;

    // The signals interrupt the read instead of ending the process with echo still off.
    caughtSignal = 0;
    struct sigaction interrupt = {};
    interrupt.sa_handler = noteSignal;
    sigemptyset(&interrupt.sa_mask);
    struct sigaction previous[std::size(PromptSignals)];
    for (std::size_t i = 0; i < std::size(PromptSignals); ++i)
        sigaction(PromptSignals[i], &interrupt, &previous[i]);

    QByteArray line;
    bool gotLine = false;
    bool interrupted = false;
    // Echo goes off before the prompt appears, so nothing typed at once is shown.
    if (tcsetattr(terminal, TCSAFLUSH, &silent) == 0) {
        if (again)
            say("Wrong password, try again.\n");
        say("Password: ");
        gotLine = readTypedLine(terminal, line, interrupted);
        tcsetattr(terminal, TCSAFLUSH, &saved);
    }
    for (std::size_t i = 0; i < std::size(PromptSignals); ++i)
        sigaction(PromptSignals[i], &previous[i], nullptr);

    // A signal that interrupted the read may be noted only now, under a sanitizer's own handling.
    if (interrupted || caughtSignal) {
        *interruptedBy = caughtSignal ? int(caughtSignal) : SIGINT;
        return QString();
    }
    if (!gotLine) {
        say("\n");
        return QString();
    }
    return passwordOf(line, NulTyped, refusal);
}
} // namespace

QString readPassword(bool fromStandardInput, int *interruptedBy, QString *refusal, bool again)
{
    *interruptedBy = 0;
    if (refusal)
        refusal->clear();
    if (fromStandardInput) {
        QByteArray line;
        return readLine(line) ? passwordOf(line, NulOnStandardInput, refusal) : QString();
    }
    if (isatty(STDIN_FILENO))
        return promptOnTerminal(STDIN_FILENO, interruptedBy, refusal, again);
    // Standard input is in use (a pipe, a file): the terminal itself is asked, when there is one.
    const FileDescriptor terminal(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal.isOpen())
        return QString();
    return promptOnTerminal(terminal.get(), interruptedBy, refusal, again);
}

void endBySignal(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}
