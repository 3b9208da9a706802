#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class QByteArray;

// An entry's path as -l shows it and as patterns are matched against: prefix/name, or the name
// alone at the top level (an empty or "." prefix), bytes that are no UTF-8 shown as \xNN.
QString listedPath(const QByteArray &prefix, const QByteArray &name);

// The entries a run is asked for: patterns that choose entries, and patterns that leave entries
// out. A pattern is matched against the entry's path as -l shows it (prefix/name, bytes that are no
// UTF-8 as \xNN), folder name by folder name: "*" matches any run of characters and "?" any one
// character within one name, "[...]" one character of a set ("[!...]" or "[^...]": not of it, "a-z"
// a range), "**" as a whole name any number of folders. A pattern that matches a folder chooses
// everything below it. Empty names and "." are left out of both sides, so "./a//b/" is "a/b".
//
// With no choosing pattern every entry is chosen; an entry that a leaving-out pattern matches is
// never chosen.
class EntrySelection
{
public:
    EntrySelection() = default;
    EntrySelection(const QStringList &choose, const QStringList &leaveOut);
    ~EntrySelection();
    EntrySelection(const EntrySelection &other);
    EntrySelection &operator=(const EntrySelection &other);

    // True when some pattern is given: entries may be passed over.
    bool selects() const { return !chosen.isEmpty() || !excluded.isEmpty(); }
    // Whether the entry of this path is chosen; a choosing pattern that matches is noted as used.
    bool chooses(const QString &path);
    // The choosing patterns, as given, that have matched no entry so far.
    QStringList unmatched() const;

    // Whether pattern matches path or one of the folders above it.
    static bool matches(const QString &pattern, const QString &path);
    // False when pattern has a "[" that no "]" closes within its name: whatever it was meant to
    // match, it would match only a name with that "[" in it, so it is refused wherever it is given.
    static bool isValid(const QString &pattern);

private:
    struct Pattern;
    QVector<std::shared_ptr<Pattern>> chosen;
    QVector<std::shared_ptr<Pattern>> excluded;
    QVector<bool> used; // per choosing pattern
};
