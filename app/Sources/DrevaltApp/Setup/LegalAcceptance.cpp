/*
 * Keeps one account's acceptance of the bundled legal documents and tells whether it still holds.
 * reload() fingerprints the bundled files, reads the saved record and compares the two; accept()
 * builds a record from the fingerprints already in memory, saves it and compares again. Both end
 * in evaluateCurrentAcceptance(), whose result is cached, so hasAcceptedCurrent() touches no file.
 * A document that can't be read has no fingerprint, and acceptance then can't hold.
 */
#include "Setup/LegalAcceptance.h"

#include <pwd.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "Foundation/StateFiles.h"
#include "Foundation/StoreFileReader.h"
#include "Platform/StrictUtf8.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace
{

// A record is a few hundred bytes; anything far larger is not one.
constexpr qint64 kRecordSizeLimit = 1024 * 1024;

QString basename()
{
    return LegalAcceptance::kBasename.toString();
}

// Every read failure becomes nothing, so loadRecord() treats an absent file and an unreadable one
// alike.
std::optional<QByteArray> readRecordFile(const QString &path)
{
    Result<QByteArray, FileError> read = StoreFileReader::read(path, kRecordSizeLimit);
    if (!read)
        return std::nullopt;
    return std::move(read).value();
}

// The account's short name, as the system keeps it for this user.
QString loginName()
{
    // The lookup goes by effective user id and falls back to the environment only when the system
    // has no entry or name for it.
    if (const struct passwd *account = ::getpwuid(::geteuid()); account && account->pw_name)
        return QFile::decodeName(account->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

// Created on first use and never deleted, so references to it stay valid during static destruction
// at exit.
LegalAcceptance &LegalAcceptance::shared()
{
    static LegalAcceptance *instance = new LegalAcceptance();
    return *instance;
}

LegalAcceptance::LegalAcceptance(QObject *parent)
    : QObject(parent)
    , m_machineSources(MachineInfo::systemSources())
{
    reload();
}

const std::optional<LegalAcceptanceRecord> &LegalAcceptance::record() const
{
    return m_record;
}

bool LegalAcceptance::hasAcceptedCurrent() const
{
    return m_hasAcceptedCurrent;
}

const std::map<LegalDocument, LegalDocumentSnapshot> &LegalAcceptance::bundledSnapshots() const
{
    return m_bundledSnapshots;
}

// Takes effect at the next accept(); a record already held keeps its device identifier.
void LegalAcceptance::setMachineSources(const MachineInfo::Sources &sources)
{
    m_machineSources = sources;
}

// The order matters: the evaluation reads both the snapshots and the record. A slot on either of
// the first two signals still sees the previous hasAcceptedCurrent().
void LegalAcceptance::reload()
{
    m_bundledSnapshots = computeSnapshots();
    Q_EMIT bundledSnapshotsChanged();
    m_record = loadRecord();
    Q_EMIT recordChanged();
    m_hasAcceptedCurrent = evaluateCurrentAcceptance();
    Q_EMIT hasAcceptedCurrentChanged();
}

void LegalAcceptance::accept()
{
    LegalAcceptanceRecord record;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    record.version = LegalAcceptanceRecord::kFormatVersion;
    // Cut to whole seconds because the written date holds no fraction: 12:00:00.750 is kept as
    // 12:00:00, so the record in memory equals the one read back later.
    record.acceptedAt = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    record.acceptedByUsername = loginName();
    record.deviceUUID = MachineInfo::appSpecificUUID(m_machineSources);
    for (const auto &[document, snapshot] : m_bundledSnapshots)
        record.documents[legalDocumentRawValue(document)] = snapshot;
    record.language = QLocale::system().name();
    // Saved before the move empties the local record. The result isn't looked at here, so the
    // acceptance holds for this run even if the write failed.
    saveRecord(record);
    m_record = std::move(record);
    Q_EMIT recordChanged();
    m_hasAcceptedCurrent = evaluateCurrentAcceptance();
    Q_EMIT hasAcceptedCurrentChanged();
}

// Without a record every document counts as changed. Otherwise one is listed when only one side
// has it or when version or hash differ; missing on both sides is no change. A withdrawal plays no
// part here.
QList<LegalDocument> LegalAcceptance::changedDocuments() const
{
    if (!m_record)
        return { kAllLegalDocuments.begin(), kAllLegalDocuments.end() };
    QList<LegalDocument> changed;
    for (LegalDocument document : kAllLegalDocuments) {
        const auto bundled = m_bundledSnapshots.find(document);
        const auto accepted = m_record->documents.find(legalDocumentRawValue(document));
        const bool hasBundled = bundled != m_bundledSnapshots.end();
        const bool hasAccepted = accepted != m_record->documents.end();
        if (hasBundled != hasAccepted || (hasBundled && bundled->second != accepted->second))
            changed.append(document);
    }
    return changed;
}

std::optional<QString> LegalAcceptance::documentText(LegalDocument document) const
{
    const std::optional<QByteArray> bytes = documentBytes(document);
    if (!bytes)
        return std::nullopt;
    return decodeStrictUtf8(*bytes);
}

// Gives a file path, trying the Legal subfolder first: Legal/TERMS-OF-SERVICE.md, then
// TERMS-OF-SERVICE.md directly under the resources.
std::optional<QString> LegalAcceptance::documentURL(LegalDocument document) const
{
    const QString resources = PlatformPaths::resourcesPath();
    const QString file = legalDocumentRawValue(document) + u".md"_s;
    for (const QString &candidate : { resources + u"/Legal/"_s + file, resources + u'/' + file }) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QByteArray> LegalAcceptance::documentBytes(LegalDocument document) const
{
    const std::optional<QString> path = documentURL(document);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so this check keeps a partial read from
    // being hashed as the whole document.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::map<LegalDocument, LegalDocumentSnapshot> LegalAcceptance::computeSnapshots() const
{
    std::map<LegalDocument, LegalDocumentSnapshot> snapshots;
    for (LegalDocument document : kAllLegalDocuments) {
        if (const std::optional<QByteArray> bytes = documentBytes(document))
            snapshots[document] = LegalDocumentSnapshot::of(*bytes);
    }
    return snapshots;
}

// The second copy is tried only when the first can't be read; a first copy that reads but doesn't
// decode gives nothing.
std::optional<LegalAcceptanceRecord> LegalAcceptance::loadRecord() const
{
    std::optional<QByteArray> bytes = readRecordFile(stateURL(basename()));
    if (!bytes) {
        if (const std::optional<QString> mirror = nvmeStateDirectory())
            bytes = readRecordFile(*mirror + u'/' + basename());
    }
    if (!bytes)
        return std::nullopt;
    return LegalAcceptanceRecord::decode(*bytes);
}

void LegalAcceptance::saveRecord(const LegalAcceptanceRecord &record) const
{
    // Kept on this computer alone; saveState logs a failed write.
    saveState(record.encode(), basename(), true);
}

bool LegalAcceptance::evaluateCurrentAcceptance() const
{
    if (!m_record || m_record->withdrawnAt)
        return false;
    for (LegalDocument document : kAllLegalDocuments) {
        const auto bundled = m_bundledSnapshots.find(document);
        const auto accepted = m_record->documents.find(legalDocumentRawValue(document));
        // The hash alone decides, and one missing or differing document is enough to refuse. Extra
        // keys in the record are not looked at.
        if (bundled == m_bundledSnapshots.end() || accepted == m_record->documents.end()
            || bundled->second.sha256 != accepted->second.sha256)
            return false;
    }
    return true;
}
