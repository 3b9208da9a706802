/*
 * Sets Qt's platform and the runtime folder through the environment before Qt reads it, leaving a
 * value that is already set as it is.
 */
#include "app/displaycheck.h"

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <unistd.h>

bool chooseOffscreenWithoutDisplay(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    return true;
}

void setDefaultRuntimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    // getpwuid_r rather than getpwuid: the entry lands in buffers of our own.
    passwd entry{};
    passwd *user = nullptr;
    QByteArray buffer(1024, Qt::Uninitialized);
    // ERANGE means the entry did not fit: the buffer doubles from 1024 bytes up to at most 1 MiB.
    // user stays null when no entry was found, and the variable is then left unset.
    while (getpwuid_r(geteuid(), &entry, buffer.data(), size_t(buffer.size()), &user) == ERANGE &&
           buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    if (!user)
        return;
    qputenv("XDG_RUNTIME_DIR", QByteArray("/tmp/runtime-").append(user->pw_name));
}
