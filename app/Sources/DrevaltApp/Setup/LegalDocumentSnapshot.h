#pragma once

#include <QByteArray>
#include <QString>

// The fingerprint of one legal document: its "version:" line and the SHA-256 of its bytes.
struct LegalDocumentSnapshot {
    static constexpr QStringView kNoVersion = u"0.0.0";

    QString version;
    // 64 lower-case hexadecimal digits.
    QString sha256;

    // The fingerprint of a document file's bytes, whatever they hold.
    static LegalDocumentSnapshot of(const QByteArray &bytes);

    friend bool operator==(const LegalDocumentSnapshot &, const LegalDocumentSnapshot &) = default;
};
