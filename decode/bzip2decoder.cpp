#include "decode/bzip2decoder.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {
constexpr int OutputStep = 32768;
constexpr qint64 MaxInputStep = 1 << 30; // avail_in is an unsigned int

// The decoder's state is about 3.6 MB. Mapped on its own, it goes back to the system when the
// stream ends, instead of staying in the allocator of every thread that ever decoded a stream.
constexpr std::size_t MappedFrom = 1 << 20;
constexpr std::size_t HeaderSize = 16; // keeps the block aligned; holds the mapped length or 0

void *allocate(void *, int count, int size)
{
    const std::size_t length = std::size_t(count) * std::size_t(size) + HeaderSize;
    char *block;
    std::size_t mapped = 0;
    if (length >= MappedFrom) {
        void *pages =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return nullptr;
        block = static_cast<char *>(pages);
        mapped = length;
    } else {
        block = static_cast<char *>(std::malloc(length));
        if (!block)
            return nullptr;
    }
    std::memcpy(block, &mapped, sizeof mapped);
    return block + HeaderSize;
}

void release(void *, void *address)
{
    if (!address)
        return;
    char *block = static_cast<char *>(address) - HeaderSize;
    std::size_t mapped;
    std::memcpy(&mapped, block, sizeof mapped);
    if (mapped)
        munmap(block, mapped);
    else
        std::free(block);
}
} // namespace

struct Bzip2Decoder::Stream
{
    bz_stream bz;
    bool initialised = false;

    Stream()
    {
        std::memset(&bz, 0, sizeof bz);
        bz.bzalloc = allocate;
        bz.bzfree = release;
    }
    ~Stream()
    {
        if (initialised)
            BZ2_bzDecompressEnd(&bz);
    }
};

namespace {
// "BZh" and a block size digit: the start of every bzip2 stream.
constexpr int MagicLength = 4;
bool isStreamStart(const QByteArray &bytes)
{
    return bytes.size() == MagicLength && bytes.startsWith("BZh") && bytes[3] >= '1' &&
           bytes[3] <= '9';
}
} // namespace

Bzip2Decoder::Bzip2Decoder()
{
    start();
}

Bzip2Decoder::~Bzip2Decoder() = default;

StreamDecoder::Status Bzip2Decoder::start()
{
    stream = std::make_unique<Stream>();
    const int status = BZ2_bzDecompressInit(&stream->bz, 0, 0);
    if (status != BZ_OK)
        return state = fail(Failure::Setup, QStringLiteral("bzip2 init failed: %1").arg(status));
    stream->initialised = true;
    ended = false;
    return state;
}

StreamDecoder::Status Bzip2Decoder::trailingData()
{
    return state = fail(Failure::TrailingData, QString::fromLatin1(UnexpectedDataAfterStream));
}

StreamDecoder::Status Bzip2Decoder::feed(const char *data, qint64 size, ByteSink &out)
{
    if (state != Status::Ok || size <= 0)
        return state;
    received += size;
    while (size > 0 && state == Status::Ok) {
        if (!ended) {
            const qint64 used = run(data, size, false, out);
            data += used;
            size -= used;
            continue;
        }
        // Concatenated streams are decoded one after the other, as bzip2 itself does; anything
        // else after a stream's end is not part of the payload.
        const qint64 take = qMin<qint64>(MagicLength - nextStream.size(), size);
        nextStream.append(data, int(take));
        data += take;
        size -= take;
        if (nextStream.size() < MagicLength)
            break;
        if (!isStreamStart(nextStream))
            return trailingData();
        if (start() != Status::Ok)
            return state;
        const QByteArray held = nextStream;
        nextStream.clear();
        run(held.constData(), held.size(), false, out);
    }
    return state;
}

StreamDecoder::Status Bzip2Decoder::finish(ByteSink &out)
{
    if (state != Status::Ok)
        return state;
    if (received == 0)
        return state = fail(Failure::BadInput, QStringLiteral("bzip2: empty input"));
    if (!ended) {
        run(nullptr, 0, true, out);
        if (state != Status::Ok)
            return state;
    }
    if (!nextStream.isEmpty())
        return trailingData();
    return state = Status::Done;
}

qint64 Bzip2Decoder::run(const char *data, qint64 size, bool last, ByteSink &out)
{
    char buffer[OutputStep];
    bz_stream &bz = stream->bz;
    const qint64 step = qMin(size, MaxInputStep);
    bz.next_in = const_cast<char *>(data);
    bz.avail_in = unsigned(step);
    for (;;) {
        bz.next_out = buffer;
        bz.avail_out = OutputStep;
        const int status = BZ2_bzDecompress(&bz);
        const qint64 produced = OutputStep - bz.avail_out;
        if (produced > 0 && !out.write(buffer, produced)) {
            state = Status::Stopped;
            break;
        }
        if (status == BZ_STREAM_END) {
            ended = true;
            break;
        }
        if (status != BZ_OK) {
            state = fail(Failure::Corrupt,
                         QStringLiteral("bzip2 decompression failed: %1").arg(status));
            break;
        }
        if (bz.avail_in == 0 && bz.avail_out != 0) {
            // All input taken and nothing more to give: wait for more, or, with no more to come,
            // the stream was cut short and no further call can make progress.
            if (!last)
                break;
            if (produced == 0) {
                state =
                    fail(Failure::Corrupt,
                         QStringLiteral("bzip2 decompression failed: %1").arg(BZ_UNEXPECTED_EOF));
                break;
            }
        }
    }
    return step - qint64(bz.avail_in);
}

QByteArray decompressBzip2(const QByteArray &data, QString &error)
{
    error.clear();
    if (data.isEmpty()) {
        error = QStringLiteral("bzip2: empty input");
        return {};
    }
    Bzip2Decoder decoder;
    return decodeWhole(decoder, data, error);
}
