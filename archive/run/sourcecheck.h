#pragma once

#include "archive/run/runoutcome.h"

#include <QString>

// What stands against reading the file at path as an archive before it is opened: it cannot be
// read, it is no regular file (a pipe would block the checks that read the end first, and a device
// never ends), or it has size 0 yet reads data (a file under /proc). RunFailure::None otherwise.
RunFailure sourceFailure(const QString &path);
