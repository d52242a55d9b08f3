#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct x509_st X509;

// The one certificate a loopback server may present, held as its DER bytes.
namespace CertificatePin
{

// The DER bytes of a PEM certificate: every BEGIN/END CERTIFICATE marker and every CR and LF
// removed, the rest decoded as strict base64 (standard alphabet, "=" fill only at the end).
// None when anything else is left (a blank, a tab, a stray character); empty text gives empty
// bytes, which no certificate equals.
std::optional<std::string> derFromPEM(std::string_view pem);

// True when the certificate's DER encoding equals `der` byte for byte.
bool matches(X509 *certificate, std::string_view der);

} // namespace CertificatePin
