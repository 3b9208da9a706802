#include "archive/read/countingdevice.h"

CountingDevice::CountingDevice(QIODevice &sourceDevice, ReadReport report)
    : source(sourceDevice), reportRead(std::move(report))
{
}

bool CountingDevice::open(OpenMode mode)
{
    if (!source.isReadable() || (mode & (WriteOnly | Append)))
        return false;
    knownSize = source.isSequential() ? 0 : source.size();
    return QIODevice::open(mode);
}

qint64 CountingDevice::size() const
{
    return isSequential() ? QIODevice::size() : knownSize;
}

bool CountingDevice::seek(qint64 position)
{
    // The device below moves first, as QIODevice's buffer expects of a subclass.
    return !isSequential() && source.seek(position) && QIODevice::seek(position);
}

qint64 CountingDevice::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + (isSequential() ? source.bytesAvailable() : 0);
}

qint64 CountingDevice::readData(char *data, qint64 maxSize)
{
    // QIODevice asks for nothing once its buffer is drained; the device below need not be asked.
    const qint64 got = maxSize > 0 ? source.read(data, maxSize) : 0;
    reportRead(got);
    return got;
}
