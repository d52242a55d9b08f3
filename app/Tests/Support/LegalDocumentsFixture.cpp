/*
 * Gives the legal store a temporary home and a scratch bundle to work on. The constructor copies
 * the build's documents into the bundle and then reloads the shared store; the write and remove
 * methods change only the files, so a test calls reloadShared() afterwards to make the store read
 * them again.
 */
#include "LegalDocumentsFixture.h"

#include <QDir>
#include <QFile>

#include "Setup/LegalAcceptance.h"

using namespace Qt::StringLiterals;

LegalDocumentsFixture::LegalDocumentsFixture()
    : m_bundle(u"1.0"_s, u"1"_s)
{
    // QFile::copy creates no folders, so Legal has to exist before the loop.
    QDir(m_bundle.resources()).mkpath(u"Legal"_s);
    for (LegalDocument document : kAllLegalDocuments)
        QFile::copy(builtDocumentPath(document), documentPath(document));
    // The windows draw the build's symbols.
    QFile::link(
        QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s, m_bundle.resources() + u"/symbols"_s);
    // Reloading comes last, when the documents are in place.
    reloadShared();
}

TempHome &LegalDocumentsFixture::home()
{
    return m_home;
}

TestBundle &LegalDocumentsFixture::bundle()
{
    return m_bundle;
}

QString LegalDocumentsFixture::documentPath(LegalDocument document) const
{
    return m_bundle.resources() + u"/Legal/"_s + legalDocumentRawValue(document) + u".md"_s;
}

QString LegalDocumentsFixture::builtDocumentPath(LegalDocument document)
{
    return QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/Legal/"_s + legalDocumentRawValue(document)
        + u".md"_s;
}

QString LegalDocumentsFixture::recordPath() const
{
    return m_home.file(u".velmora/state/legal-acceptance.json"_s);
}

void LegalDocumentsFixture::writeDocument(LegalDocument document, const QByteArray &bytes)
{
    QFile file(documentPath(document));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void LegalDocumentsFixture::removeDocument(LegalDocument document)
{
    QFile::remove(documentPath(document));
}

void LegalDocumentsFixture::writeRecord(const QByteArray &bytes)
{
    // The state folder may not exist yet in a fresh home, and opening the file would not create
    // it.
    QDir().mkpath(QFileInfo(recordPath()).path());
    QFile file(recordPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

QByteArray LegalDocumentsFixture::readRecord() const
{
    QFile file(recordPath());
    // A missing record and an empty one both come back as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

LegalAcceptance &LegalDocumentsFixture::reloadShared()
{
    LegalAcceptance &store = LegalAcceptance::shared();
    store.reload();
    return store;
}
