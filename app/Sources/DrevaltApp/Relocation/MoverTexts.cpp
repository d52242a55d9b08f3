/*
 * Turns move phases, errors and paths into sentences for the user, and rsync's progress texts into
 * numbers. A failure reason goes through friendlyFailureMessage, which picks a sentence by
 * searching for words in it; shownFailureMessage then looks at the disk before it lets a claim of
 * safety stand. These functions are tied together by wording, so rephrasing a message can change
 * which branch it takes. Both parsers give 0 for text they can't read and saturate instead of
 * overflowing.
 */
#include "Relocation/MoverTexts.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include <QFile>
#include <QStringList>

#include "Relocation/MoveJob.h"
#include "Relocation/MoveVerification.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

bool containsAny(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *word : words) {
        if (text.contains(QStringView(word)))
            return true;
    }
    return false;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? kMax : kMin;
    return sum;
}

qint64 saturatingMultiply(qint64 a, qint64 b)
{
    qint64 product = 0;
    // An overflowing product has no zero factor, so comparing the signs is enough to choose the
    // limit.
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? kMin : kMax;
    return product;
}

// A whole decimal number with an optional sign, saturated; none for anything else.
std::optional<qint64> wholeNumber(const QString &piece)
{
    qsizetype i = 0;
    bool negative = false;
    if (piece.startsWith(u'+') || piece.startsWith(u'-')) {
        negative = piece.startsWith(u'-');
        i = 1;
    }
    // Catches an empty piece and a lone sign, which would otherwise read as 0.
    if (i == piece.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < piece.size(); ++i) {
        const char16_t c = piece.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Digits of a negative number are subtracted as they come, so the lowest 64-bit value is
        // reachable without negating a larger positive one. "-12" goes 0, -1, -12.
        value = saturatingAdd(saturatingMultiply(value, 10), negative ? -(c - u'0') : (c - u'0'));
    }
    return value;
}

} // namespace

QString MoveJob::statusTitle() const
{
    // A message on the manifest wins over the phase title, even if it is an empty string.
    return manifest.statusMessage ? *manifest.statusMessage : MoverTexts::phaseTitle(manifest.phase);
}

