// Rescue runs over damaged archives made by the test writer: which files come back byte for byte,
// the account that is printed, and the same results at one and four threads.
#include "archive/extractionsession.h"
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace testwriter;
using fixtures::noise;
using fixtures::text;

Q_DECLARE_METATYPE(FileTree)

namespace {
// An archive as it is written, with where each entry's header and content begin.
struct Layout
{
    QByteArray bytes;
    QVector<qint64> header; // per entry, in order
    QVector<QByteArray> stored;
    qint64 contentAt(int i) const { return header[i] + HeaderLength; }
};

struct Plan
{
    QByteArray prefix, name, data; // empty name: the metadata entry
};

Layout build(const Options &options, const QVector<Plan> &files)
{
    ArchiveWriter writer(options);
    Layout layout;
    for (const Plan &file : files) {
        layout.header << writer.bytes(false).size();
        if (file.name.isEmpty())
            writer.addMetadata();
        else
            writer.addFile(file.prefix, file.name, file.data);
        layout.stored << writer.bytes(false).mid(layout.header.last() + HeaderLength);
    }
    layout.bytes = writer.bytes();
    return layout;
}

// The stored offsets of each chunk of a chunked content: its length field.
QVector<qint64> chunkStarts(const QByteArray &stored)
{
    QVector<qint64> starts;
    for (qint64 at = 0; at + 4 <= stored.size();) {
        starts << at;
        const auto *p = reinterpret_cast<const unsigned char *>(stored.constData() + at);
        at += 4 + ((quint32(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    }
    return starts;
}

QByteArray overwritten(QByteArray bytes, qint64 at, const QByteArray &with)
{
    bytes.replace(int(at), with.size(), with);
    return bytes;
}

const QByteArray A = text(3000, 1), B = noise(5000, 2), C = text(2000, 3), D = noise(700, 4);
const QVector<Plan> PlainFiles = {
    {{}, {}, {}}, {{}, "a.txt", A}, {"wp-content", "b.bin", B}, {{}, "c.txt", C}, {{}, "d.bin", D}};

template <typename... Numbers> QString line(QString format, Numbers... numbers)
{
    ((format = format.arg(numbers)), ...);
    return format;
}
QString noMarker(qint64 size)
{
    return line("Damage: the archive ends at byte %1 without its end-of-file marker.\n", size);
}
QString skipped(qint64 begin, qint64 end)
{
    return line("Damage: bytes %1 to %2 (%3 bytes) hold no readable entry header; skipped.\n",
                begin, end, end - begin);
}
} // namespace

class TestRescue : public QObject
{
    Q_OBJECT

private slots:
    void damagedArchives_data();
    void damagedArchives();
    void damagedChunks_data();
    void damagedChunks();
    void defaultStaysStrict();
    void consoleStatusAndJson();

private:
    // Runs a rescue extraction of bytes at jobs threads. @return the account's text.
    QString rescue(const QByteArray &bytes, int jobs, const Options &options, FileTree &files,
                   QStringList *outside = nullptr);
};

QString TestRescue::rescue(const QByteArray &bytes, int jobs, const Options &options,
                           FileTree &files, QStringList *outside)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the archive");
    file.close();
    QDir(dir.path()).mkdir("dest");
    ExtractionSession::Request request;
    request.source = archive;
    request.destination = dir.filePath("dest");
    request.password = options.password;
    request.jobs = jobs;
    request.rescue = true;
    ExtractionSession session(request);
    const RunOutcome outcome = session.run();
    if (!outcome.succeeded())
        return QStringLiteral("failed %1").arg(int(outcome.failure));
    files = filesBelow(session.outputFolder());
    if (outside)
        *outside = entriesBelow(dir.path());
    return rescueAccountText(outcome.rescue, false);
}

void TestRescue::damagedArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<FileTree>("expected");
    QTest::addColumn<QString>("account");

    const Layout plain = build({}, PlainFiles);
    const qint64 size = plain.bytes.size();
    const QByteArray meta = plain.stored[0];
    const FileTree all = {
        {"package.json", meta}, {"a.txt", A}, {"wp-content/b.bin", B}, {"c.txt", C}, {"d.bin", D}};
    auto without = [&](const QStringList &names) {
        FileTree tree = all;
        for (const QString &name : names)
            tree.remove(name);
        return tree;
    };
    const QString head = QStringLiteral("Rescue: %1 files extracted whole, 0 in part, %2 lost.\n");

    QTest::newRow("intact") << plain.bytes << all << head.arg(5).arg(0);
    {
        const qint64 cut = plain.header[2] + 100;
        QTest::newRow("cut inside a header")
            << plain.bytes.left(cut) << without({"wp-content/b.bin", "c.txt", "d.bin"})
            << head.arg(2).arg(0) + skipped(plain.header[2], cut) + noMarker(cut);
    }
    {
        const qint64 cut = plain.contentAt(2) + 100;
        QTest::newRow("cut inside content")
            << plain.bytes.left(cut) << without({"wp-content/b.bin", "c.txt", "d.bin"})
            << head.arg(2).arg(1) +
                   line("Lost: wp-content/b.bin (header at byte %1): cut off; 4900 of 5000 stored "
                        "bytes missing\n",
                        plain.header[2]) +
                   noMarker(cut);
    }
    {
        const qint64 cut = plain.header[3];
        QTest::newRow("cut at an entry boundary")
            << plain.bytes.left(cut) << without({"c.txt", "d.bin"})
            << head.arg(3).arg(0) + noMarker(cut);
    }
    {
        const QByteArray bytes = overwritten(plain.bytes, plain.header[2], QByteArray(300, '\x01'));
        QTest::newRow("one header overwritten")
            << bytes << without({"wp-content/b.bin"})
            << head.arg(4).arg(0) + skipped(plain.header[2], plain.header[3]);
    }
    {
        // From inside b's content across c's header into c's content.
        const qint64 from = plain.contentAt(2) + 4000;
        const QByteArray bytes = overwritten(plain.bytes, plain.header[2], noise(300, 9));
        const QByteArray run =
            overwritten(bytes, from, noise(int(plain.contentAt(3) + 50 - from), 7));
        QTest::newRow("random bytes over two entries")
            << run << without({"wp-content/b.bin", "c.txt"})
            << head.arg(3).arg(0) + skipped(plain.header[2], plain.header[4]);
    }
    {
        // A block of zeros where a header should be is damage, not the end.
        const QByteArray bytes =
            overwritten(plain.bytes, plain.header[3], QByteArray(HeaderLength, 0));
        QTest::newRow("zeroed header")
            << bytes << without({"c.txt"})
            << head.arg(4).arg(0) + skipped(plain.header[3], plain.header[4]);
    }
    {
        const QByteArray bytes = overwritten(plain.bytes, 0, QByteArray(300, '\x02'));
        QTest::newRow("first header damaged") << bytes << without({"package.json"})
                                              << head.arg(4).arg(0) + skipped(0, plain.header[1]);
    }

    // An archive stored inside the archive, as a file in wp-content: its entries are never taken
    // for the outer archive's, even when the outer header in front of it is damaged.
    const Layout inner =
        build({}, {{{}, {}, {}}, {{}, "x.txt", text(900, 5)}, {"in", "y.bin", noise(800, 6)}});
    const Layout outer = build({}, {{{}, {}, {}},
                                    {{}, "a.txt", A},
                                    {"wp-content", "old.wpress", inner.bytes},
                                    {{}, "c.txt", C}});
    const FileTree outerAll = {{"package.json", outer.stored[0]},
                               {"a.txt", A},
                               {"wp-content/old.wpress", inner.bytes},
                               {"c.txt", C}};
    QTest::newRow("inner archive, intact outer") << outer.bytes << outerAll << head.arg(4).arg(0);
    {
        FileTree expected = outerAll;
        expected.remove("wp-content/old.wpress");
        const QByteArray bytes = overwritten(outer.bytes, outer.header[2], QByteArray(300, '\x03'));
        QTest::newRow("inner archive, its outer header damaged")
            << bytes << expected << head.arg(3).arg(0) + skipped(outer.header[2], outer.header[3]);
    }
    {
        FileTree expected = outerAll;
        expected.remove("a.txt");
        const QByteArray bytes = overwritten(outer.bytes, outer.header[1], QByteArray(300, '\x03'));
        QTest::newRow("inner archive, the header before it damaged")
            << bytes << expected << head.arg(3).arg(0) + skipped(outer.header[1], outer.header[2]);
    }
    {
        // Both the inner archive's outer header and the next one: nothing after it is confirmed
        // but the marker, and the inner entries still are not taken.
        FileTree expected = {{"package.json", outer.stored[0]}, {"a.txt", A}};
        QByteArray bytes = overwritten(outer.bytes, outer.header[2], QByteArray(300, '\x03'));
        bytes = overwritten(bytes, outer.header[3], QByteArray(300, '\x03'));
        QTest::newRow("inner archive, the outer headers around it damaged")
            << bytes << expected
            << head.arg(2).arg(0) + skipped(outer.header[2], bytes.size() - HeaderLength);
    }
    {
        const qint64 cut = outer.contentAt(2) + 5000;
        FileTree expected = {{"package.json", outer.stored[0]}, {"a.txt", A}};
        QTest::newRow("inner archive, cut inside it")
            << outer.bytes.left(cut) << expected
            << head.arg(2).arg(1) +
                   line("Lost: wp-content/old.wpress (header at byte %1): cut off; %2 of %3 stored "
                        "bytes missing\n",
                        outer.header[2], inner.bytes.size() - 5000, inner.bytes.size()) +
                   noMarker(cut);
    }
    Q_UNUSED(size);
}

void TestRescue::damagedArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(FileTree, expected);
    QFETCH(QString, account);
    for (int jobs : {1, 4}) {
        FileTree files;
        QStringList everything;
        QCOMPARE(rescue(archive, jobs, {}, files, &everything), account);
        QCOMPARE(files.keys(), expected.keys());
        QCOMPARE(files, expected);
        for (const QString &entry : everything)
            QVERIFY2(entry == "site.wpress" || entry.startsWith("dest/"), qPrintable(entry));
    }
}

