#pragma once

#include "decode/bytesink.h"

#include <QByteArray>

#include <functional>

// Output decoded on the reading thread, handed to the writing thread in blocks so that every file
// is written in archive order.
class QueuedSink : public ByteSink
{
public:
    using Post = std::function<void(const QByteArray &block)>;

    explicit QueuedSink(Post post);

    bool write(const char *data, qint64 size) override;
    // Hands on what is pending.
    void flush();
    // Drops what is pending, unsent.
    void drop() { pending = QByteArray(); }

private:
    static constexpr int BlockSize = 1 << 20;
    Post post;
    QByteArray pending;
};
