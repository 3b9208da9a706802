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
    // Room for up to size bytes that a decoder of whole buffers writes in place and then hands
    // over with commit(); null when the sink has none that large (the decoder then writes through
    // write(), and the sink refuses there what it cannot take).
    virtual char *room(qint64 size)
    {
        (void)size;
        return nullptr;
    }
    // The first `used` bytes of the last room are output; the rest of it is not.
    virtual void commit(qint64 used) { (void)used; }
    // Whether the sink only counts what it is given (a test run's): then whoever decodes for it
    // may decode into memory of its own and hand over only how many bytes came (count()).
    virtual bool onlyCounts() const { return false; }
    // As size bytes written, for a sink that only counts.
    virtual void count(qint64 size) { (void)size; }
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

    char *room(qint64 size) override
    {
        const qint64 cap = limit < 0 ? qint64(MaxArraySize) : qMin(limit, qint64(MaxArraySize));
        if (size > cap - bytes.size())
            return nullptr;
        roomAt = bytes.size();
        bytes.resize(int(roomAt + size));
        return bytes.data() + roomAt;
    }
    void commit(qint64 used) override { bytes.resize(int(roomAt + used)); }

    QByteArray bytes;
    bool overflowed = false;

private:
    static constexpr int MaxArraySize = 0x7fffffff - 64;
    qint64 limit;
    qint64 roomAt = 0;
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
    bool onlyCounts() const override { return true; }
    void count(qint64 size) override { total += size; }
    qint64 total = 0;
};
