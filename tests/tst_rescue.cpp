// Rescue runs over damaged archives made by the test writer: which files come back byte for byte,
// the account that is printed, and the same results, messages and counts at one, four and eight
// threads.
#include "archive/output/directorytarget.h"
#include "archive/output/outputtarget.h"
#include "archive/read/backupfile.h"
#include "archive/rescue/rescuewalk.h"
#include "archive/run/extractionsession.h"
#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/fixtures.h"
#include "tests/support/processrunner.h"
#include "tests/support/walks.h"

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
    bool asStored = false;         // data is the stored content, written as it is
};

Layout build(const Options &options, const QVector<Plan> &files)
{
    ArchiveWriter writer(options);
    Layout layout;
    for (const Plan &file : files) {
        layout.header << writer.bytes(false).size();
        if (file.name.isEmpty())
            writer.addMetadata();
        else if (file.asStored)
            writer.addStored(file.prefix, file.name, file.data);
        else
            writer.addFile(file.prefix, file.name, file.data);
        layout.stored << writer.bytes(false).mid(int(layout.header.last()) + HeaderLength);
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

// Chunked content put together piece by piece, with what its intact pieces decode to and where its
// damaged ones lie.
struct Chunks
{
    struct Damaged
    {
        int index;
        qint64 offset, length; // in the content; the length field included
    };
    QByteArray stored;
    QByteArray kept;
    QVector<Damaged> damaged;
    int count = 0;

    // A damaged piece has a byte of its stream's check value changed: it decodes to its end, and
    // fails there.
    Chunks &add(QByteArray payload, const QByteArray &plain, bool damage = false)
    {
        if (damage) {
            payload[payload.size() - 3] = char(payload[payload.size() - 3] ^ 0x55);
            damaged.append({count, stored.size(), 4 + payload.size()});
        } else {
            kept += plain;
        }
        stored += chunk(payload);
        ++count;
        return *this;
    }
    // One-byte streams, one a chunk.
    Chunks &tiny(int n, Compression compression, const QSet<int> &damagedAt = {})
    {
        for (int i = 0; i < n; ++i) {
            const QByteArray byte(1, char('a' + count % 26));
            add(compression == Compression::Bzip2 ? bzip2Stream(byte, 1) : zlibStream(byte), byte,
                damagedAt.contains(i));
        }
        return *this;
    }
    // The account's words for the damaged pieces, the content beginning at contentStart.
    QString pieces(qint64 contentStart) const
    {
        QStringList parts;
        for (const Damaged &piece : damaged)
            parts << line("piece %1 at byte %2 (%3 stored bytes) does not decode", piece.index,
                          contentStart + piece.offset, piece.length);
        return parts.join("; ");
    }
};

QString heading(int whole, int partial, int lost, int replaced = 0)
{
    return line("Rescue: %1 %2 extracted whole, %3 in part, %4 lost", whole,
                whole == 1 ? "file" : "files", partial, lost) +
           (replaced > 0 ? line(", %1 replaced by a later entry of the same path", replaced)
                         : QString()) +
           ".\n";
}

QString inPart(const Layout &layout, int entry, const QString &path, const QString &what)
{
    return line("In part: %1 (header at byte %2): %3\n", path, layout.header[entry], what);
}

// Outputs of which the first `room` are kept; every later one finds the disk full when kept.
class FillingDisk : public OutputTarget
{
public:
    explicit FillingDisk(int outputsThatFit) : room(outputsThatFit) {}

    OutputPlace locate(const QByteArray &, const QByteArray &name) override
    {
        OutputPlace place;
        place.shownPath = QStringLiteral("full/") + QString::fromUtf8(name);
        place.key = name;
        return place;
    }
    std::unique_ptr<OutputFile> create(OutputPlace &) override
    {
        return std::make_unique<File>(created++ < room);
    }

private:
    struct File : OutputFile
    {
        explicit File(bool fitting) : fits(fitting) {}
        ByteSink &sink() override { return dropped; }
        bool keep() override { return fits; }
        bool outOfSpace() const override { return !fits; }
        void cutBack() override {}
        void abandon() override {}
        const bool fits;
        DiscardSink dropped;
    };
    const int room;
    int created = 0;
};

// What one rescue gave.
struct Rescued
{
    QString account; // "failed N" when the run failed
    QByteArray json;
    QStringList messages; // the output folder shown as OUT
    FileTree files;
    QStringList everything; // every file and folder beside the archive
    int entries = 0, written = 0, stored = 0;
};
} // namespace

class TestRescue : public QObject
{
    Q_OBJECT

private slots:
    void damagedArchives_data();
    void damagedArchives();
    void damagedChunks_data();
    void damagedChunks();
    void manyThreadsGiveWhatOneGives_data();
    void manyThreadsGiveWhatOneGives();
    void fullDiskEndsTheRescue();
    void stopEndsTheRescue();
    void rescuedFilesKeepTheirTimes();
    void defaultStaysStrict();
    void consoleStatusAndJson();
    void patternsChooseWhatIsRescued();
    void theConsoleTellsWhatCameOfACutStoredFile();

private:
    // Runs a rescue extraction of bytes at jobs threads.
    Rescued rescue(const QByteArray &bytes, int jobs, const QString &password = QString());
};

Rescued TestRescue::rescue(const QByteArray &bytes, int jobs, const QString &password)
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
    request.password = password;
    request.jobs = jobs;
    request.rescue = true;
    ExtractionSession session(request);
    Rescued rescued;
    connect(&session, &ExtractionSession::error,
            [&](const QString &message) { rescued.messages << message; });
    const RunOutcome outcome = session.run();
    if (!outcome.succeeded()) {
        rescued.account = QStringLiteral("failed %1").arg(int(outcome.failure));
        return rescued;
    }
    rescued.messages.replaceInStrings(session.outputFolder(), QStringLiteral("OUT"));
    rescued.account = rescueAccountText(outcome.rescue, false);
    rescued.json = rescueAccountJson(outcome.rescue);
    rescued.files = filesBelow(session.outputFolder());
    rescued.everything = entriesBelow(dir.path());
    rescued.entries = outcome.walk.entries;
    rescued.written = outcome.walk.written;
    rescued.stored = outcome.walk.stored;
    return rescued;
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
            << plain.bytes.left(int(cut)) << without({"wp-content/b.bin", "c.txt", "d.bin"})
            << head.arg(2).arg(0) + skipped(plain.header[2], cut) + noMarker(cut);
    }
    {
        // Content stored as it is keeps the bytes that came, under its own name.
        const qint64 cut = plain.contentAt(2) + 100;
        FileTree expected = without({"c.txt", "d.bin"});
        expected["wp-content/b.bin"] = B.left(100);
        QTest::newRow("cut inside content")
            << plain.bytes.left(int(cut)) << expected
            << heading(2, 1, 0) +
                   inPart(plain, 2, "wp-content/b.bin",
                          "cut off; 4900 of 5000 stored bytes missing; 100 bytes written") +
                   noMarker(cut);
    }
    {
        const qint64 cut = plain.contentAt(2);
        QTest::newRow("cut right after a header: nothing came, nothing is made")
            << plain.bytes.left(int(cut)) << without({"wp-content/b.bin", "c.txt", "d.bin"})
            << head.arg(2).arg(1) +
                   line("Lost: wp-content/b.bin (header at byte %1): cut off; 5000 of 5000 stored "
                        "bytes missing\n",
                        plain.header[2]) +
                   noMarker(cut);
    }
    {
        // In a compressed backup the content stored as it is comes between decoded ones: at many
        // threads it streams past the workers.
        Options zlib;
        zlib.compression = Compression::Zlib;
        const Layout zipped = build(zlib, {{{}, {}, {}},
                                           {{}, "a.txt", A},
                                           {"wp-content", "b.bin", B},
                                           {{}, "multisite.json", C, true}});
        const qint64 cut = zipped.contentAt(3) + 1500;
        QTest::newRow("a stored entry of a compressed backup, cut inside it")
            << zipped.bytes.left(int(cut))
            << FileTree{{"package.json", zipped.stored[0]},
                        {"a.txt", A},
                        {"wp-content/b.bin", B},
                        {"multisite.json", C.left(1500)}}
            << heading(3, 1, 0) +
                   inPart(zipped, 3, "multisite.json",
                          "cut off; 500 of 2000 stored bytes missing; 1500 bytes written") +
                   noMarker(cut);
    }
    {
        const qint64 cut = plain.header[3];
        QTest::newRow("cut at an entry boundary")
            << plain.bytes.left(int(cut)) << without({"c.txt", "d.bin"})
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
        // Between two damaged headers, b's chain breaks off at d's after two in a row: it is taken.
        QByteArray bytes = overwritten(plain.bytes, plain.header[1], QByteArray(300, '\x02'));
        bytes = overwritten(bytes, plain.header[4], QByteArray(300, '\x02'));
        QTest::newRow("two headers damaged, two intact between")
            << bytes << without({"a.txt", "d.bin"})
            << head.arg(3).arg(0) + skipped(plain.header[1], plain.header[2]) +
                   skipped(plain.header[4], size - HeaderLength);
    }
    {
        // A file holding text laid out as two headers whose sizes lead from one to the other and
        // then past the end: with the archive's marker in place, no chain runs past it.
        auto block = [](char fill, const QByteArray &sizeField) {
            return QByteArray(255, fill) + sizeField + QByteArray(12, '-') + QByteArray(4096, fill);
        };
        const QByteArray notes = block('A', "00000000005000") + QByteArray(5000, 'x') +
                                 block('C', "99999999999999") + QByteArray(3000, 'y');
        const Layout withNotes =
            build({}, {{{}, {}, {}}, {{}, "a.txt", A}, {{}, "notes.txt", notes}, {{}, "c.txt", C}});
        const QByteArray bytes =
            overwritten(withNotes.bytes, withNotes.header[2], QByteArray(300, '\x03'));
        QTest::newRow("text that looks like headers, its header damaged")
            << bytes << FileTree{{"package.json", withNotes.stored[0]}, {"a.txt", A}, {"c.txt", C}}
            << head.arg(3).arg(0) + skipped(withNotes.header[2], withNotes.header[3]);
    }
    {
        const QByteArray bytes = overwritten(plain.bytes, 0, QByteArray(300, '\x02'));
        QTest::newRow("first header damaged") << bytes << without({"package.json"})
                                              << head.arg(4).arg(0) + skipped(0, plain.header[1]);
    }

    {
        // Once cut at a zero byte or trimmed, the names are one: only the last of them stays.
        const Layout twins = build({}, {{{}, {}, {}},
                                        {{}, "a.txt", A},
                                        {{}, QByteArray("a.txt\0old", 9), B},
                                        {{}, "a.txt  ", C},
                                        {"wp-content", "b.bin", B},
                                        {{}, "a.txt", D}});
        QTest::newRow("names one once cut or trimmed, and an exact duplicate, counted as replaced")
            << twins.bytes
            << FileTree{{"package.json", twins.stored[0]}, {"a.txt", D}, {"wp-content/b.bin", B}}
            << heading(3, 0, 0, 3);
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
        // The stored archive was itself cut off inside its last entry: it has no marker, and its
        // chain breaks off inside c's header. c's chain, inside it, leads to the end.
        const QByteArray innerCut = inner.bytes.left(int(inner.contentAt(2) + 300));
        const Layout holding = build({}, {{{}, {}, {}},
                                          {{}, "a.txt", A},
                                          {"wp-content", "old.wpress", innerCut},
                                          {{}, "c.txt", C}});
        const QByteArray bytes =
            overwritten(holding.bytes, holding.header[2], QByteArray(300, '\x03'));
        QTest::newRow("inner archive without its marker, its outer header damaged")
            << bytes << FileTree{{"package.json", holding.stored[0]}, {"a.txt", A}, {"c.txt", C}}
            << head.arg(3).arg(0) + skipped(holding.header[2], holding.header[3]);
    }
    {
        const qint64 cut = outer.contentAt(2) + 5000;
        FileTree expected = {{"package.json", outer.stored[0]},
                             {"a.txt", A},
                             {"wp-content/old.wpress", inner.bytes.left(5000)}};
        QTest::newRow("inner archive, cut inside it")
            << outer.bytes.left(int(cut)) << expected
            << heading(2, 1, 0) +
                   inPart(outer, 2, "wp-content/old.wpress",
                          line("cut off; %1 of %2 stored bytes missing; 5000 bytes written",
                               inner.bytes.size() - 5000, inner.bytes.size())) +
                   noMarker(cut);
    }
}

