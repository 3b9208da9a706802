#pragma once

#include <QIODevice>

#include <functional>

// Reads another device and tells of every read that reaches it: a reader counts its progress by
// these, not by the many small reads its buffer serves. Buffered itself, it reads the device below
// in Qt's buffer blocks or more, so that device is best opened unbuffered. The size of a device
// that can seek is asked once, when this one is opened: a file is asked again at every call.
class CountingDevice : public QIODevice
{
public:
    // Told of each read of source, with what it gave (0 or less: nothing).
    using ReadReport = std::function<void(qint64 got)>;

    CountingDevice(QIODevice &source, ReadReport report);

    // Opens this device over source, which must be open for reading already.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return source.isSequential(); }
    qint64 size() const override;
    bool seek(qint64 position) override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &source;
    ReadReport reportRead;
    qint64 knownSize = 0;
};
