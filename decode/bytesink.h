#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where decoded bytes go: a file, memory, or nowhere.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    // @return false to stop the decoder that writes here; it then reports no error of its own.
    virtual bool write(const char *data, qint64 size) = 0;
};

// Collects everything in one array; for the whole-array decoders and small chunks.
class ByteArraySink : public ByteSink
{
public:
    // limit: the most bytes accepted before write() refuses (a negative limit: no limit but the
    // array's own).
    explicit ByteArraySink(qint64 maxBytes = -1) : limit(maxBytes) {}

    bool write(const char *data, qint64 size) override
    {
        const qint64 cap = limit < 0 ? qint64(MaxArraySize) : qMin(limit, qint64(MaxArraySize));
        if (size > cap - bytes.size()) {
            overflowed = true;
            return false;
        }
        bytes.append(data, int(size));
        return true;
    }

    QByteArray bytes;
    bool overflowed = false;

private:
    static constexpr int MaxArraySize = 0x7fffffff - 64;
    qint64 limit;
};

// Counts and drops the bytes; for a check that writes nothing.
class DiscardSink : public ByteSink
{
public:
    bool write(const char *, qint64 size) override
    {
        total += size;
        return true;
    }
    qint64 total = 0;
};
