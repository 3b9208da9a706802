#include "archive/output/filedescriptor.h"

#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

class TestFileDescriptor : public QObject
{
    Q_OBJECT

private slots:
    void closesEachDescriptorOnceWhoeverHoldsIt();
    void closeReportsAFailedClose();
};

namespace {
bool isOpen(int descriptor)
{
    return ::fcntl(descriptor, F_GETFD) != -1;
}

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
} // namespace

void TestFileDescriptor::closesEachDescriptorOnceWhoeverHoldsIt()
{
    const int first = openNull();
    const int second = openNull();
    QVERIFY(first >= 0 && second >= 0);
    {
        FileDescriptor held(first);
        FileDescriptor moved(std::move(held));
        // A holder moved from is defined to hold nothing: that is what is checked here.
        QVERIFY(!held.isOpen()); // NOLINT(bugprone-use-after-move)
        QCOMPARE(moved.get(), first);

        FileDescriptor other(second);
        other = std::move(moved); // lets go of second, which closes
        QVERIFY(!isOpen(second));
        QVERIFY(isOpen(first));
        QCOMPARE(other.get(), first);

        // Released: still open once its holder is gone.
        QCOMPARE(FileDescriptor(other.release()).release(), first);
        QVERIFY(isOpen(first));
        other.reset(first);
    }
    QVERIFY(!isOpen(first));
}

void TestFileDescriptor::closeReportsAFailedClose()
{
    FileDescriptor none;
    QVERIFY(none.close());

    const int descriptor = openNull();
    QVERIFY(descriptor >= 0);
    FileDescriptor open(descriptor);
    QVERIFY(open.close());
    QVERIFY(!open.isOpen());
    QVERIFY(!isOpen(descriptor));

    // One that is no longer open fails to close, and is let go of all the same.
    FileDescriptor stale(descriptor);
    errno = 0;
    QVERIFY(!stale.close());
    QCOMPARE(errno, EBADF);
    QVERIFY(!stale.isOpen());
}

QTEST_GUILESS_MAIN(TestFileDescriptor)
#include "tst_filedescriptor.moc"
