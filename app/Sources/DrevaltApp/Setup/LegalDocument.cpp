/*
 * Maps each legal document to its fixed key and its displayed title, and a key back to its
 * document. The keys name files and index saved records, so changing one orphans the acceptances
 * stored under it.
 */
#include "Setup/LegalDocument.h"

using namespace Qt::StringLiterals;

QString legalDocumentRawValue(LegalDocument document)
{
    switch (document) {
    case LegalDocument::TermsOfService:
        return u"TERMS-OF-SERVICE"_s;
    case LegalDocument::PrivacyPolicy:
        return u"PRIVACY-POLICY"_s;
    case LegalDocument::Disclaimer:
        return u"DISCLAIMER"_s;
    }
    return {};
}

// Searches the forward mapping, so the two can't disagree; the match is exact and case-sensitive,
// and "disclaimer" finds nothing.
std::optional<LegalDocument> legalDocumentFromRawValue(const QString &rawValue)
{
    for (LegalDocument document : kAllLegalDocuments) {
        if (legalDocumentRawValue(document) == rawValue)
            return document;
    }
    return std::nullopt;
}

QString legalDocumentTitle(LegalDocument document)
{
    switch (document) {
    case LegalDocument::TermsOfService:
        return u"Terms of Service"_s;
    case LegalDocument::PrivacyPolicy:
        return u"Privacy Policy"_s;
    case LegalDocument::Disclaimer:
        return u"Disclaimer"_s;
    }
    return {};
}
