#include "app/passwordprompt.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    if (c == EOF && (text.empty() || caughtSignal))
        return false;
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    line = QByteArray(text.data(), int(text.size()));
    return true;
}

QString promptOnTerminal(int *interruptedBy)
{
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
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
    // Echo goes off before the prompt appears, so nothing typed at once is shown.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        gotLine = readLine(line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    }
    for (std::size_t i = 0; i < std::size(PromptSignals); ++i)
        sigaction(PromptSignals[i], &previous[i], nullptr);

    if (caughtSignal) {
        *interruptedBy = caughtSignal;
        return QString();
    }
    if (!gotLine) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        return QString();
    }
    return QString::fromLocal8Bit(line);
}
} // namespace

QString readPassword(bool fromStandardInput, int *interruptedBy)
{
    *interruptedBy = 0;
    if (fromStandardInput) {
        QByteArray line;
        return readLine(line) ? QString::fromLocal8Bit(line) : QString();
    }
    if (!isatty(STDIN_FILENO))
        return QString();
    return promptOnTerminal(interruptedBy);
}

void endBySignal(int signalNumber)
{
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}
