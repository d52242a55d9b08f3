/*
 * Turns successive snapshots of a move job into log lines and copy statistics. JobLog::follow()
 * compares each snapshot with what it logged last, so repeated snapshots add no repeated lines; it
 * uses phaseWord() for phase lines and decodes rsync's escaped file names. The object must live as
 * long as the job is followed, because that memory is what prevents duplicates.
 */
#include "Inspector/MoveLogWords.h"

#include <cmath>
#include <limits>

#include "Inspector/MoveDestination.h"
#include "Relocation/LocalFolderMover.h"

using namespace Qt::StringLiterals;

namespace
{

// rsync writes each byte it cannot print in its locale as "\#" and three octal digits. The
// bytes of a UTF-8 name come back as they were; control characters stay escaped, so a line
// stays one line, and a name that is no UTF-8 then shows as rsync wrote it.
QString unescapedName(const QString &line)
{
    if (!line.contains(u"\\#"_s))
        return line;
    const QByteArray raw = line.toUtf8();
    QByteArray bytes;
    bytes.reserve(raw.size());
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // An escape takes five bytes, so the last digit at i + 4 must still lie inside the data; a
        // cut-off escape is copied as it stands.
        if (raw[i] == '\\' && i + 4 < raw.size() && raw[i + 1] == '#' && octal(raw[i + 2]) && octal(raw[i + 3])
            && octal(raw[i + 4])) {
            // "\#303" gives 3*64 + 0*8 + 3 = 195, a byte of a UTF-8 sequence, and is decoded.
            // "\#012" gives 10, a line feed, and stays escaped; "\#777" gives 511, which is no
            // byte.
            const int value = (raw[i + 2] - '0') * 64 + (raw[i + 3] - '0') * 8 + (raw[i + 4] - '0');
            if (value >= 0x80 && value <= 0xff) {
                bytes.append(char(value));
                // Skips four bytes; the loop's own step skips the fifth.
                i += 4;
                continue;
            }
        }
        bytes.append(raw[i]);
    }
    return QByteArrayView(bytes).isValidUtf8() ? QString::fromUtf8(bytes) : line;
}

} // namespace

namespace MoveLogWords
{

QString phaseWord(MovePhase phase, const QString &cleaningUp)
{
    switch (phase) {
    case MovePhase::Writing:
        return u"queued"_s;
    case MovePhase::Copying:
        return u"copying"_s;
    case MovePhase::Hashing:
        return u"hashing"_s;
    case MovePhase::Verifying:
        return u"verifying"_s;
    case MovePhase::CleaningUp:
        return cleaningUp;
    case MovePhase::Done:
        return u"done"_s;
    case MovePhase::Cancelled:
        return u"cancelled"_s;
    case MovePhase::Failed:
        return u"failed"_s;
    case MovePhase::WaitingForDrive:
        return u"waiting for NVMe to remount"_s;
    }
    return {};
}

qint64 wholePercent(double fraction)
{
    const double pct = std::trunc(fraction * 100);
    // 0.459 becomes 45. The upper test is >= because the largest qint64 rounds up to 2^63 as a
    // double, which no longer fits.
    if (!std::isfinite(pct) || pct < double(std::numeric_limits<qint64>::min())
        || pct >= double(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(pct);
}

bool JobLog::follow(
    const MoveManifest &manifest, LocalFolderMover *mover, const QString &cleaningUp, QString &output, qsizetype maxOutput)
{
    const auto appendLine = [&output](const QString &text) {
        output += u"["_s + MoveDestination::clockText() + u"] "_s + text + u'\n';
    };
    bool dirty = false;
    if (manifest.phase == MovePhase::Copying) {
        // Without a mover this is empty, so old statistics are cleared rather than left standing.
        const std::optional<RsyncProgressInfo> now = mover ? mover->rsyncStats(manifest.id) : std::nullopt;
        if (now != stats) {
            stats = now;
            dirty = true;
        }
    } else if (stats) {
        stats.reset();
        dirty = true;
    }
    lastLoggedPct = wholePercent(manifest.fractionAtLastWrite);
    if (!lastLoggedPhase || *lastLoggedPhase != manifest.phase) {
        appendLine(phaseWord(manifest.phase, cleaningUp));
        lastLoggedPhase = manifest.phase;
        // A new phase forgets the file, so the same name is logged again if copying resumes.
        lastLoggedFile.reset();
        dirty = true;
    }
    if (manifest.phase == MovePhase::Copying && mover) {
        const std::optional<QString> file = mover->rsyncCurrentFile(manifest.id);
        if (file && lastLoggedFile != file) {
            appendLine(unescapedName(*file));
            lastLoggedFile = file;
            dirty = true;
        }
    }
    if (output.size() > maxOutput)
        output = output.right(maxOutput);
    return dirty;
}

} // namespace MoveLogWords