void TestRescue::damagedArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(FileTree, expected);
    QFETCH(QString, account);
    for (int jobs : {1, 4, 8}) {
        const Rescued rescued = rescue(archive, jobs);
        QCOMPARE(rescued.account, account);
        QCOMPARE(rescued.files.keys(), expected.keys());
        QCOMPARE(rescued.files, expected);
        for (const QString &entry : rescued.everything)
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
        segments ? QVector<qint64>{0, 512032, 2 * qint64(512032)} : chunkStarts(layout.stored[2]);
    QCOMPARE(starts.size(), 3);
    const qint64 second = layout.contentAt(2) + starts[1];
    const qint64 secondLength = starts[2] - starts[1];
    const qint64 damageAt = second + secondLength - (segments ? 32 : 40);
    const QByteArray damaged =
        overwritten(layout.bytes, damageAt, QByteArray(segments ? 32 : 30, 0));
    const QByteArray kept = data.left(pieceData) + data.mid(2 * pieceData);
    const QString head = QStringLiteral("Rescue: 2 files extracted whole, 1 in part, 0 lost.\n");
    for (int jobs : {1, 4, 8}) {
        const Rescued rescued = rescue(damaged, jobs, password);
        QCOMPARE(rescued.account,
                 head + line("In part: db/dump.sql (header at byte %1): piece 1 at byte %2 (%3 "
                             "stored bytes) does not decode; 2 pieces written\n",
                             layout.header[2], second, secondLength));
        QCOMPARE(rescued.files.value("db/dump.sql").size(), kept.size());
        QVERIFY(rescued.files.value("db/dump.sql") == kept);
        QCOMPARE(rescued.files.value("a.txt"), A);

        const qint64 cut = layout.contentAt(2) + starts[2] + 2;
        const Rescued cutOff = rescue(layout.bytes.left(int(cut)), jobs, password);
        QCOMPARE(cutOff.account,
                 QStringLiteral("Rescue: 2 files extracted whole, 1 in part, 0 lost.\n") +
                     line("In part: db/dump.sql (header at byte %1): cut off; %2 of %3 stored "
                          "bytes missing; 2 pieces written\n",
                          layout.header[2], layout.stored[2].size() - starts[2],
                          layout.stored[2].size()) +
                     noMarker(cut));
        QVERIFY(cutOff.files.value("db/dump.sql") == data.left(2 * pieceData));
    }
}

