#pragma once

#include "decode/bytesink.h"

#include <QString>

// One decoding stage fed in pieces: bytes in through feed(), decoded bytes out to a sink as they
// are produced. A stage decodes one stream or one encrypted buffer and is then finished; only
// finish() can tell that the input was complete, so feed() never returns Done.
class StreamDecoder
{
public:
    enum class Status
    {
        Ok,      // more input welcome
        Done,    // finish() found the input complete and well formed
        Failed,  // error() says why
        Stopped, // the sink refused output
    };

    // What kind of failure a Failed status was, so that callers need not read the message.
    enum class Failure
    {
        None,
        Setup,        // the library could not start a decoder
        BadInput,     // empty, or shorter than the least a stream holds
        Corrupt,      // not a valid compressed stream
        BadPadding,   // decrypted, but the padding is wrong: a wrong key or damaged data
        Framing,      // chunk lengths that do not fit the content
        TrailingData, // bytes after the end of a compressed stream that begin no further stream
    };

    virtual ~StreamDecoder() = default;
    virtual Status feed(const char *data, qint64 size, ByteSink &out) = 0;
    // No more input: flush what is held back and check that the stream ended properly.
    virtual Status finish(ByteSink &out) = 0;
    // The whole input at once, on a fresh decoder: as feed() then finish(), with the same output
    // and failures, but free to decode the buffer whole where that is faster.
    virtual Status decodeAll(const char *data, qint64 size, ByteSink &out)
    {
        const Status status = feed(data, size, out);
        return status == Status::Ok ? finish(out) : status;
    }

    const QString &error() const { return errorText; }
    Failure failure() const { return failureKind; }

protected:
    Status fail(Failure kind, const QString &message)
    {
        failureKind = kind;
        errorText = message;
        return Status::Failed;
    }
    QString errorText;
    Failure failureKind = Failure::None;
};

// The failure text of input after the end of a compressed stream that begins no further stream.
extern const char UnexpectedDataAfterStream[];

// Runs a decoder over one whole buffer, under the result convention: the error text is cleared on
// entry; on failure it holds the reason and the result is empty.
QByteArray decodeWhole(StreamDecoder &decoder, const QByteArray &data, QString &error);
