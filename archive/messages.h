#pragma once

#include "archive/walkoutcome.h"

#include <QString>

// The text of each message a walk reports, made in this one place.

// The report of an entry that was skipped.
QString skipMessage(const SkippedEntry &entry);
