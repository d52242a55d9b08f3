/*
 * Turns one line of rsync output into numbers, or tells whether it names a file, keeping no state
 * between calls. The number helpers return nothing for malformed text, so a bad leading field
 * rejects the whole line while a bad count in the parentheses only stays unset. Callers try the
 * progress parse first, since a progress line would also pass the file test, which works by
 * exclusion.
 */
#include "Relocation/RsyncProgress.h"

#include <limits>

#include <QStringList>

#include "Relocation/MoverTexts.h"

using namespace Qt::StringLiterals;

namespace
{

bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || (c.isSpace() && c != u'\n' && c != u'\r');
}

QString trimHorizontal(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalSpace(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Digits with at most one leading sign, within 64 bits.
std::optional<qint64> wholeNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text.at(0) == u'+' || text.at(0) == u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toLongLong also accepts surrounding whitespace; past this loop it
    // can fail only on overflow.
    for (qsizetype k = i; k < text.size(); ++k) {
        if (text.at(k) < u'0' || text.at(k) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// A value outside int's range gives nothing instead of wrapping: 3000000000 is refused.
std::optional<int> smallNumber(const QString &text)
{
    const std::optional<qint64> value = wholeNumber(text);
    if (!value || *value > std::numeric_limits<int>::max() || *value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(*value);
}

} // namespace

namespace RsyncProgress
{

// For "1,234,567  45%  12.30MB/s  0:00:12 (xfr#5, to-chk=10/200)" the head yields 1234567 bytes
// and fraction 0.45, the parentheses transfer 5 and 10 of 200 left to check.
std::optional<RsyncProgressInfo> parse(const QString &line)
{
    const QString trimmed = trimHorizontal(line);
    const qsizetype open = trimmed.indexOf(u'(');
    const qsizetype close = trimmed.lastIndexOf(u')');
    QString head = trimmed;
    std::optional<QString> inner;
    // Without a closed pair of parentheses the whole line serves as the head and the counts stay
    // unset.
    if (open >= 0 && close > open) {
        head = trimmed.left(open);
        inner = trimmed.mid(open + 1, close - open - 1);
    }
    const QStringList pieces = head.split(u' ', Qt::SkipEmptyParts);
    // Bytes, percentage, rate and time must all be there; further pieces are ignored.
    if (pieces.size() < 4)
        return std::nullopt;
    const std::optional<qint64> bytes = wholeNumber(QString(pieces.at(0)).remove(u','));
    if (!bytes)
        return std::nullopt;
    const QString percent = pieces.at(1);
    if (!percent.endsWith(u'%'))
        return std::nullopt;
    const std::optional<qint64> whole = wholeNumber(percent.chopped(1));
    if (!whole)
        return std::nullopt;

    RsyncProgressInfo info;
    info.bytesTransferred = *bytes;
    info.fraction = std::min(1.0, static_cast<double>(*whole) / 100.0);
    info.bytesPerSecond = MoverTexts::parseByteQuantity(pieces.at(2));
    const qint64 eta = MoverTexts::parseClockDuration(pieces.at(3));
    // Clamped before the cast, so a huge estimate becomes the largest int instead of a wrapped
    // one.
    info.etaSeconds = static_cast<int>(std::clamp<qint64>(eta, 0, std::numeric_limits<int>::max()));
    if (inner) {
        for (const QString &raw : inner->split(u',', Qt::SkipEmptyParts)) {
            const QString piece = trimHorizontal(raw);
            // Pieces after the comma keep their leading space until trimmed, so the prefixes match
            // only afterwards.
            if (piece.startsWith(u"xfr#"_s)) {
                info.transferNumber = smallNumber(piece.mid(4));
            } else if (piece.startsWith(u"to-chk="_s)) {
                const QStringList counts = piece.mid(7).split(u'/', Qt::SkipEmptyParts);
                if (counts.size() == 2) {
                    info.toCheckRemaining = smallNumber(counts.at(0));
                    info.toCheckTotal = smallNumber(counts.at(1));
                }
            }
        }
    }
    return info;
}

bool isFileLine(const QString &line)
{
    QString trimmed = line;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
        trimmed.chop(1);
    if (trimmed.isEmpty())
        return false;
    static const char16_t *const kNotFiles[] = { u"sending incremental file list",
        u"sending file list",
        u"sent ",
        u"total size is",
        u"rsync error",
        u"rsync warning",
        u"rsync:",
        u"skipping ",
        u"IO error",
        u"file has vanished",
        u"building file list",
        u"delta-transmission",
        u"deleting " };
    for (const char16_t *prefix : kNotFiles) {
        if (trimmed.startsWith(QStringView(prefix), Qt::CaseInsensitive))
            return false;
    }
    // Catches the totals line wherever these words stand; the two spaces after "bytes" are how
    // rsync separates its totals, so a name with single spaces there still counts as a file.
    return !trimmed.contains(u" bytes/sec"_s, Qt::CaseInsensitive)
        && !trimmed.contains(u" bytes  "_s, Qt::CaseInsensitive);
}

} // namespace RsyncProgress