void TestRescue::damagedChunks_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("password");

    QTest::newRow("zlib") << int(Compression::Zlib) << QString();
    QTest::newRow("gzip") << int(Compression::Gzip) << QString();
    QTest::newRow("bzip2") << int(Compression::Bzip2) << QString();
    QTest::newRow("encrypted zlib") << int(Compression::Zlib) << QString("secret");
    QTest::newRow("encrypted segments") << int(Compression::None) << QString("secret");
}

// The middle piece of three is damaged: the first and the last are written in order and the file
// is reported in part; cut inside the last piece's length field, the first two are kept.
void TestRescue::damagedChunks()
{
    QFETCH(int, compression);
    QFETCH(QString, password);
    Options options;
    options.compression = Compression(compression);
    options.password = password;
    const bool segments = options.compression == Compression::None;
    const int pieceData = segments ? SegmentPlainLength : 4000;
    options.chunkSize = pieceData;
    const QByteArray data = text(pieceData * 3 - 100, 11);
    const Layout layout =
        build(options, {{{}, {}, {}}, {{}, "a.txt", A}, {"db", "dump.sql", data}});
    const QVector<qint64> starts =
        segments ? QVector<qint64>{0, 512032, 2 * 512032} : chunkStarts(layout.stored[2]);
    QCOMPARE(starts.size(), 3);
    const qint64 second = layout.contentAt(2) + starts[1];
    const qint64 secondLength = starts[2] - starts[1];
    const qint64 damageAt = second + secondLength - (segments ? 32 : 40);
    const QByteArray damaged =
        overwritten(layout.bytes, damageAt, QByteArray(segments ? 32 : 30, 0));
    const QByteArray kept = data.left(pieceData) + data.mid(2 * pieceData);
    const QString head = QStringLiteral("Rescue: 2 files extracted whole, 1 in part, 0 lost.\n");
    for (int jobs : {1, 4}) {
        FileTree files;
        QCOMPARE(rescue(damaged, jobs, options, files),
                 head + line("In part: db/dump.sql (header at byte %1): piece 1 at byte %2 (%3 "
                             "stored bytes) does not decode; 2 pieces written\n",
                             layout.header[2], second, secondLength));
        QCOMPARE(files.value("db/dump.sql").size(), kept.size());
        QVERIFY(files.value("db/dump.sql") == kept);
        QCOMPARE(files.value("a.txt"), A);

        const qint64 cut = layout.contentAt(2) + starts[2] + 2;
        QCOMPARE(rescue(layout.bytes.left(cut), jobs, options, files),
                 QStringLiteral("Rescue: 2 files extracted whole, 1 in part, 0 lost.\n") +
                     line("In part: db/dump.sql (header at byte %1): cut off; %2 of %3 stored "
                          "bytes missing; 2 pieces written\n",
                          layout.header[2], layout.stored[2].size() - starts[2],
                          layout.stored[2].size()) +
                     noMarker(cut));
        QVERIFY(files.value("db/dump.sql") == data.left(2 * pieceData));
    }
}

