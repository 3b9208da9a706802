#include "decode/bzip2decoder.h"

#include <bzlib.h>

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {
constexpr int OutputStep = 32768;
constexpr qint64 MaxInputStep = 1 << 30; // avail_in is an unsigned int

// The decoder's state is about 3.6 MB (for a 900k block), allocated afresh for every stream: the
// pages of a fresh mapping are faulted in and zeroed each time, which costs more than decoding a
// small stream. So each thread keeps the blocks of the streams it decoded and hands them to its
// next stream: an arena per decoder, and a spare arena per thread between decoders. A block of the
// decoder's large state is mapped on its own, so that it goes back to the system when its thread
// ends instead of staying in that thread's allocator.
constexpr std::size_t MappedFrom = 1 << 20;
constexpr int ArenaBlocks = 4; // the state, and the block arrays (one, or two in small mode)

struct Block
{
    void *address = nullptr;
    std::size_t length = 0;
    bool inUse = false;
};

void *newBlock(std::size_t length)
{
    if (length < MappedFrom)
        return std::malloc(length);
    void *pages = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void freeBlock(const Block &block)
{
    if (block.length < MappedFrom)
        std::free(block.address);
    else
        munmap(block.address, block.length);
}
} // namespace

// The blocks of one decoder's streams, kept from one stream to the next. Only the decoder that
// holds it touches it, so it needs no lock.
class Bzip2Arena
{
public:
    Bzip2Arena() = default;
    Bzip2Arena(const Bzip2Arena &) = delete;
    Bzip2Arena &operator=(const Bzip2Arena &) = delete;
    ~Bzip2Arena()
    {
        for (const Block &block : blocks)
            if (block.address)
                freeBlock(block);
    }

    void *allocate(std::size_t length)
    {
        // Same size first: a stream of the same block size asks for the same lengths.
        for (Block &block : blocks)
            if (block.address && !block.inUse && block.length == length) {
                block.inUse = true;
                return block.address;
            }
        // A large block of another size makes way, so that at most one is kept.
        if (length >= MappedFrom)
            for (Block &block : blocks)
                if (block.address && !block.inUse && block.length >= MappedFrom) {
                    freeBlock(block);
                    block = Block();
                }
        for (Block &block : blocks)
            if (!block.address) {
                void *address = newBlock(length);
                if (address)
                    block = {address, length, true};
                return address;
            }
        // The library holds at most three blocks at once; more is refused as out of memory.
        return nullptr;
    }

    void release(void *address)
    {
        for (Block &block : blocks)
            if (block.address == address) {
                block.inUse = false;
                return;
            }
    }

private:
    Block blocks[ArenaBlocks];
};

namespace {
void *allocate(void *opaque, int count, int size)
{
    return static_cast<Bzip2Arena *>(opaque)->allocate(std::size_t(count) * std::size_t(size));
}

void release(void *opaque, void *address)
{
    if (address)
        static_cast<Bzip2Arena *>(opaque)->release(address);
}

// The arena a decoder of this thread takes next: the one the thread's last decoder gave back.
thread_local std::unique_ptr<Bzip2Arena> spareArena;

std::unique_ptr<Bzip2Arena> takeArena()
{
    if (spareArena)
        return std::move(spareArena);
    return std::make_unique<Bzip2Arena>();
}

void giveBackArena(std::unique_ptr<Bzip2Arena> arena)
{
    if (!spareArena)
        spareArena = std::move(arena);
}
} // namespace

struct Bzip2Decoder::Stream
{
    bz_stream bz;
    bool initialised = false;

    explicit Stream(Bzip2Arena &arena)
    {
        std::memset(&bz, 0, sizeof bz);
        bz.bzalloc = allocate;
        bz.bzfree = release;
        bz.opaque = &arena;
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

Bzip2Decoder::Bzip2Decoder() : arena(takeArena())
{
    start();
}

Bzip2Decoder::~Bzip2Decoder()
{
    stream.reset();
    giveBackArena(std::move(arena));
}

StreamDecoder::Status Bzip2Decoder::start()
{
    stream.reset();
    stream = std::make_unique<Stream>(*arena);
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
