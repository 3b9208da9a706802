#pragma once

#include "archive/run/walkoutcome.h"
#include "decode/bytesink.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <memory>

// One output being written: where its decoded bytes go and how it ends.
class OutputFile
{
public:
    virtual ~OutputFile() = default;

    virtual ByteSink &sink() = 0;
    // Writes out what is held back and closes. @return false when any write failed; the output is
    // then gone, so that nothing cut short looks whole.
    virtual bool keep() = 0;
    // The failed write of keep() found no space left.
    virtual bool outOfSpace() const { return false; }
    // Empties and closes: nothing of a content that failed to decode is kept.
    virtual void cutBack() = 0;
    // Closes as it stands, what is held back unwritten: the content could not be read.
    virtual void abandon() = 0;
    // The modification time (seconds since 1970) a kept output is given; none: the time of writing.
    virtual void setModificationTime(qint64 seconds) { (void)seconds; }
    // Removes the output altogether: nothing of it came back.
    virtual void discard() { cutBack(); }
};

// The output path of the entry of this stored prefix and name below root, as messages show it.
QString shownOutputPath(const QString &root, const QByteArray &prefix, const QByteArray &name);

// Where one entry's output goes, as its target found it.
struct OutputPlace
{
    QString shownPath;  // the joined output path, for messages; empty when there is none
    QString storedPath; // the entry's prefix/name as listed, for messages
    QByteArray key;     // equal keys name the same file; empty when nothing is written at a path
    bool failed = false;
    CreateCause cause = CreateCause::Other; // when failed
    QString causeText;                      // the system's text, for CreateCause::Other
    QByteArrayList components;              // the cleaned path below the output folder
    // The entry's folder below the output folder, until made: the target makes it at create (or
    // makeFolder) rather than at locate. The folders a name holds are never made.
    QByteArrayList folderToMake;
};

// Where the outputs of one run are created.
class OutputTarget
{
public:
    virtual ~OutputTarget() = default;

    // Finds where the entry of this stored prefix and name goes. Its folder, with all missing
    // parents, is made here or left to create (or makeFolder), one of which a walk calls next. An
    // entry that would leave the output folder, or whose folder cannot be made, comes back failed,
    // with nothing created.
    virtual OutputPlace locate(const QByteArray &prefix, const QByteArray &name) = 0;
    // Creates the output at place. @return null when it cannot be created; place then says why.
    virtual std::unique_ptr<OutputFile> create(OutputPlace &place) = 0;
    // Makes the entry's folder of a place whose output will not be created, when locate left it
    // to create. @return false when it cannot be made, or place failed already; place says why.
    virtual bool makeFolder(OutputPlace &place) { return !place.failed; }
    // True when outputs, once created, may be written, closed and kept in any order and on any
    // thread, each by one thread at a time; false when they must be written one after another in
    // archive order (one stream).
    virtual bool writesInAnyOrder() const { return false; }
    // True when writing an output costs enough (files made and written on disk) that a thread of
    // its own for it pays, even with nothing to decode.
    virtual bool writesAreCostly() const { return false; }
};

// Creates outputs that drop their bytes, whatever the path: a run that only decodes.
class DiscardTarget : public OutputTarget
{
public:
    OutputPlace locate(const QByteArray &prefix, const QByteArray &name) override;
    std::unique_ptr<OutputFile> create(OutputPlace &place) override;
    bool writesInAnyOrder() const override { return true; }
};
