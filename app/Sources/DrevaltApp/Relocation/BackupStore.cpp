/*
 * Lists the dated backups of this computer and runs a new one on request, holding the outcome for
 * the user interface. Both paths work on the same members and announce their changes through
 * changed(), so a listener reads the accessors again after each signal. refresh() rebuilds the
 * list from the folder names and their manifests and sets the reason that sentence() words.
 * backupNow() hands the work to an external script and, once that ends, calls refresh() before it
 * publishes the result.
 */
#include "Relocation/BackupStore.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Foundation/PerMacFolder.h"
#include "Foundation/ProcessRunner.h"
#include "Foundation/StateFiles.h"
#include "Platform/DrivePresence.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr char16_t kQuote = u'"';

QString backupRoot(const QString &drive)
{
    return perMacFolder(drive) + u"/Velmora-Backup"_s;
}

} // namespace

QString BackupEmptyReason::sentence() const
{
    switch (kind) {
    case Kind::NoBackupFolder:
        return u"NVMe is mounted but no backup folder exists yet at "_s + path + u". Click "_s + kQuote
            + u"Backup now"_s + kQuote + u" to create one, or wait for the next daily snapshot."_s;
    case Kind::NoDatedBackups:
        return u"Backup folder "_s + path + u" exists but contains no dated snapshots. Click "_s + kQuote
            + u"Backup now"_s + kQuote + u" to write one."_s;
    case Kind::DriveNotMounted:
        return u"NVMe drive isn't mounted — connect it and click Refresh."_s;
    // None shares the loading text, so a caller should look at the records first: with a filled
    // list this sentence does not apply.
    case Kind::Loading:
    case Kind::None:
        return u"Backups list is loading…"_s;
    }
    return {};
}

BackupStore &BackupStore::shared()
{
    // Created on the first call and owned by the application object, so that call has to come
    // after the application exists; earlier there would be no parent.
    static BackupStore *store = new BackupStore(QCoreApplication::instance());
    return *store;
}

BackupStore::BackupStore(QObject *parent)
    : QObject(parent)
{
}

const std::vector<BackupRecord> &BackupStore::records() const
{
    return m_records;
}

const BackupEmptyReason &BackupStore::emptyReason() const
{
    return m_emptyReason;
}

bool BackupStore::isBackingUpNow() const
{
    return m_isBackingUpNow;
}

const std::optional<QString> &BackupStore::lastManualResult() const
{
    return m_lastManualResult;
}

// Means something only while lastManualResult() holds a text: backupNow() clears the text at its
// start but leaves this flag as the previous run set it.
bool BackupStore::lastManualSucceeded() const
{
    return m_lastManualSucceeded;
}

std::optional<QString> BackupStore::mountedDrivePath()
{
    const std::optional<QString> reported = reportedDrivePath();
    if (!reported || !Platform::isDrivePresent(*reported))
        return std::nullopt;
    return reported;
}

// A file that can't be opened or isn't valid UTF-8 gives empty values rather than an error, so a
// backup without a readable manifest is still listed, just without host and version.
BackupStore::ManifestValues BackupStore::readBackupManifest(const QString &path)
{
    ManifestValues values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    const QByteArray bytes = file.readAll();
    if (!bytes.isValidUtf8())
        return values;
    for (const QString &line : QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(u'=');
        // Skips lines with no equals sign, no key or no value: "version=" leaves the version unset
        // instead of empty. Only the first sign splits, so "host=a=b" gives "a=b". A repeated key
        // keeps its last value.
        if (equals <= 0 || equals == line.size() - 1)
            continue;
        const QString key = line.left(equals);
        if (key == u"host"_s)
            values.host = line.mid(equals + 1);
        else if (key == u"version"_s)
            values.version = line.mid(equals + 1);
    }
    return values;
}

void BackupStore::refresh()
{
    const std::optional<QString> drive = mountedDrivePath();
    // Cleared before the early returns, so an unplugged drive or an absent folder never leaves old
    // records beside the new reason.
    m_records.clear();
    if (!drive) {
        m_emptyReason = { BackupEmptyReason::Kind::DriveNotMounted, {} };
        Q_EMIT changed();
        return;
    }
    const QString root = backupRoot(*drive);
    if (!QFileInfo::exists(root)) {
        m_emptyReason = { BackupEmptyReason::Kind::NoBackupFolder, root };
        Q_EMIT changed();
        return;
    }
    // Only the exact four-two-two digit form names a backup.
    static const QRegularExpression kDateName(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (!kDateName.match(name).hasMatch())
            continue;
        const QDate date = QDate::fromString(name, u"yyyy-MM-dd"_s);
        // The pattern checks digits only; a 30 February passes it and is dropped here.
        if (!date.isValid())
            continue;
        const QString folder = root + u'/' + name;
        const ManifestValues values = readBackupManifest(folder + u"/manifest.txt"_s);
        m_records.push_back({ folder, date.startOfDay(), values.host, values.version });
    }
    // Newest first.
    std::stable_sort(m_records.begin(), m_records.end(), [](const BackupRecord &a, const BackupRecord &b) {
        return a.date > b.date;
    });
    m_emptyReason = m_records.empty() ? BackupEmptyReason { BackupEmptyReason::Kind::NoDatedBackups, root }
                                      : BackupEmptyReason { BackupEmptyReason::Kind::None, {} };
    Q_EMIT changed();
}

void BackupStore::backupNow(std::function<void()> done)
{
    if (m_isBackingUpNow)
        return;
    // Raised before the first signal, so listeners already see the run in progress and a second
    // call from one of them returns at once.
    m_isBackingUpNow = true;
    m_lastManualResult.reset();
    Q_EMIT changed();
    const QString tool = QDir::homePath() + u"/.velmora/velmora.sh"_s;
    // This branch ends before backupNow() returns: `done` is then called synchronously, not later
    // from the script's callback.
    if (!QFileInfo::exists(tool)) {
        m_lastManualResult = u"Tool not found at "_s + tool + u" — re-run Setup from the menu bar."_s;
        m_lastManualSucceeded = false;
        m_isBackingUpNow = false;
        Q_EMIT changed();
        if (done)
            done();
        return;
    }
    runScript(tool, { u"backup-self"_s }, kBackupSeconds, {}, this, [this, done](const ProcessResult &result) {
        // Emits changed() while the run still counts as active and has no result text; the signal
        // below publishes the result.
        refresh();
        const QString output = result.output.trimmed();
        if (result.status != 0) {
            m_lastManualResult = u"Backup failed (exit "_s + QString::number(result.status) + u"). "_s + output;
            m_lastManualSucceeded = false;
        } else {
            m_lastManualResult = output.isEmpty() ? u"Backup completed."_s : output;
            // The script exits 0 when the drive is away, and says so.
            m_lastManualSucceeded = !output.contains(u"NVMe not mounted"_s);
        }
        // Lowered before `done` is called, so that callback may start another backup.
        m_isBackingUpNow = false;
        Q_EMIT changed();
        if (done)
            done();
    });
}

// The time is converted to UTC first and has no colons: 14:07:09 at UTC+2 ends in T120709Z.
QString BackupStore::stashSuffix(const QDateTime &now)
{
    return u".pre-restore-"_s + now.toUTC().toString(u"yyyy-MM-dd'T'HHmmss'Z'"_s);
}
