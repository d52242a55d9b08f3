#include "RestorePoints/DaemonRelocationImporter.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "Foundation/ThenWhileAlive.h"
#include "Platform/StrictUtf8.h"
#include "Platform/UniqueFd.h"
#include "RestorePoints/TimeMachineManager.h"

using namespace Qt::StringLiterals;

namespace
{

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

int digits(QStringView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-dd HH:mm:ss" in the local time zone, every part its exact width, as seconds since
// the epoch. The log is in time order, so the zone is asked once an hour: within an hour that
// holds no change of offset, a time is the hour's start plus its minutes and seconds.
class LocalTimes
{
public:
    std::optional<qint64> secondsOf(QStringView text);

private:
    qint64 m_hourKey = -1;
    std::optional<qint64> m_hourStart; // none: the hour has an offset change, or is invalid
};

std::optional<qint64> LocalTimes::secondsOf(QStringView text)
{
    if (text.size() != 19)
        return std::nullopt;
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || text[4] != u'-' || text[7] != u'-'
        || text[10] != u' ' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const qint64 key = ((qint64(year) * 100 + month) * 100 + day) * 100 + hour;
    if (key != m_hourKey) {
        m_hourKey = key;
        m_hourStart.reset();
        const QDate date(year, month, day);
        const QTime start(hour, 0, 0);
        const QTime end(hour, 59, 59);
        if (date.isValid() && start.isValid()) {
            const QDateTime first(date, start, Qt::LocalTime);
            const QDateTime last(date, end, Qt::LocalTime);
            if (first.isValid() && last.isValid() && first.time() == start && last.time() == end
                && last.toSecsSinceEpoch() - first.toSecsSinceEpoch() == 3599)
                m_hourStart = first.toSecsSinceEpoch();
        }
    }
    if (m_hourStart) {
        if (minute > 59 || second > 59)
            return std::nullopt;
        return *m_hourStart + minute * 60 + second;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime stamp(date, time, Qt::LocalTime);
    if (!stamp.isValid())
        return std::nullopt;
    return stamp.toSecsSinceEpoch();
}

// An optional sign and decimal digits within 64 bits; anything else is 0.
qint64 parseSize(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size())
        return 0;
    // Accumulated as a negative number so the most negative value fits.
    qint64 value = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        const int digit = c - u'0';
        if (value < (kMin + digit) / 10)
            return 0;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == kMin)
        return 0;
    return -value;
}

// The last `limit` bytes at most, from the first line after the cut; none when the file
// cannot be read as a regular file.
std::optional<QByteArray> readTail(const QString &path, qint64 limit)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    struct stat facts {
    };
    if (::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return std::nullopt;
    const qint64 size = facts.st_size;
    const bool cut = size > limit;
    if (cut && !file.seek(size - limit))
        return std::nullopt;
    QByteArray bytes = file.read(cut ? limit : size);
    if (cut) {
        // A row cut in two, or a UTF-8 sequence cut in two, is not a row.
        const qsizetype newline = bytes.indexOf('\n');
        bytes = newline < 0 ? QByteArray() : bytes.mid(newline + 1);
    }
    return bytes;
}

} // namespace

DaemonRelocationImporter &DaemonRelocationImporter::shared()
{
    static DaemonRelocationImporter importer;
    return importer;
}

QString DaemonRelocationImporter::actionsLogPath()
{
    return QDir::homePath() + u"/.velmora/velmora.actions.tsv"_s;
}

void DaemonRelocationImporter::importDaemonActions(RestoreTrigger trigger,
    const QDateTime &since,
    const std::optional<QDateTime> &until,
    QObject *context,
    std::function<void()> done)
{
    QPointer<QObject> receiver(context);
    // The recording does not depend on the caller still being there; only the report does.
    thenWhileAlive(QtConcurrent::run([since, until] { return readRelocations(since, until); }),
        QCoreApplication::instance(),
        [trigger, receiver, done = std::move(done)](std::vector<Relocation> found) {
            if (!found.empty())
                record(found, trigger);
            if (receiver && done)
                done();
        });
}

std::vector<DaemonRelocationImporter::Relocation> DaemonRelocationImporter::readRelocations(
    const QDateTime &since, const std::optional<QDateTime> &until, qint64 maxReadBytes)
{
    const std::optional<QByteArray> bytes = readTail(actionsLogPath(), maxReadBytes);
    if (!bytes)
        return {};
    const std::optional<QString> text = decodeStrictUtf8(*bytes);
    if (!text)
        return {};
    return parseRelocations(*text, since, until);
}

std::vector<DaemonRelocationImporter::Relocation> DaemonRelocationImporter::parseRelocations(
    QStringView text, const QDateTime &since, const std::optional<QDateTime> &until)
{
    const qint64 start = since.toSecsSinceEpoch() - 1;
    const std::optional<qint64> end = until ? std::optional<qint64>(until->toSecsSinceEpoch() + 1) : std::nullopt;
    std::vector<Relocation> found;
    LocalTimes times;
    qsizetype lineStart = 0;
    const qsizetype size = text.size();
    while (lineStart < size) {
        qsizetype lineEnd = lineStart;
        while (lineEnd < size && !isLineBreak(text[lineEnd].unicode()))
            ++lineEnd;
        const QStringView line = text.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.isEmpty())
            continue;
        // Five fields at most: the fifth keeps any further tabs.
        QStringView fields[5];
        int count = 0;
        qsizetype from = 0;
        while (count < 4) {
            const qsizetype tab = line.indexOf(u'\t', from);
            if (tab < 0)
                break;
            fields[count++] = line.sliced(from, tab - from);
            from = tab + 1;
        }
        fields[count++] = line.sliced(from);
        if (count != 5)
            continue;
        if (fields[1] != u"move"_s && fields[1] != u"relocate"_s)
            continue;
        const std::optional<qint64> stamp = times.secondsOf(fields[0]);
        if (!stamp)
            continue;
        const qint64 seconds = *stamp;
        if (seconds < start || (end && seconds > *end))
            continue;
        if (fields[2].isEmpty() || fields[3].isEmpty() || fields[3] == u"-"_s)
            continue;
        found.push_back(Relocation { fields[2].toString(), fields[3].toString(), parseSize(fields[4]) });
    }
    return found;
}

void DaemonRelocationImporter::record(const std::vector<Relocation> &relocations, RestoreTrigger trigger)
{
    TimeMachineManager &manager = TimeMachineManager::shared();
    for (const Relocation &relocation : relocations) {
        RestorePointItem item;
        item.id = QUuid::createUuid();
        item.originalPath = relocation.sourcePath;
        item.relocatedPath = relocation.targetPath;
        item.kind = RestoreItemKind::Folder;
        item.op = RestoreOp::Move;
        item.sizeKB = relocation.sizeBytes / 1024;
        item.symlinkAtOriginal = true;
        // The service keeps no move record a rollback could follow; shown as what it is
        // rather than as undoable, so the simple-mode undo reaches a batch it can undo.
        item.reversible = false;
        item.reason = TimeMachineManager::kUnreadableManifestReason;
        manager.recordItem(item, trigger);
    }
}
