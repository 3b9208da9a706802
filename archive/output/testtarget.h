#pragma once

#include "archive/output/outputtarget.h"
#include "archive/output/plannedtree.h"

#include <QByteArrayList>
#include <QString>

// The target of a test run: every output drops its bytes, and is placed as a DirectoryTarget into
// a new output folder at rootPath would place it, without the disk. What that target refuses from
// an entry's path, or from the files and folders the entries before it made, is refused here with
// the same cause; only what the disk alone can tell (no space, no permission, something put there
// by another program) is not.
class TestTarget : public OutputTarget
{
public:
    explicit TestTarget(const QString &rootPath);

    OutputPlace locate(const QByteArray &prefix, const QByteArray &name) override;
    std::unique_ptr<OutputFile> create(OutputPlace &place) override;
    bool makeFolder(OutputPlace &place) override;
    bool writesInAnyOrder() const override { return true; }

private:
    QString root;
    QByteArrayList cleanedRoot;
    PlannedTree tree;
    DiscardTarget discard;
};
