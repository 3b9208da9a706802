#include "archive/pipeline/queuedsink.h"

QueuedSink::QueuedSink(Post postBlock) : post(std::move(postBlock)) {}

bool QueuedSink::write(const char *data, qint64 size)
{
    if (pending.size() + size > BlockSize)
        flush();
    if (size >= BlockSize) {
        post(QByteArray(data, int(size)));
        return true;
    }
    // Grown as it fills rather than reserved whole: most entries are far smaller than a block, and
    // each block is freed on the writing thread.
    pending.append(data, int(size));
    return true;
}

void QueuedSink::flush()
{
    if (pending.isEmpty())
        return;
    post(pending);
    pending = QByteArray();
}
