#pragma once

#include <array>
#include <optional>

#include <QString>

// The three documents the bundle ships and the user accepts, in the order every loop and the
// window's tabs use.
enum class LegalDocument {
    TermsOfService,
    PrivacyPolicy,
    Disclaimer,
};

inline constexpr std::array<LegalDocument, 3> kAllLegalDocuments {
    LegalDocument::TermsOfService,
    LegalDocument::PrivacyPolicy,
    LegalDocument::Disclaimer,
};

// "TERMS-OF-SERVICE", …: the stem of the document's file and its key in the record.
QString legalDocumentRawValue(LegalDocument document);
std::optional<LegalDocument> legalDocumentFromRawValue(const QString &rawValue);
// "Terms of Service", …: the name shown to the user.
QString legalDocumentTitle(LegalDocument document);
