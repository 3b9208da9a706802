// The text fields of an entry header and the size field's value.

#include "archive/read/headerfield.h"

#include <QtTest>

// Checks the two steps that read an entry header: headerField() cuts a piece of a byte block into
// text, and parseEntrySize() turns such text into a number. Both are fed from tables, so a new
// case is a new row in the matching _data() slot. The two are tested apart: the size rows start
// from text already decoded, not from a block.
class TestHeaderField : public QObject
{
    Q_OBJECT

private slots:
    void fieldText_data();
    void fieldText();
    void fieldIsReadOnlyWithinItsWidth();
    void entrySize_data();
    void entrySize();
};

void TestHeaderField::fieldText_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("expected");

    // The length is given wherever a field holds zero bytes, because a QByteArray made from a bare
    // literal stops at the first one. Here it is 5 letters and 5 zero bytes, 10 in all.
    QTest::newRow("a name padded with zero bytes") << QByteArray("a.txt\0\0\0\0\0", 10) << "a.txt";
    QTest::newRow("a name padded with spaces") << QByteArray("a.txt     ") << "a.txt";
    QTest::newRow("white space of every kind around the name")
        << QByteArray(" \t\n\v\f\ra.txt\r\f\v\n\t ") << "a.txt";
    QTest::newRow("bytes after the first zero byte are ignored")
        << QByteArray("a.txt\0junk\0more", 15) << "a.txt";
    QTest::newRow("white space before the zero byte is trimmed")
        << QByteArray("  a.txt  \0 b", 12) << "a.txt";
    QTest::newRow("white space inside the name stays")
        << QByteArray("my file.txt\0", 12) << "my file.txt";
    // QCOMPARE takes a null QString and an empty one as equal, so these rows do not tell the two
    // apart.
    QTest::newRow("only zero bytes give the empty string") << QByteArray(12, '\0') << QString();
    QTest::newRow("only white space gives the empty string") << QByteArray("  \t \n ") << QString();
    QTest::newRow("a zero byte first gives the empty string even with text after it")
        << QByteArray("\0a.txt", 6) << QString();
    QTest::newRow("a field filled to its last byte") << QByteArray("abcdefghij") << "abcdefghij";
    QTest::newRow("UTF-8 is decoded")
        << QByteArray("caf\xc3\xa9.txt\0", 10) << QString::fromUtf8("caf\xc3\xa9.txt");
    QTest::newRow("a no-break space is not ASCII white space and stays")
        << QByteArray("\xc2\xa0x\xc2\xa0") << QString::fromUtf8("\xc2\xa0x\xc2\xa0");
    QTest::newRow("a folder path keeps its slashes")
        << QByteArray("wp-content/uploads/2024\0", 24) << "wp-content/uploads/2024";
}

void TestHeaderField::fieldText()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    // The field sits inside a larger block, as in a header, with bytes on both sides that belong
    // to other fields.
    const QByteArray block = QByteArray("XYZ") + field + QByteArray("QRS");
    // Offset 3 skips "XYZ". Reading past the width would add "QRS" to "abcdefghij", the row
    // without a zero byte or white space to stop at.
    QCOMPARE(headerField(block, 3, field.size()), expected);
}

void TestHeaderField::fieldIsReadOnlyWithinItsWidth()
{
    // A field without any zero byte ends at its width, not at the next field's first zero byte.
    const QByteArray block = QByteArray("name1") + QByteArray("42") + QByteArray(3, '\0');
    QCOMPARE(headerField(block, 0, 5), QStringLiteral("name1"));
    QCOMPARE(headerField(block, 5, 2), QStringLiteral("42"));
    // Bytes 5 to 9 are "42" and three zero bytes, so here the zero byte ends the text before the
    // width does.
    QCOMPARE(headerField(block, 5, 5), QStringLiteral("42"));
}

void TestHeaderField::entrySize_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("zero") << "0" << true << qint64(0);
    QTest::newRow("leading zeros") << "00000000000042" << true << qint64(42);
    QTest::newRow("a leading space") << " 42" << true << qint64(42);
    QTest::newRow("a trailing tab") << "42\t" << true << qint64(42);
    // The literal is split before "42" because a hex escape takes in every hex digit that follows:
    // "\xa042" would be read as one escape.
    QTest::newRow("Unicode white space is trimmed as well") << QString::fromUtf8("\xc2\xa0"
                                                                                 "42\xe2\x80\x83")
                                                            << true << qint64(42);
    QTest::newRow("fourteen nines, the largest size the field can hold")
        << "99999999999999" << true << qint64(99999999999999LL);
    QTest::newRow("beyond 32 bits") << "4294967296" << true << qint64(4294967296LL);
    QTest::newRow("a plus sign, which the base-10 conversion accepts")
        << "+42" << true << qint64(42);
    QTest::newRow("minus zero, which the base-10 conversion reads as zero")
        << "-0" << true << qint64(0);
    // From here on the rows are refused. Their expected size of 0 is a filler that fieldless
    // comparison would mislead about: entrySize() does not look at it.
    QTest::newRow("an empty field") << "" << false << qint64(0);
    QTest::newRow("only white space") << "   " << false << qint64(0);
    QTest::newRow("digits with a space between them") << "4 2" << false << qint64(0);
    QTest::newRow("a letter before the digits") << "x42" << false << qint64(0);
    QTest::newRow("a letter after the digits") << "42x" << false << qint64(0);
    QTest::newRow("a negative number") << "-1" << false << qint64(0);
    QTest::newRow("a hexadecimal number") << "0x10" << false << qint64(0);
    QTest::newRow("a decimal fraction") << "4.2" << false << qint64(0);
}

void TestHeaderField::entrySize()
{
    QFETCH(QString, field);
    QFETCH(bool, valid);
    QFETCH(qint64, expected);
    // No row expects -7, so a call that reports success without setting the size fails the
    // comparison. After a refusal the value is left unchecked.
    qint64 size = -7;
    QCOMPARE(parseEntrySize(field, size), valid);
    if (valid)
        QCOMPARE(size, expected);
}

QTEST_GUILESS_MAIN(TestHeaderField)
#include "tst_headerfield.moc"
