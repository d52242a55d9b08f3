#include "Platform/MountTable.h"

#include <QFile>
#include <QStringList>

#include "Platform/DrivePresence.h"

using namespace Qt::StringLiterals;

namespace
{

QString withoutTrailingSlashes(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A line's fields, split at single blanks (the kernel escapes blanks inside a field).
QList<QByteArrayView> fieldsOf(QByteArrayView line)
{
    QList<QByteArrayView> fields;
    qsizetype start = 0;
    while (start <= line.size()) {
        qsizetype blank = line.indexOf(' ', start);
        if (blank < 0)
            blank = line.size();
        fields.append(line.sliced(start, blank - start));
        start = blank + 1;
    }
    return fields;
}

} // namespace

namespace Platform
{

QList<MountRecord> parseMountInfo(QByteArrayView text)
{
    // id parent major:minor root mount-point options [optional fields…] - type source super-options
    QList<MountRecord> records;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArrayView line = text.sliced(start, end - start);
        start = end + 1;
        const QList<QByteArrayView> fields = fieldsOf(line);
        if (fields.size() < 10)
            continue;
        qsizetype separator = -1;
        for (qsizetype i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                separator = i;
                break;
            }
        }
        if (separator < 0 || separator + 3 >= fields.size())
            continue;
        MountRecord record;
        record.mountPoint = decodeMountField(fields[4]);
        record.type = decodeMountField(fields[separator + 1]);
        record.source = decodeMountField(fields[separator + 2]);
        record.superOptions = decodeMountField(fields[separator + 3]);
        if (!record.mountPoint.startsWith(u'/'))
            continue;
        records.append(std::move(record));
    }
    return records;
}

QList<MountRecord> mountTable()
{
    QFile table(u"/proc/self/mountinfo"_s);
    if (!table.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(table.readAll());
}

std::optional<QString> mountOption(const QString &options, const QString &key)
{
    for (const QString &option : options.split(u',')) {
        if (option == key)
            return QString();
        if (option.startsWith(key + u'='))
            return option.mid(key.size() + 1);
    }
    return std::nullopt;
}

std::optional<MountRecord> mountedOn(const QList<MountRecord> &table, const QString &path)
{
    const QString wanted = withoutTrailingSlashes(path);
    for (auto it = table.crbegin(); it != table.crend(); ++it) {
        if (it->mountPoint == wanted)
            return *it;
    }
    return std::nullopt;
}

} // namespace Platform
