#pragma once

#include <QMetaType>
#include <QString>

// A message of a run as its maker (messages.h) made it: the text, and whether it tells of an error
// or warns. A face words each kind its own way; the text is the same for both.
struct RunMessage
{
    enum class Kind
    {
        Error,
        Warning, // the run goes on as it would have; something in it is worth knowing
    };
    Kind kind = Kind::Error;
    QString text;
};

Q_DECLARE_METATYPE(RunMessage::Kind)
