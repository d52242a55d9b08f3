/*
 * Hashes the raw bytes, version line included, so any edit changes the fingerprint even when the
 * version stays the same.
 */
#include "Setup/LegalDocumentSnapshot.h"

#include "Foundation/Sha256.h"
#include "Setup/LegalDocumentVersion.h"

LegalDocumentSnapshot LegalDocumentSnapshot::of(const QByteArray &bytes)
{
    Sha256 digest;
    digest.feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return { parseLegalDocumentVersion(bytes).value_or(kNoVersion.toString()), digest.finishHex() };
}
