#include "archive/read/passwordcheck.h"

#include "archive/read/backupfile.h"
#include "archive/read/passwordprobe.h"
#include "archive/run/entrypolicy.h"

#include <QFileInfo>

// The password check looks at the first encrypted buffer of the first encrypted entries and weighs
// what each one shows (weighFirstBuffer).
//
// The verdict, over up to three buffers that said something:
// - Correct (the password is verified) on one strong buffer, or on three weak ones; a wrong key
//   passes that about once in 255^3 (6e-8) times.
// - Undecided when no buffer said anything, or when every one that did passed but fewer than
//   three, all weak, were there to try: too little to tell either way.
// - Wrong otherwise: some buffer failed and nothing strong passed.
// So damaged first entries are outweighed by one strong buffer after them, and three damaged ones
// look like a wrong password.

namespace {
constexpr int BuffersToWeigh = 3;
constexpr int EntriesToLookAt = 16; // entries with an encrypted buffer, conclusive or not
} // namespace

PasswordCheck checkPassword(BackupFile &archive, bool *settled)
{
    if (settled)
        *settled = true;
    if (!archive.encrypted() || archive.password().isEmpty())
        return PasswordCheck::Undecided;
    const AesKey key(archive.password());
    const std::optional<AesKey> planKey(key);
    const qint64 position = archive.pos();
    int looked = 0;
    int weighed = 0;
    int failed = 0;
    int weak = 0;
    bool strong = false;
    if (archive.seek(0)) {
        while (!archive.atEnd() && looked < EntriesToLookAt && weighed < BuffersToWeigh &&
               !strong) {
            EntryHeader header;
            if (!archive.readEntryHeader(header) || header.endOfArchive)
                break;
            const qint64 contentStart = archive.pos();
            if (header.size > archive.size() - contentStart)
                break;
            const DecodePlan plan = decodePlanFor(header, archive.options(), planKey);
            // A metadata-named file in a folder may be stored plain in an older archive: it is no
            // evidence either way.
            if (plan.key && header.size > 0 && !isMetadataFile(header.name)) {
                ++looked;
                switch (weighFirstBuffer(archive, key, contentStart, header.size, plan)) {
                case KeyEvidence::None:
                    break;
                case KeyEvidence::Failed:
                    ++weighed;
                    ++failed;
                    break;
                case KeyEvidence::Weak:
                    ++weighed;
                    ++weak;
                    break;
                case KeyEvidence::Strong:
                    ++weighed;
                    strong = true;
                    break;
                }
            }
            if (!archive.seek(contentStart + header.size))
                break;
        }
    }
    archive.seek(position);
    if (settled)
        *settled = strong || looked >= EntriesToLookAt || weighed >= BuffersToWeigh;
    if (strong || weak >= BuffersToWeigh)
        return PasswordCheck::Correct;
    if (weighed == 0 || failed == 0)
        return PasswordCheck::Undecided;
    return PasswordCheck::Wrong;
}

PasswordCheck checkPasswordOf(const QString &path, const QString &password)
{
    // A stream (a FIFO, a device) is read once, by the run.
    if (!QFileInfo(path).isFile())
        return PasswordCheck::Undecided;
    BackupFile archive(path, password);
    if (!archive.open())
        return PasswordCheck::Undecided;
    if (archive.size() > 0)
        archive.probeOptions();
    return checkPassword(archive);
}