// Rescues whose pieces take every way through the many-thread pipeline: batches of chunks handed to
// workers, tails decoded on the reading thread, pieces too large for a batch and encrypted segments
// decoded there too, output outgrowing what a worker may hold, a piece whose output is too large to
// be held back, a content cut off inside a batched piece and inside a large one, framing that
// breaks while jobs are in flight, and messages of entries behind others still decoding. One
// thread's result is checked; four and eight must give it exactly: files, account, JSON,
// messages and counts.
void TestRescue::manyThreadsGiveWhatOneGives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("account");
    QTest::addColumn<FileTree>("expected");
    QTest::addColumn<QStringList>("messages");

    Options zlib;
    zlib.compression = Compression::Zlib;
    {
        Chunks many, tail;
        many.tiny(40000, Compression::Zlib, {7, 20000, 39990});
        tail.tiny(100, Compression::Zlib, {90});
        const Layout layout = build(zlib, {{{}, {}, {}},
                                           {"tiny", "many", many.stored, true},
                                           {"tiny", "tail", tail.stored, true},
                                           {"ok", "after", C}});
        QTest::newRow("zlib chunks damaged in several batches and in a small tail")
            << layout.bytes << QString()
            << heading(2, 2, 0) +
                   inPart(layout, 1, "tiny/many",
                          many.pieces(layout.contentAt(1)) + "; 39997 pieces written") +
                   inPart(layout, 2, "tiny/tail",
                          tail.pieces(layout.contentAt(2)) + "; 99 pieces written")
            << FileTree{{"package.json", layout.stored[0]},
                        {"tiny/many", many.kept},
                        {"tiny/tail", tail.kept},
                        {"ok/after", C}}
            << QStringList();
    }
    {
        Options bzip2;
        bzip2.compression = Compression::Bzip2;
        Chunks many;
        many.tiny(6000, Compression::Bzip2, {10, 4000});
        const Layout layout =
            build(bzip2, {{{}, {}, {}}, {"tiny", "many", many.stored, true}, {"ok", "after", C}});
        QTest::newRow("bzip2 chunks damaged in different batches")
            << layout.bytes << QString()
            << heading(2, 1, 0) + inPart(layout, 1, "tiny/many",
                                         many.pieces(layout.contentAt(1)) + "; 5998 pieces written")
            << FileTree{{"package.json", layout.stored[0]},
                        {"tiny/many", many.kept},
                        {"ok/after", C}}
            << QStringList();
    }
    {
        // Stored in deflate's uncompressed blocks, each large piece is more than a batch holds.
        const QByteArray first = noise(9 << 20, 21), last = noise(9 << 20, 22);
        Chunks mixed;
        mixed.tiny(500, Compression::Zlib).add(zlibStream(first, 15, 0), first, true);
        mixed.tiny(500, Compression::Zlib);
        const QByteArray kept = mixed.kept;
        const qint64 lastAt = mixed.stored.size();
        mixed.add(zlibStream(last, 15, 0), last);
        const Layout layout =
            build(zlib, {{{}, {}, {}}, {{}, "a.txt", A}, {"big", "mixed", mixed.stored, true}});
        const qint64 cut = layout.contentAt(2) + lastAt + 4 + 1000;
        QTest::newRow("a damaged piece too large for a batch, cut inside the next large one")
            << layout.bytes.left(int(cut)) << QString()
            << heading(2, 1, 0) +
                   inPart(layout, 2, "big/mixed",
                          "cut off; " + mixed.pieces(layout.contentAt(2)) +
                              line("; %1 of %2 stored bytes missing; 1000 pieces written",
                                   mixed.stored.size() - lastAt, mixed.stored.size())) +
                   noMarker(cut)
            << FileTree{{"package.json", layout.stored[0]}, {"a.txt", A}, {"big/mixed", kept}}
            << QStringList();
    }
    {
        // 256 KiB of output from a few hundred stored bytes each: the first job outgrows its cap,
        // and what outgrew it is decoded again, for a small entry whose one job would have
        // finished it as for a larger one. The piece of 20 MiB fails only at its check value, too
        // late to be held back whole: what it gave stays.
        Chunks one, zeros;
        for (int i = 0; i < 8; ++i) {
            const QByteArray plain(256 << 10, char('a' + i));
            one.add(zlibStream(plain), plain, i == 1 || i == 5);
        }
        for (int i = 0; i < 40; ++i) {
            const QByteArray plain(256 << 10, char(i % 3));
            zeros.add(zlibStream(plain), plain, i == 10 || i == 25);
        }
        const QByteArray before = zeros.kept;
        zeros.add(deflatePattern(20 << 20), QByteArray(), true);
        zeros.tiny(3, Compression::Zlib);
        const Layout layout = build(zlib, {{{}, {}, {}},
                                           {"zeros", "one-job", one.stored, true},
                                           {"zeros", "outgrow", zeros.stored, true}});
        QTest::newRow("output past the job's cap and past what is held back, damaged pieces in it")
            << layout.bytes << QString()
            << heading(1, 2, 0) +
                   inPart(layout, 1, "zeros/one-job",
                          one.pieces(layout.contentAt(1)) + "; 6 pieces written") +
                   inPart(layout, 2, "zeros/outgrow",
                          zeros.pieces(layout.contentAt(2)) + "; 41 pieces written")
            << FileTree{{"package.json", layout.stored[0]},
                        {"zeros/one-job", one.kept},
                        {"zeros/outgrow",
                         before + QByteArray(20 << 20, '\0') + zeros.kept.mid(before.size())}}
            << QStringList();
    }
    {
        // 12 MiB from one chunk that fails only at its check value: more than one thread decodes
        // whole in memory, less than a piece's output held back, so none of it is written.
        Chunks big;
        big.add(zlibStream(A), A);
        big.add(deflatePattern(12 << 20), QByteArray(), true);
        big.tiny(2, Compression::Zlib);
        const Layout layout = build(zlib, {{{}, {}, {}}, {"big", "held", big.stored, true}});
        QTest::newRow("a damaged chunk of more output than is decoded whole, held back whole")
            << layout.bytes << QString()
            << heading(1, 1, 0) + inPart(layout, 1, "big/held",
                                         big.pieces(layout.contentAt(1)) + "; 3 pieces written")
            << FileTree{{"package.json", layout.stored[0]}, {"big/held", big.kept}}
            << QStringList();
    }
    {
        Options options;
        options.password = QStringLiteral("secret");
        const QByteArray data = noise(SegmentPlainLength * 5 - 100, 23);
        const Layout layout =
            build(options, {{{}, {}, {}}, {{}, "a.txt", A}, {"db", "dump.sql", data}});
        constexpr qint64 Segment = 512032;
        const qint64 at = layout.contentAt(2);
        QByteArray bytes = layout.bytes;
        for (const int segment : {1, 3})
            bytes = overwritten(bytes, at + (segment + 1) * Segment - 32, QByteArray(32, 0));
        const qint64 cut = at + 4 * Segment + 100;
        const qint64 size = layout.stored[2].size();
        QTest::newRow("encrypted segments, two damaged, cut inside the last")
            << bytes.left(int(cut)) << options.password
            << heading(2, 1, 0) +
                   inPart(layout, 2, "db/dump.sql",
                          line("cut off; piece 1 at byte %1 (512032 stored bytes) does not "
                               "decode; piece 3 at byte %2 (512032 stored bytes) does not decode; "
                               "%3 of %4 stored bytes missing; 2 pieces written",
                               at + Segment, at + 3 * Segment, size - 4 * Segment, size)) +
                   noMarker(cut)
            << FileTree{{"package.json", layout.stored[0]},
                        {"a.txt", A},
                        {"db/dump.sql", data.left(SegmentPlainLength) +
                                            data.mid(2 * SegmentPlainLength, SegmentPlainLength)}}
            << QStringList();
    }
    {
        Options options = zlib;
        options.password = QStringLiteral("secret");
        options.chunkSize = 4000;
        const QByteArray data = text(4000 * 6, 24);
        QByteArray content = encodeContent(data, options);
        const QVector<qint64> starts = chunkStarts(content);
        content = overwritten(content, starts[3] - 30, QByteArray(30, 0));
        const qint64 framed = content.size();
        content += QByteArray("\x01\x02", 2);
        const Layout layout = build(options, {{{}, {}, {}}, {"db", "dump.sql", content, true}});
        const qint64 at = layout.contentAt(1);
        QTest::newRow("encrypted zlib chunks, one damaged, then lengths that break")
            << layout.bytes << options.password
            << heading(1, 1, 0) +
                   inPart(layout, 1, "db/dump.sql",
                          line("its framing is broken; piece 2 at byte %1 (%2 stored bytes) does "
                               "not decode; framing breaks at byte %3; 2 of %4 stored bytes "
                               "missing; 5 pieces written",
                               at + starts[2], starts[3] - starts[2], at + framed, content.size()))
            << FileTree{{"package.json", layout.stored[0]},
                        {"db/dump.sql", data.left(8000) + data.mid(12000)}}
            << QStringList();
    }
    {
        Options options = zlib;
        options.chunkSize = 4000;
        const QByteArray data = text(4000 * 10, 26);
        const Layout layout = build(options, {{{}, {}, {}}, {"db", "dump.sql", data}});
        const QVector<qint64> starts = chunkStarts(layout.stored[1]);
        const qint64 cut = layout.contentAt(1) + starts[7] + 4 + 50;
        const qint64 size = layout.stored[1].size();
        QTest::newRow("cut inside a batched chunk's payload")
            << layout.bytes.left(int(cut)) << QString()
            << heading(1, 1, 0) +
                   inPart(layout, 1, "db/dump.sql",
                          line("cut off; %1 of %2 stored bytes missing; 7 pieces written",
                               size - starts[7], size)) +
                   noMarker(cut)
            << FileTree{{"package.json", layout.stored[0]}, {"db/dump.sql", data.left(28000)}}
            << QStringList();
    }
    {
        // A file in part replaced by a whole one leaves the account; a whole one replaced by one
        // in part leaves the count of whole ones.
        Chunks damaged;
        damaged.add(zlibStream(text(3000, 7)), text(3000, 7))
            .add(zlibStream(text(3000, 8)), text(3000, 8), true)
            .add(zlibStream(text(3000, 9)), text(3000, 9));
        const Layout layout =
            build(zlib, {{{}, {}, {}},
                         {"db", "dump.sql", damaged.stored, true},
                         {"db ", "dump.sql", C},
                         {"ok", "after", A},
                         {"ok", QByteArray("after\0x", 7), damaged.stored, true}});
        QTest::newRow("twins replacing files whole and in part")
            << layout.bytes << QString()
            << heading(2, 1, 0, 2) +
                   inPart(layout, 4, "ok/after",
                          damaged.pieces(layout.contentAt(4)) + "; 2 pieces written")
            << FileTree{{"package.json", layout.stored[0]},
                        {"db/dump.sql", C},
                        {"ok/after", damaged.kept}}
            << QStringList{
                   "Warning: db/dump.sql replaces an earlier entry written to the same file "
                   "(OUT/db/dump.sql).",
                   "Warning: ok/after replaces an earlier entry written to the same file "
                   "(OUT/ok/after)."};
    }
    {
        const Layout layout = build(zlib, {{{}, {}, {}},
                                           {"a", "big.txt", text(3 << 20, 25)},
                                           {"..", "x.txt", A},
                                           {"a", "same.txt", B},
                                           {"a", "same.txt", C},
                                           {"a", "gone.txt", D},
                                           {"..", "y.txt", A},
                                           {"a", "last.txt", A}});
        const QByteArray bytes = overwritten(layout.bytes, layout.header[5], noise(300, 27));
        QTest::newRow("outputs that cannot be created and a damaged header behind a large entry")
            << bytes << QString()
            << heading(4, 0, 2, 1) +
                   line("Lost: ../x.txt (header at byte %1): its output cannot be created\n",
                        layout.header[2]) +
                   line("Lost: ../y.txt (header at byte %1): its output cannot be created\n",
                        layout.header[6]) +
                   skipped(layout.header[5], layout.header[6])
            << FileTree{{"package.json", layout.stored[0]},
                        {"a/big.txt", text(3 << 20, 25)},
                        {"a/same.txt", C},
                        {"a/last.txt", A}}
            << QStringList{"Refused to write outside the output folder: ../x.txt. Skipping.",
                           "Warning: a/same.txt replaces an earlier entry written to the same file "
                           "(OUT/a/same.txt).",
                           "Refused to write outside the output folder: ../y.txt. Skipping."};
    }
}

