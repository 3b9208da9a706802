#pragma once

#include "archive/output/outputtarget.h"
#include "archive/output/testtarget.h"
#include "archive/read/entryheader.h"
#include "archive/run/entrysize.h"

#include <QVector>

#include <atomic>
#include <deque>

// Creates outputs that count their decoded bytes and drop them: a test run that learns the real
// size of every entry. The walk enters each entry (enter) just before it creates the entry's
// output; the outputs may be kept on any thread, each writing only its own count. With places
// checked, an entry is placed and refused as a TestTarget at rootPath places it, so that a test
// that counts still tells what an extraction would refuse; its size then stays unknown.
class CountingTarget : public OutputTarget
{
public:
    CountingTarget(const QString &rootPath, bool checkPlaces);

    // The entry whose output is created next. Called on the walk's thread.
    void enter(const EntryHeader &header);

    OutputPlace locate(const QByteArray &prefix, const QByteArray &name) override;
    std::unique_ptr<OutputFile> create(OutputPlace &place) override;
    bool makeFolder(OutputPlace &place) override;
    bool writesInAnyOrder() const override { return true; }

    // Every entry entered, in that order, with what it decoded to. Only once the walk is over.
    QVector<EntrySize> sizes() const;

private:
    struct Count
    {
        EntrySize entry;
        std::atomic<qint64> decoded{-1};
    };
    std::deque<Count> counts; // a deque: a count keeps its place while later ones are added
    bool entered = false;     // the last count entered has no output yet
    TestTarget places;
    bool checksPlaces;
};