// Without --rescue a cut-off archive is refused and nothing is left; -t still fails on damage.
void TestRescue::defaultStaysStrict()
{
    QTemporaryDir dir;
    const Layout plain = build({}, PlainFiles);
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(plain.bytes.left(plain.header[3]));
    file.close();
    const auto run = testsupport::runKestrune({"-q", "-j", "1", "-s", archive, "-d", dir.path()});
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(run.status, 1);
    QVERIFY(!QFileInfo::exists(dir.filePath("site")));
    const auto test = testsupport::runKestrune({"-q", "-t", archive});
    QCOMPARE(test.status, 1);
}

void TestRescue::consoleStatusAndJson()
{
    QTemporaryDir dir;
    const Layout plain = build({}, PlainFiles);
    const QByteArray damaged = overwritten(plain.bytes, plain.header[2], QByteArray(300, '\x01'));
    const QString archive = dir.filePath("site.wpress");
    const QString intact = dir.filePath("whole.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged.left(damaged.size() - 10));
    file.close();
    QFile whole(intact);
    QVERIFY(whole.open(QIODevice::WriteOnly));
    whole.write(plain.bytes);
    whole.close();

    const auto run = testsupport::runKestrune({"-q", "--rescue", "-s", archive, "-d", dir.path()});
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(run.status, 2);
    const qint64 cut = damaged.size() - 10;
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("Rescue: 4 files extracted whole, 0 in part, 0 lost.\n") +
                 skipped(plain.header[2], plain.header[3]) +
                 skipped(plain.header[4] + HeaderLength + D.size(), cut) + noMarker(cut));
    QCOMPARE(filesBelow(dir.filePath("site")).keys(),
             QStringList({"a.txt", "c.txt", "d.bin", "package.json"}));

    const auto json = testsupport::runKestrune({"-t", "--rescue", "--json", archive});
    QCOMPARE(json.status, 2);
    const QJsonObject account = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(account.value("whole").toInt(), 4);
    QCOMPARE(account.value("damaged").toBool(), true);
    QCOMPARE(account.value("cutOff").toBool(), true);
    const QJsonArray ranges = account.value("skipped").toArray();
    QCOMPARE(ranges.size(), 2);
    QCOMPARE(ranges[0].toObject().value("begin").toDouble(), double(plain.header[2]));
    QCOMPARE(ranges[0].toObject().value("end").toDouble(), double(plain.header[3]));
    QCOMPARE(account.value("lost").toArray().size(), 0);

    const auto clean = testsupport::runKestrune({"-t", "--json", intact});
    QCOMPARE(clean.status, 0);
    QCOMPARE(QJsonDocument::fromJson(clean.out).object().value("whole").toInt(), 5);
}

QTEST_GUILESS_MAIN(TestRescue)
#include "tst_rescue.moc"