namespace MoverTexts
{

QString phaseTitle(MovePhase phase)
{
    // Left without a default case so that compilers can warn when a new phase has no title.
    switch (phase) {
    case MovePhase::Writing:
        return u"Queued"_s;
    case MovePhase::Copying:
        return u"Copying"_s;
    case MovePhase::Hashing:
        return u"Hashing for integrity check"_s;
    case MovePhase::Verifying:
        return u"Comparing hashes"_s;
    case MovePhase::CleaningUp:
        return u"Removing source"_s;
    case MovePhase::Done:
        return u"Completed"_s;
    case MovePhase::Cancelled:
        return u"Cancelled"_s;
    case MovePhase::Failed:
        return u"Failed"_s;
    case MovePhase::WaitingForDrive:
        return u"Waiting for drive"_s;
    }
    return {};
}

QString itemName(const QString &path)
{
    if (path.isEmpty())
        return u"this item"_s;
    QString trimmed = path;
    // Without this, "/Users/me/Projects/" would give an empty last component instead of
    // “Projects”. The size test keeps the root's only slash.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    // The root has no last component, so it is shown as "/" itself.
    const QString component = trimmed == u"/"_s ? trimmed : trimmed.section(u'/', -1);
    return u"\u201C"_s + component + u"\u201D"_s;
}

namespace
{

// Nothing at all is at the path, not even a dangling link.
bool nothingAt(const QString &path)
{
    struct stat info {
    };
    // lstat does not follow links, so a dangling link counts as something. Only ENOENT proves
    // absence: a relative path or another error, such as a denied permission, gives false.
    return path.startsWith(u'/') && ::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

} // namespace

// The tests run from specific to general and the first match wins, so their order matters. The
// reason is matched in lower case, but returned in its own spelling.
QString friendlyFailureMessage(const QString &itemName, const std::optional<QString> &reason)
{
    // The parameter hides the function of the same name, hence the qualified call.
    const QString name = MoverTexts::itemName(itemName);
    // Names the paths, which may hold any of the words below.
    if (reason && reason->startsWith(u"Another move of "_s))
        return *reason;
    const QString r = reason.value_or(QString()).toLower();
    const QString couldNotFinish =
        u"Velmora couldn't finish moving "_s + name + u". Your original is safe and untouched."_s;
    // Already says what filled up and what is safe; the drive test below would call it a lost drive.
    if (containsAny(r, { u"no space left", u"is full" }))
        return *reason;
    // Must come before the rsync test: "rsync size check failed" meets both and should get this
    // more telling sentence.
    if (containsAny(r, { u"sanity", u"size check", u"differ", u"hash", u"verif" }))
        return u"The copy of "_s + name
            + u" didn't match the original closely enough to be sure it's complete, so the move was stopped before "
              u"touching your original. Your data is safe \u2014 try again, and if it keeps happening the source may "
              u"be changing while it's being copied."_s;
    if (containsAny(r, { u"disconnect", u"drive" }))
        return u"The drive became unavailable while moving "_s + name
            + u". Your original is safe \u2014 reconnect the drive and try again."_s;
    if (containsAny(r, { u"cleanup", u"removing source" }))
        return name
            + u" was copied successfully, but the original couldn't be removed afterwards, so it's still using "
              u"space. Your data is safe."_s;
    if (!reason || reason->isEmpty())
        return couldNotFinish;
    // Raw tool output such as "rsync exited with code 23" says little to a user, so the general
    // sentence replaces it.
    if (containsAny(r, { u"rsync", u"exit", u"code " }))
        return couldNotFinish;
    // What remains is taken to be a readable sentence already. rsyncFailureMessage's text for exit
    // status 24 on “Projects”, for instance, holds none of the words above and arrives here.
    return *reason;
}

QString shownFailureMessage(const QString &itemName, const std::optional<QString> &reason)
{
    const QString text = friendlyFailureMessage(itemName, reason);
    // The calm texts speak of an original still in place: one that is gone is not called safe.
    // A move back's source is on the drive: while the drive is away, the drive's text holds.
    const bool driveAway = text.startsWith(u"The drive became unavailable"_s);
    // The phrases searched for are those the messages in this namespace use to promise an intact
    // original. A new message that words the promise differently would be shown even when the
    // original is gone. The disk is read only if the drive's text was not chosen.
    if (!driveAway && nothingAt(itemName) && (text.contains(u" is safe"_s) || text.contains(u"is untouched"_s)
                                   || text.contains(u"safe and untouched"_s) || text.contains(u"data is safe"_s)))
        return u"Velmora couldn't finish moving "_s + MoverTexts::itemName(itemName)
            + u", and nothing is at its original place ("_s + itemName
            + u") any more. Look for its copy on the fast drive before changing anything else."_s;
    return text;
}

QString rsyncFailureMessage(int exitCode, const QString &path)
{
    const QString name = itemName(path);
    switch (exitCode) {
    case 1:
        return u"Velmora couldn't start the copy for "_s + name
            + u" because of an internal problem. Your original is safe."_s;
    case 11:
    case 12:
        return u"Velmora couldn't read or write some files in "_s + name
            + u". Your original is safe. This can happen if the drive was busy or briefly unavailable."_s;
    case 23:
        return u"Some files in "_s + name
            + u" kept changing while they were being copied, so the copy couldn't finish cleanly. Your original is "
              u"safe and untouched. This is common for app caches that are in active use."_s;
    // The one status whose text makes no promise about the original, because files vanished from
    // it during the copy.
    case 24:
        return u"Some files in "_s + name
            + u" disappeared from the original while they were being copied (another app, or another move, removed them), "
              u"so the copy couldn't finish. Check that nothing you need is missing there before trying again."_s;
    case 30:
    case 35:
        return u"Copying "_s + name
            + u" took too long and timed out. Your original is safe \u2014 Velmora will try again later."_s;
    default:
        return u"Velmora couldn't finish copying "_s + name + u". Your original is safe and untouched."_s;
    }
}

QString journalFailureMessage(const QString &path, const QString &folder, int errorCode, const QString &description)
{
    const QString name = itemName(path);
    // A full disk and an exhausted quota get the same advice. The words "no space left" must stay,
    // because friendlyFailureMessage recognises the text by them.
    if (errorCode == ENOSPC || errorCode == EDQUOT)
        return u"The disk that holds your home folder is full (no space left for "_s + folder
            + u"), so Velmora couldn't record the move of "_s + name
            + u" and stopped it before changing anything more. Your original is untouched. Free some space, then try "
              u"again."_s;
    return u"Velmora couldn't record the move of "_s + name + u" in "_s + folder + u" ("_s + description
        + u") and stopped it before changing anything more. Your original is untouched."_s;
}

QString driveFullMessage(const QString &path)
{
    return u"The fast drive is full (no space left on device), so the copy of "_s + itemName(path)
        + u" couldn't finish. Your original is safe and untouched. Free some space on the drive, then try again."_s;
}

QString intoItselfMessage(const QString &path, const QString &destinationParent)
{
    return itemName(path) + u" can't be moved into itself or into one of its own folders ("_s + destinationParent
        + u"). Nothing was changed."_s;
}

QString busyPathMessage(const QString &path, const QString &otherSource, const QString &otherCopy)
{
    // The opening words are the prefix friendlyFailureMessage tests for to return this text
    // untouched; change them in both places.
    return u"Another move of "_s + itemName(otherSource) + u" (from "_s + otherSource + u" to "_s + otherCopy
        + u") is still under way and involves "_s + path
        + u", so this move was not started. Nothing was changed. Try again once that move has ended."_s;
}

QString typeConflictMessage(const QString &source, const QString &destination, const QString &relative, bool folderAtSource)
{
    // An empty relative path means the conflict is between the two top-level items, so the
    // source's own name is shown.
    const QString name = relative.isEmpty() ? itemName(source) : relative;
    const QString sides = folderAtSource ? u"a folder in "_s + source + u" and a file in "_s + destination
                                         : u"a file in "_s + source + u" and a folder in "_s + destination;
    return u"“"_s + name + u"” is "_s + sides
        + u", so the two could not be merged. Nothing was changed and your original is untouched. Rename or remove one "
          u"of them, then merge again."_s;
}

QString relocatedDestinationMessage(const QString &finalDst, const QString &copy)
{
    // The added slash keeps a sibling out: with the copy at "/V/Foo", "/V/Foo/x" lies inside it
    // but "/V/Foo2" does not. The last case relies on the caller passing a destination that
    // contains the copy.
    const QString what = finalDst == copy       ? u"is the copy of a relocated folder"_s
        : finalDst.startsWith(copy + u'/')       ? u"lies inside the copy of a relocated folder ("_s + copy + u')'
                                                 : u"holds the copy of a relocated folder ("_s + copy + u')';
    return u"The destination "_s + finalDst + u' ' + what
        + u", so it was not replaced. Nothing was changed and your original is untouched. Move that folder back first, "
          u"or choose another destination."_s;
}

QString aclsNotKeptMessage(const QString &path, const QString &example)
{
    return u"The destination can't keep access control lists (ACLs), and "_s + itemName(path) + u" has them (on "_s
        + example
        + u"): moved there, its files would lose who else may open or change them. Nothing was changed and your "
          u"original is untouched. Choose a drive that keeps ACLs, or remove them from the folder first."_s;
}

QString aclMismatchMessage(const QList<QByteArray> &paths)
{
    return u"Verification failed: the access control lists (ACLs) of the copy differ from the original's on "_s
        + MoveVerification::mismatchList(paths) + u". Source preserved."_s;
}

qint64 parseByteQuantity(const QString &text)
{
    const QString stripped = QString(text).remove(u"/s"_s);
    QString number;
    QString unit;
    // Digits and dots go to the number and everything else to the unit, wherever it stands. A
    // minus sign, comma or blank therefore spoils the unit and the result is 0.
    for (const QChar c : stripped) {
        if (c.isNumber() || c == u'.')
            number.append(c);
        else
            unit.append(c);
    }
    // Only ASCII digits and one dot form a number; anything else numeric fails the read.
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || number.isEmpty() || !std::isfinite(value))
        return 0;
    const QString upper = unit.toUpper();
    // Stays 0 for a missing or unknown unit, so "512" gives 0 while "512K" gives 524288.
    double multiplier = 0;
    if (upper == u"B"_s)
        multiplier = 1;
    else if (upper == u"KB"_s || upper == u"K"_s)
        multiplier = 1024.0;
    else if (upper == u"MB"_s || upper == u"M"_s)
        multiplier = 1048576.0;
    else if (upper == u"GB"_s || upper == u"G"_s)
        multiplier = 1073741824.0;
    else if (upper == u"TB"_s || upper == u"T"_s)
        multiplier = 1099511627776.0;
    // Fractions of a byte are dropped: "12.34MB/s" is 12.34 × 1048576 = 12939427.84 and gives
    // 12939427.
    const double bytes = std::trunc(value * multiplier);
    // As a double this limit rounds to 2^63, the first value that no longer fits, so the
    // comparison must include equality. No lower test is needed, since the number carries no sign.
    if (bytes >= 9223372036854775807.0)
        return kMax;
    return static_cast<qint64>(bytes);
}

qint64 parseClockDuration(const QString &text)
{
    // Empty parts are skipped, so ":05" reads as 5 seconds and an empty text as 0.
    const QStringList pieces = text.split(u':', Qt::SkipEmptyParts);
    std::vector<qint64> values;
    for (const QString &piece : pieces) {
        const std::optional<qint64> value = wholeNumber(piece);
        if (!value)
            return 0;
        values.push_back(*value);
    }
    constexpr qint64 kWeights[] = { 1, 60, 3600 };
    qint64 total = 0;
    // Counts from the right, so the last piece is seconds however many there are: "0:01:05" gives
    // 5 × 1 + 1 × 60 + 0 × 3600 = 65. Pieces beyond the third add nothing, though they must still
    // be whole numbers.
    for (std::size_t k = 0; k < values.size() && k < 3; ++k)
        total = saturatingAdd(total, saturatingMultiply(values[values.size() - 1 - k], kWeights[k]));
    return total;
}

} // namespace MoverTexts