void TestRescue::manyThreadsGiveWhatOneGives()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, password);
    QFETCH(QString, account);
    QFETCH(FileTree, expected);
    QFETCH(QStringList, messages);
    const Rescued one = rescue(archive, 1, password);
    QCOMPARE(one.account, account);
    QCOMPARE(one.messages, messages);
    QCOMPARE(one.files.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(one.files.value(it.key()) == it.value(), qPrintable(it.key()));
    for (const int jobs : {4, 8}) {
        const Rescued many = rescue(archive, jobs, password);
        QCOMPARE(many.account, one.account);
        QCOMPARE(many.json, one.json);
        QCOMPARE(many.messages, one.messages);
        QCOMPARE(many.entries, one.entries);
        QCOMPARE(many.written, one.written);
        QCOMPARE(many.stored, one.stored);
        QCOMPARE(many.files.keys(), one.files.keys());
        for (auto it = one.files.cbegin(); it != one.files.cend(); ++it)
            QVERIFY2(many.files.value(it.key()) == it.value(), qPrintable(it.key()));
    }
}

// The entry that finds the disk full ends the rescue there on any number of threads: what came
// after it, already in flight on many, is neither counted nor reported, nor the damage found past
// it.
void TestRescue::fullDiskEndsTheRescue()
{
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 4000;
    QVector<Plan> plans = {{{}, {}, {}}};
    for (int i = 0; i < 30; ++i)
        plans.append({{}, "f" + QByteArray::number(i) + ".txt", text(20000, quint32(i))});
    const Layout layout = build(options, plans);
    QByteArray bytes = overwritten(layout.bytes, layout.header[20], QByteArray(300, '\x01'));
    bytes.chop(HeaderLength);
    QTemporaryDir dir;
    const QString path = dir.filePath("full.wpress");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    for (const int jobs : {1, 4, 8}) {
        BackupFile backup(path, QString());
        QVERIFY(backup.open());
        backup.probeOptions();
        QStringList errors;
        connect(&backup, &BackupFile::error, [&](const QString &message) { errors << message; });
        FillingDisk target(5);
        RescueAccount account;
        const WalkOutcome outcome = rescueEntries(backup, &target, account, walkOn(jobs));
        QCOMPARE(errors, QStringList{"disk full while writing full/f4.txt; extraction stopped."});
        QVERIFY(outcome.diskFull && !outcome.reachedEnd);
        QCOMPARE(outcome.entries, 6);
        QCOMPARE(outcome.written, 5);
        // Its pieces decoded, but nothing of it stays.
        QCOMPARE(account.lost.size(), 1);
        QCOMPARE(account.lost.first().piecesWritten, 0);
        QCOMPARE(
            rescueAccountText(account, false),
            heading(5, 0, 1) +
                line("Lost: f4.txt (header at byte %1): writing it failed\n", layout.header[5]) +
                noMarker(bytes.size()));
    }
}

