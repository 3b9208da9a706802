// The stream read ahead on a thread of its own: what a pipe carries comes out whole and in order
// whatever the sizes written and asked for, every read is filled unless the stream ends, a stop
// ends a read that waits on a stalled producer, a failing stream reads as a failure, and the
// reader goes at once, even while its producer stalls or runs ahead of it.

#include "archive/read/readahead.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace {
// Long enough for no healthy reader to need it: a hang fails the test rather than stalling it.
constexpr std::chrono::seconds Hang(60);

QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 4099) & 0xff);
    return bytes;
}

// A pipe whose write end a thread of the test feeds; the read end goes to the reader under test.
class Pipe
{
public:
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            readEnd = ends[0];
            writeEnd = ends[1];
        }
    }
    ~Pipe()
    {
        closeWriteEnd();
        if (readEnd >= 0)
            ::close(readEnd);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    bool isOpen() const { return readEnd >= 0; }
    bool write(const char *data, qint64 size)
    {
        while (size > 0) {
            const ssize_t n = ::write(writeEnd, data, std::size_t(size));
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }

    int readEnd = -1;
    int writeEnd = -1;
};
} // namespace

class TestReadAhead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theStreamComesOutWholeAndInOrder_data();
    void theStreamComesOutWholeAndInOrder();
    void aStopEndsAReadWaitingOnAStalledProducer();
    void aStreamThatCannotBeReadFails();
    void theReaderGoesWhileItsProducerStallsOrRunsAhead_data();
    void theReaderGoesWhileItsProducerStallsOrRunsAhead();
};

void TestReadAhead::initTestCase()
{
    // A producer that writes to a pipe nobody reads any more gets an error, not the signal.
    ::signal(SIGPIPE, SIG_IGN);
}

void TestReadAhead::theStreamComesOutWholeAndInOrder_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("written"); // bytes per write of the producer
    QTest::addColumn<int>("asked");   // bytes per read of the consumer
    QTest::addColumn<bool>("pauses"); // the producer pauses now and then

    QTest::newRow("nothing at all") << 0 << 1 << 4096 << false;
    QTest::newRow("a byte at a time, read a byte at a time") << 3000 << 1 << 1 << false;
    QTest::newRow("small writes, large reads") << 3 << 7 << (3 << 20) << true;
    QTest::newRow("blocks, read in odd sizes") << (5 << 20) + 13 << 65536 << 4099 << false;
    QTest::newRow("large writes, read in larger")
        << (9 << 20) + 1 << (1 << 20) + 5 << (3 << 20) + 7 << false;
    QTest::newRow("a slow producer") << (2 << 20) + 77 << 100003 << (1 << 20) << true;
}

void TestReadAhead::theStreamComesOutWholeAndInOrder()
{
    QFETCH(int, total);
    QFETCH(int, written);
    QFETCH(int, asked);
    QFETCH(bool, pauses);

    const QByteArray sent = pattern(total);
    Pipe pipe;
    QVERIFY(pipe.isOpen());
    std::thread producer([&] {
        for (int at = 0; at < total; at += written) {
            if (!pipe.write(sent.constData() + at, qMin(written, total - at)))
                break;
            if (pauses && (at / written) % 5 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pipe.closeWriteEnd();
    });
    QByteArray received;
    QList<qint64> shortReads;
    {
        const std::unique_ptr<ReadAhead> reader = ReadAhead::start(pipe.readEnd, nullptr);
        QVERIFY(reader);
        QByteArray block(asked, Qt::Uninitialized);
        for (;;) {
            const qint64 got = reader->read(block.data(), asked);
            QVERIFY(got >= 0);
            received.append(block.constData(), int(got));
            if (got < asked)
                shortReads << got;
            if (got == 0)
                break;
        }
    }
    producer.join();
    QCOMPARE(received.size(), sent.size());
    QVERIFY(received == sent);
    // Filled whole but for the last read or two: the end's short read, then the empty one.
    QVERIFY2(shortReads.size() <= 2 && shortReads.last() == 0,
             qPrintable(QStringLiteral("short reads: %1").arg(shortReads.size())));
}

void TestReadAhead::aStopEndsAReadWaitingOnAStalledProducer()
{
    Pipe pipe;
    QVERIFY(pipe.isOpen());
    const QByteArray first = pattern(1000);
    QVERIFY(pipe.write(first.constData(), first.size()));
    std::atomic<bool> stop{false};
    auto reader = std::async(std::launch::async, [&] {
        const std::unique_ptr<ReadAhead> ahead = ReadAhead::start(pipe.readEnd, &stop);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // What came before the stall, and nothing after it: the producer neither writes nor ends.
        return ahead ? ahead->read(block.data(), block.size()) : -2;
    });
    QCOMPARE(reader.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    stop = true;
    QCOMPARE(reader.wait_for(Hang), std::future_status::ready);
    QCOMPARE(reader.get(), qint64(first.size()));
}

void TestReadAhead::aStreamThatCannotBeReadFails()
{
    // A folder opens, polls as readable and fails every read.
    const int folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    {
        const std::unique_ptr<ReadAhead> reader = ReadAhead::start(folder, nullptr);
        QVERIFY(reader);
        char byte;
        QCOMPARE(reader->read(&byte, 1), qint64(-1));
    }
    ::close(folder);
    // The write end of a pipe is never read from: it is left to a plain read, which fails at once.
    Pipe pipe;
    QVERIFY(pipe.isOpen());
    QVERIFY(!ReadAhead::start(pipe.writeEnd, nullptr));
}

void TestReadAhead::theReaderGoesWhileItsProducerStallsOrRunsAhead_data()
{
    QTest::addColumn<bool>("runsAhead");
    QTest::newRow("the producer stalls") << false;
    QTest::newRow("the producer has more than the reader holds") << true;
}

void TestReadAhead::theReaderGoesWhileItsProducerStallsOrRunsAhead()
{
    QFETCH(bool, runsAhead);
    Pipe pipe;
    QVERIFY(pipe.isOpen());
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        const QByteArray block = pattern(1 << 16);
        while (runsAhead && producing && pipe.write(block.constData(), block.size())) {
        }
    });
    auto gone = std::async(std::launch::async, [&] {
        const std::unique_ptr<ReadAhead> reader = ReadAhead::start(pipe.readEnd, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return reader != nullptr;
    });
    QCOMPARE(gone.wait_for(Hang), std::future_status::ready);
    QVERIFY(gone.get());
    producing = false;
    // A producer blocked on a full pipe is let go by closing the read end.
    ::close(pipe.readEnd);
    pipe.readEnd = -1;
    producer.join();
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
