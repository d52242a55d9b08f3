#pragma once

#include <map>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "Setup/LegalDocumentSnapshot.h"

// One acceptance of the legal documents, as ~/.velmora/state/legal-acceptance.json holds it:
// one JSON object, pretty-printed with its keys sorted at every level, dates in UTC to the
// whole second with a "Z", absent optional fields left out.
struct LegalAcceptanceRecord {
    static constexpr int kFormatVersion = 1;

    qint64 version = kFormatVersion;
    QDateTime acceptedAt;
    QString acceptedByUsername;
    std::optional<QString> deviceUUID;
    // Keyed by the documents' raw values; a record read from disk may hold other keys too.
    std::map<QString, LegalDocumentSnapshot> documents;
    QString language;
    // Never written by this application; a record that has it does not count as acceptance.
    std::optional<QDateTime> withdrawnAt;

    QByteArray encode() const;
    // Nothing when the bytes are not a JSON object, a required key is missing, a value has the
    // wrong type or a date is not of the written form. Other keys are ignored.
    static std::optional<LegalAcceptanceRecord> decode(const QByteArray &bytes);

    friend bool operator==(const LegalAcceptanceRecord &, const LegalAcceptanceRecord &) = default;
};
