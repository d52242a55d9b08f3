#pragma once

#include <QByteArray>
#include <QString>

#include "Setup/LegalDocument.h"
#include "Support/TempHome.h"
#include "Support/TestBundle.h"

class LegalAcceptance;

// A fresh home and a scratch bundle carrying copies of the build's three legal documents in
// Resources/Legal, for the legal store and its window. The shared store is reloaded from them
// on creation and points back at the real home and bundle only after the next reload.
class LegalDocumentsFixture
{
public:
    LegalDocumentsFixture();

    TempHome &home();
    TestBundle &bundle();
    // <resources>/Legal/<RAW>.md of the scratch bundle, and the build bundle's copy.
    QString documentPath(LegalDocument document) const;
    static QString builtDocumentPath(LegalDocument document);
    // ~/.velmora/state/legal-acceptance.json
    QString recordPath() const;

    void writeDocument(LegalDocument document, const QByteArray &bytes);
    void removeDocument(LegalDocument document);
    void writeRecord(const QByteArray &bytes);
    QByteArray readRecord() const;

    // The shared store, reloaded from this home and bundle.
    LegalAcceptance &reloadShared();

private:
    TempHome m_home;
    TestBundle m_bundle;
};
