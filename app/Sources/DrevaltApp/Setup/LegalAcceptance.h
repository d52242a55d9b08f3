#pragma once

#include <map>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "Platform/MachineInfo.h"
#include "Setup/LegalAcceptanceRecord.h"
#include "Setup/LegalDocument.h"
#include "Setup/LegalDocumentSnapshot.h"

// Whether the user has accepted the legal documents this build ships. Fingerprints the
// bundle's documents, keeps the acceptance record in ~/.velmora/state/legal-acceptance.json
// (this computer only, never mirrored to the drive) and writes a new record on acceptance.
// Main thread only.
//
// Everything is read afresh by reload(), which the constructor runs: the home folder from
// HOME and the documents from PlatformPaths::resourcesPath(), so a test points the store at a
// temporary home and bundle by setting both and calling reload().
class LegalAcceptance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LegalAcceptance)

public:
    static constexpr QStringView kBasename = u"legal-acceptance.json";

    // The process's store, created (and loaded) on first use.
    static LegalAcceptance &shared();
    explicit LegalAcceptance(QObject *parent = nullptr);

    const std::optional<LegalAcceptanceRecord> &record() const;
    bool hasAcceptedCurrent() const;
    // One entry per document whose file was found and read.
    const std::map<LegalDocument, LegalDocumentSnapshot> &bundledSnapshots() const;

    // Re-fingerprints the documents, re-reads the record and re-decides currency, in that order.
    void reload();
    // Records acceptance of the documents now shipped. The record is published even when it
    // could not be saved, so the acceptance holds for this run and the next start asks again.
    void accept();

    // The documents, in document order, whose snapshot differs from the record's (all of them
    // without a record). Versions count here, unlike in hasAcceptedCurrent().
    QList<LegalDocument> changedDocuments() const;
    // The document's text; nothing when its file is missing or not UTF-8.
    std::optional<QString> documentText(LegalDocument document) const;
    // The document's file: Legal/<RAW>.md in the bundle's resources, else <RAW>.md at their top.
    std::optional<QString> documentURL(LegalDocument document) const;

    // Where the machine id behind deviceUUID is read; the system's by default.
    void setMachineSources(const MachineInfo::Sources &sources);

Q_SIGNALS:
    void recordChanged();
    void hasAcceptedCurrentChanged();
    void bundledSnapshotsChanged();

private:
    std::map<LegalDocument, LegalDocumentSnapshot> computeSnapshots() const;
    std::optional<LegalAcceptanceRecord> loadRecord() const;
    void saveRecord(const LegalAcceptanceRecord &record) const;
    bool evaluateCurrentAcceptance() const;
    std::optional<QByteArray> documentBytes(LegalDocument document) const;

    std::optional<LegalAcceptanceRecord> m_record;
    bool m_hasAcceptedCurrent = false;
    std::map<LegalDocument, LegalDocumentSnapshot> m_bundledSnapshots;
    MachineInfo::Sources m_machineSources;
};
