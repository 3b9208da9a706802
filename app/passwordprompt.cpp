#include "app/passwordprompt.h"

#include <QByteArray>

#include <csignal>
#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {
termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void restoreTerminal()
{
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        terminalChanged = 0;
    }
}

// An interrupt while echo is off must not leave the terminal without echo.
void restoreAndReraise(int signalNumber)
{
    restoreTerminal();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// One line of standard input, without "\n" or "\r\n". @return false at the end of input.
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

QString promptOnTerminal()
{
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return QString();
    termios silent = savedTerminal;
    silent.c_lflag &= ~tcflag_t(ECHO);
    silent.c_lflag |= ECHONL;

    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
    void (*previous[5])(int);
    for (int i = 0; i < 5; ++i)
        previous[i] = std::signal(signals[i], restoreAndReraise);

    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    QByteArray line;
    bool gotLine = false;
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) == 0) {
        terminalChanged = 1;
        gotLine = readLine(line);
    }
    restoreTerminal();
    for (int i = 0; i < 5; ++i)
        std::signal(signals[i], previous[i]);
    if (!gotLine) {
        std::fputs("\n", stderr);
        std::fflush(stderr);
        return QString();
    }
    return QString::fromLocal8Bit(line);
}
} // namespace

QString readPassword(bool fromStandardInput)
{
    if (fromStandardInput) {
        QByteArray line;
        return readLine(line) ? QString::fromLocal8Bit(line) : QString();
    }
    if (!isatty(STDIN_FILENO))
        return QString();
    return promptOnTerminal();
}
