#include "Foundation/LocalSnapshot.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include "Foundation/BlankTrim.h"
#include "Platform/Formatters.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kUpdatePrefix = u"com.apple.os.update-"_s;
const QString kTimeMachinePrefix = u"com.apple.TimeMachine."_s;
const QString kTimeMachineSuffix = u".local"_s;

bool holdsControlCharacter(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

std::optional<LocalSnapshot> LocalSnapshot::parse(QStringView line)
{
    const QString name = trimBlanksAndTabs(line).toString();
    if (name.isEmpty() || holdsControlCharacter(name))
        return std::nullopt;
    if (name.startsWith(kUpdatePrefix))
        return LocalSnapshot { name, name.mid(kUpdatePrefix.size()), std::nullopt, true };
    if (!name.startsWith(kTimeMachinePrefix) || !name.endsWith(kTimeMachineSuffix))
        return std::nullopt;
    const qsizetype stampLength = name.size() - kTimeMachinePrefix.size() - kTimeMachineSuffix.size();
    const QString stamp = stampLength > 0 ? name.mid(kTimeMachinePrefix.size(), stampLength) : QString();
    static const QRegularExpression shape(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}$"_s);
    if (!shape.match(stamp).hasMatch())
        return std::nullopt;
    return LocalSnapshot { name, stamp, dateFromStamp(stamp), false };
}

std::optional<QDateTime> LocalSnapshot::dateFromStamp(const QString &stamp)
{
    QDateTime date = QLocale::c().toDateTime(stamp, u"yyyy-MM-dd-HHmmss"_s);
    if (!date.isValid())
        return std::nullopt;
    date.setTimeZone(QTimeZone::systemTimeZone());
    if (!date.isValid())
        return std::nullopt;
    return date;
}

bool LocalSnapshot::isValidIdentifier(const QString &identifier)
{
    // Counted in characters: a numeric outside the BMP is one character of two code units.
    const QList<uint> characters = identifier.toUcs4();
    if (characters.size() != 17)
        return false;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i];
        if (i == 4 || i == 7 || i == 10) {
            if (c != U'-')
                return false;
        } else if (!QChar::isDigit(c) && QChar::category(c) != QChar::Number_Letter
            && QChar::category(c) != QChar::Number_Other) {
            return false;
        }
    }
    return true;
}

QString LocalSnapshot::relativeDateText(const QDateTime &now) const
{
    if (!date)
        return identifier;
    return Formatters::relativeDateFormatter(RelativeDateFormatter::UnitsStyle::Full).localizedString(*date, now);
}

QString LocalSnapshot::relativeDateText() const
{
    return relativeDateText(QDateTime::currentDateTime());
}

SnapshotBackupState LocalSnapshot::backupState(const std::optional<TimeMachineDestination> &destination) const
{
    if (isSystemUpdate)
        return SnapshotBackupState::RequiredByMacOS;
    if (!date)
        return SnapshotBackupState::Undetermined;
    if (!destination || !destination->latestBackup)
        return SnapshotBackupState::NotBackedUp;
    return *date <= *destination->latestBackup ? SnapshotBackupState::BackedUp : SnapshotBackupState::NotBackedUp;
}

size_t qHash(const LocalSnapshot &snapshot, size_t seed) noexcept
{
    const qint64 stamp = snapshot.date ? snapshot.date->toMSecsSinceEpoch() : -1;
    return qHashMulti(
        seed, snapshot.name, snapshot.identifier, stamp, snapshot.date.has_value(), snapshot.isSystemUpdate);
}
