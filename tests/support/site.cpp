/*
 * Builds an archive together with what a test should later find from it. The entry methods go
 * through add(), which writes the entry and records its row, and they then keep the expected
 * content under the path add() returns. listing() renders the rows gathered so far, so the order
 * of the calls is the order of the listing.
 */
#include "tests/support/site.h"

namespace testsupport {

// Goes through stored(), so the JSON enters the archive without passing through encodeContent().
Site &Site::metadata()
{
    const QByteArray json = testwriter::packageJson(writer.options());
    return stored("", "package.json", json, json);
}

// An empty file is extracted like any other, even when its data is a null byte array.
Site &Site::file(const QByteArray &prefix, const QByteArray &name, const QByteArray &data)
{
    const QByteArray path = add(prefix, name, testwriter::encodeContent(data, writer.options()));
    files.insert(QString::fromUtf8(path), data);
    return *this;
}

Site &Site::stored(const QByteArray &prefix, const QByteArray &name, const QByteArray &content,
                   const QByteArray &extractedAs)
{
    const QByteArray path = add(prefix, name, content);
    // An empty but non-null array still expects a file, one with nothing in it.
    if (!extractedAs.isNull())
        files.insert(QString::fromUtf8(path), extractedAs);
    return *this;
}

QByteArray Site::add(const QByteArray &prefix, const QByteArray &name, const QByteArray &content)
{
    writer.addStored(prefix, name, content);
    // "." counts as no prefix, so the path is "a.txt" and not "./a.txt".
    const bool top = prefix.isEmpty() || prefix == ".";
    QByteArray path = top ? name : prefix + '/' + name;
    listed.append({content.size(), path});
    return path;
}

QByteArray Site::listing(const QByteArray &optionsLine) const
{
    // The widest size sets the column: sizes 5 and 1234 give 4, so the 5 gets three spaces before
    // it.
    int width = 1;
    qint64 total = 0;
    for (const auto &row : listed) {
        width = qMax(width, int(QByteArray::number(row.first).size()));
        total += row.first;
    }
    QByteArray text = optionsLine + '\n';
    for (const auto &row : listed)
        text += QByteArray::number(row.first).rightJustified(width, ' ') + "  " + row.second + '\n';
    // Only a plain archive's stored sizes are the real ones; otherwise the total says what it is.
    const bool plain = writer.options().compression == testwriter::Compression::None &&
                       writer.options().password.isEmpty();
    return text + QByteArray::number(listed.size()) +
           (listed.size() == 1 ? " entry, " : " entries, ") + QByteArray::number(total) +
           (total == 1 ? " byte" : " bytes") + (plain ? "\n" : " stored\n");
}

} // namespace testsupport
