#pragma once

// A small site for the command-line suites: its archive, the tree an extraction should leave and
// the listing -l should print are built side by side.

#include "tests/support/archivewriter.h"
#include "tests/support/filetree.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

namespace testsupport {

struct Site
{
    explicit Site(const testwriter::Options &options = testwriter::Options()) : writer(options) {}

    // The metadata entry, which an extraction writes like any file.
    Site &metadata();
    // A file encoded by the writer's options.
    Site &file(const QByteArray &prefix, const QByteArray &name, const QByteArray &data);
    // Content as given; extractedAs is what the extraction leaves (null: no file at all).
    Site &stored(const QByteArray &prefix, const QByteArray &name, const QByteArray &content,
                 const QByteArray &extractedAs);

    // What -l prints for these entries after the line about the options; the total is named
    // stored unless the archive is plain.
    QByteArray listing(const QByteArray &optionsLine) const;

    testwriter::ArchiveWriter writer;
    FileTree files;
    QVector<QPair<qint64, QByteArray>> listed; // stored size, path

private:
    // Writes the entry and lists it. @return its path below the output folder.
    QByteArray add(const QByteArray &prefix, const QByteArray &name, const QByteArray &content);
};

} // namespace testsupport
