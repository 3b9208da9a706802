/*
 * Decides which archive entries a run takes by matching their paths against patterns. Patterns and
 * paths are split into names the same way, then compared at three levels: matchNames walks the
 * folders, matchName one name, matchSet one bracket set. A selection splits its patterns once,
 * when it is built. chooses tries the excluding patterns first and marks the choosing ones that
 * match; unmatched reads those marks, so it is meaningful only after the entries have gone through
 * chooses.
 */
#include "archive/run/entryselection.h"

#include "archive/read/headerfield.h"

#include <QByteArray>

namespace {
using Name = QVector<uint>; // one folder or file name, as code points

QVector<Name> namesOf(const QString &path)
{
    // Code points rather than UTF-16 units let "?" or a set take one whole character, even one
    // stored as a surrogate pair.
    QVector<Name> names;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part != QLatin1String("."))
            names.append(part.toUcs4());
    return names;
}

// Matches the set at pattern[at] (just past its "["); sets at to just past its "]".
// @return false when the set has no closing "]": then "[" is an ordinary character.
bool matchSet(const Name &pattern, int &at, uint c, bool &inSet)
{
    int i = at;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    // A "]" right after the opening or the negation is a member, not the end: "[]a]" matches "]"
    // or "a".
    while (i < pattern.size() && (first || pattern[i] != ']')) {
        first = false;
        const uint low = pattern[i];
        // A "-" just before the closing "]" makes no range: "[a-]" matches "a" or "-".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            found = found || (c >= low && c <= pattern[i + 2]);
            i += 3;
        } else {
            found = found || c == low;
            ++i;
        }
    }
    if (i >= pattern.size())
        return false;
    at = i + 1;
    inSet = found != negated;
    return true;
}

// One name against one name pattern of "*", "?" and "[...]".
bool matchName(const Name &pattern, int p, const Name &name, int n)
{
    while (p < pattern.size()) {
        const uint c = pattern[p];
        if (c == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            if (p == pattern.size())
                return true;
            // Tries every length for the star, the empty one first: "*b" on "abb" fails from 0 and
            // 1 and succeeds from 2.
            for (int from = n; from <= name.size(); ++from)
                if (matchName(pattern, p, name, from))
                    return true;
            return false;
        }
        if (n == name.size())
            return false;
        if (c == '?') {
            ++p;
            ++n;
            continue;
        }
        if (c == '[') {
            int after = p + 1;
            bool inSet = false;
            if (matchSet(pattern, after, name[n], inSet)) {
                if (!inSet)
                    return false;
                p = after;
                ++n;
                continue;
            }
        }
        // An unclosed "[" also arrives here and is compared as itself.
        if (c != name[n])
            return false;
        ++p;
        ++n;
    }
    return n == name.size();
}

const Name DoubleStar = QString(QStringLiteral("**")).toUcs4();

// The names of a path from names[n] on against the name patterns from patterns[p] on. Matching a
// leading part of the path is enough: a folder chooses what is below it.
bool matchNames(const QVector<Name> &patterns, int p, const QVector<Name> &names, int n)
{
    // Names may be left over, so "a" matches "a/b". At least one must have been used, though: an
    // empty pattern matches only an empty path.
    if (p == patterns.size())
        return n > 0 || names.isEmpty();
    if (patterns[p] == DoubleStar) {
        for (int from = n; from <= names.size(); ++from)
            if (matchNames(patterns, p + 1, names, from))
                return true;
        return false;
    }
    return n < names.size() && matchName(patterns[p], 0, names[n], 0) &&
           matchNames(patterns, p + 1, names, n + 1);
}
} // namespace

struct EntrySelection::Pattern
{
    QString text;
    QVector<Name> names;
};

EntrySelection::EntrySelection(const QStringList &choose, const QStringList &leaveOut)
{
    for (const QString &text : choose) {
        chosen.append(std::make_shared<Pattern>(Pattern{text, namesOf(text)}));
        used.append(false);
    }
    for (const QString &text : leaveOut)
        excluded.append(std::make_shared<Pattern>(Pattern{text, namesOf(text)}));
}

EntrySelection::~EntrySelection() = default;
// Copies share the Pattern objects, which nothing here changes after construction, while each copy
// marks its own used.
EntrySelection::EntrySelection(const EntrySelection &other) = default;
EntrySelection &EntrySelection::operator=(const EntrySelection &other) = default;

bool EntrySelection::chooses(const QString &path)
{
    if (!selects())
        return true;
    const QVector<Name> names = namesOf(path);
    // This returns before any marking, so a choosing pattern whose only matches are left out stays
    // in unmatched.
    for (const auto &pattern : excluded)
        if (matchNames(pattern->names, 0, names, 0))
            return false;
    if (chosen.isEmpty())
        return true;
    bool any = false;
    // Goes on after a match: every choosing pattern that fits must be marked, or unmatched would
    // list it.
    for (int i = 0; i < chosen.size(); ++i) {
        if (matchNames(chosen[i]->names, 0, names, 0)) {
            used[i] = true;
            any = true;
        }
    }
    return any;
}

QStringList EntrySelection::unmatched() const
{
    QStringList patterns;
    for (int i = 0; i < chosen.size(); ++i)
        if (!used[i])
            patterns.append(chosen[i]->text);
    return patterns;
}

bool EntrySelection::isValid(const QString &pattern)
{
    for (const Name &name : namesOf(pattern)) {
        for (int i = 0; i < name.size(); ++i) {
            if (name[i] != '[')
                continue;
            int after = i + 1;
            bool inSet = false;
            // Only the closing matters here, so the character 0 is a dummy. Names are split first,
            // so "[a/b]" is refused: its "[a" has no "]".
            if (!matchSet(name, after, 0, inSet))
                return false;
            i = after - 1; // past the set: a "[" inside it is one of its characters
        }
    }
    return true;
}

bool EntrySelection::matches(const QString &pattern, const QString &path)
{
    return matchNames(namesOf(pattern), 0, namesOf(path), 0);
}

QString listedPath(const QByteArray &prefix, const QByteArray &name)
{
    const bool topLevel = prefix.isEmpty() || prefix == ".";
    return topLevel ? shownBytes(name) : shownBytes(prefix) + QLatin1Char('/') + shownBytes(name);
}