// As an extraction does, a rescue gives the files it writes, whole or in part, the time their
// header holds, unless asked not to.
void TestRescue::rescuedFilesKeepTheirTimes()
{
    const qint64 stored = 1600000000;
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 4000;
    ArchiveWriter writer(options);
    writer.addMetadata();
    writer.setMtimeField(QByteArray::number(stored));
    writer.addFile("wp-content", "whole.txt", text(9000, 1));
    writer.addFile("wp-content", "cut.txt", text(9000, 2));
    QByteArray bytes = writer.bytes();
    bytes.chop(HeaderLength + 100); // the marker, and the end of the last chunk of cut.txt
    QTemporaryDir dir;
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    for (const bool restore : {true, false}) {
        const qint64 before = QDateTime::currentSecsSinceEpoch() - 5;
        for (const int jobs : {1, 4}) {
            QTemporaryDir out; // a run writes nothing over what it did not make
            BackupFile backup(archive, QString());
            QVERIFY(backup.open());
            backup.probeOptions();
            DirectoryTarget target(out.path(), OutputSettings{restore});
            RescueAccount account;
            rescueEntries(backup, &target, account, walkOn(jobs));
            QCOMPARE(account.whole, 2); // package.json and whole.txt
            QCOMPARE(account.partial.size(), 1);
            for (const char *name : {"wp-content/whole.txt", "wp-content/cut.txt"}) {
                const qint64 time = QFileInfo(out.filePath(name)).lastModified().toSecsSinceEpoch();
                if (restore)
                    QCOMPARE(time, stored);
                else
                    QVERIFY2(time >= before, name);
            }
        }
    }
}

// A stop asked for in the middle, with entries in flight on many threads, ends the rescue and
// leaves no folder.
void TestRescue::stopEndsTheRescue()
{
    Options options;
    options.compression = Compression::Zlib;
    options.chunkSize = 4000;
    QVector<Plan> plans = {{{}, {}, {}}};
    for (int i = 0; i < 40; ++i)
        plans.append({"p", "f" + QByteArray::number(i), text(20000, quint32(i))});
    const Layout layout = build(options, plans);
    QTemporaryDir dir;
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(layout.bytes) == layout.bytes.size());
    file.close();
    for (const int jobs : {1, 4, 8}) {
        ExtractionSession::Request request;
        request.source = archive;
        request.destination = dir.path();
        request.jobs = jobs;
        request.rescue = true;
        int reads = 0;
        ExtractionSession *running = nullptr;
        request.afterEachRead = [&] {
            if (++reads == 5)
                running->requestStop();
        };
        ExtractionSession session(request);
        running = &session;
        const RunOutcome outcome = session.run();
        QCOMPARE(int(outcome.failure), int(RunFailure::Stopped));
        QVERIFY(outcome.stopped);
        QVERIFY(!QFileInfo::exists(session.outputFolder()));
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
    file.write(plain.bytes.left(int(plain.header[3])));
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
    const QJsonObject cleanAccount = QJsonDocument::fromJson(clean.out).object();
    QCOMPARE(cleanAccount.value("whole").toInt(), 5);
    QVERIFY(!cleanAccount.contains("replaced"));

    // The account counts the files that stay: an entry a later one replaced is counted apart.
    const QString twins = dir.filePath("twins.wpress");
    QVERIFY(ArchiveWriter().addFile("", "a.txt", A).addFile("", "a.txt ", B).writeTo(twins));
    const auto merged = testsupport::runKestrune({"-t", "--json", twins});
    QCOMPARE(merged.status, 0);
    QCOMPARE(merged.err, QByteArray("\nWarning: a.txt replaces an earlier entry written to the "
                                    "same file (twins/a.txt).\n"));
    const QJsonObject mergedAccount = QJsonDocument::fromJson(merged.out).object();
    QCOMPARE(mergedAccount.value("whole").toInt(), 1);
    QCOMPARE(mergedAccount.value("replaced").toInt(), 1);
}

// Patterns choose the entries a rescue takes, as they do for an extraction; one that matches
// nothing is an error after the account, and what the others chose is kept (status 2).
void TestRescue::patternsChooseWhatIsRescued()
{
    QTemporaryDir dir;
    const Layout plain = build({}, PlainFiles);
    const QByteArray damaged = overwritten(plain.bytes, plain.header[3], QByteArray(300, '\x01'));
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    const auto run = testsupport::runKestrune(
        {"-q", "--rescue", "-d", dir.path(), "-s", archive, "wp-content", "d.bin", "nothing"});
    QVERIFY2(run.finished, qPrintable(run.error));
    QCOMPARE(QString::fromUtf8(run.err), heading(2, 0, 0) +
                                             skipped(plain.header[3], plain.header[4]) +
                                             "Error: no entry matches 'nothing'\n");
    QCOMPARE(run.status, 2);
    QCOMPARE(filesBelow(dir.filePath("site")).keys(), QStringList({"d.bin", "wp-content/b.bin"}));
}

// The account of a file stored as it is and cut off, as the console prints it and as JSON: how
// many of its bytes were written; the file holds them.
void TestRescue::theConsoleTellsWhatCameOfACutStoredFile()
{
    QTemporaryDir dir;
    const Layout plain = build({}, PlainFiles);
    const qint64 cut = plain.contentAt(2) + 100;
    const QString archive = dir.filePath("site.wpress");
    QFile file(archive);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(plain.bytes.left(int(cut)));
    file.close();

    const auto extracted =
        testsupport::runKestrune({"-q", "--rescue", "-d", dir.path(), "-s", archive});
    QVERIFY2(extracted.finished, qPrintable(extracted.error));
    QCOMPARE(QString::fromUtf8(extracted.err),
             heading(2, 1, 0) +
                 inPart(plain, 2, "wp-content/b.bin",
                        "cut off; 4900 of 5000 stored bytes missing; 100 bytes written") +
                 noMarker(cut));
    QCOMPARE(extracted.status, 2);
    QCOMPARE(filesBelow(dir.filePath("site")).value("wp-content/b.bin"), B.left(100));

    const auto tested = testsupport::runKestrune({"-t", "--rescue", "--json", archive});
    QVERIFY2(tested.finished, qPrintable(tested.error));
    QCOMPARE(tested.status, 2);
    const QJsonObject partial =
        QJsonDocument::fromJson(tested.out).object().value("partial").toArray()[0].toObject();
    QCOMPARE(partial.value("path").toString(), QString("wp-content/b.bin"));
    QCOMPARE(partial.value("bytesWritten").toInt(), 100);
    QCOMPARE(partial.value("missingStoredBytes").toInt(), 4900);
    QCOMPARE(partial.value("piecesWritten").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestRescue)
#include "tst_rescue.moc"
