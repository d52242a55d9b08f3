/*
 * Turns PEM text into DER bytes and compares such bytes with a certificate's own encoding.
 * derFromPEM strips markers and line ends and passes the rest to the strict decoder; matches has
 * OpenSSL encode the presented certificate, so the two sides are compared as DER.
 */
#include "paths/CertificatePin.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace
{

constexpr std::string_view kBeginMarker = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEndMarker = "-----END CERTIFICATE-----";

void removeAll(std::string &text, std::string_view what)
{
    // The search resumes at the cut itself, since the next marker may now begin right there.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// RFC 4648 base64 with nothing but the alphabet and at most two "=" of fill at the very end.
std::optional<std::string> decodeStrictBase64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t fill = 0;
    while (fill < 2 && fill < text.size() && text[text.size() - 1 - fill] == '=')
        ++fill;
    // Checked before decoding because EVP_DecodeBlock skips blanks around the text by itself. A
    // "=" before the fill fails here too.
    if (text.substr(0, text.size() - fill).find_first_not_of(kAlphabet) != std::string_view::npos)
        return std::nullopt;
    // Four characters give three bytes: "TWE=" makes 3, and its one "=" cuts that to 2.
    std::string bytes(text.size() / 4 * 3, '\0');
    if (!text.empty()
        && EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
               reinterpret_cast<const unsigned char *>(text.data()),
               int(text.size()))
            < 0)
        return std::nullopt;
    // The decoder counts the fill as zero bytes.
    bytes.resize(bytes.size() - fill);
    return bytes;
}

} // namespace

namespace CertificatePin
{

std::optional<std::string> derFromPEM(std::string_view pem)
{
    std::string text(pem);
    removeAll(text, kBeginMarker);
    removeAll(text, kEndMarker);
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return decodeStrictBase64(text);
}

bool matches(X509 *certificate, std::string_view der)
{
    if (!certificate)
        return false;
    // Given a null pointer, i2d_X509 allocates the buffer, which is then ours to free.
    unsigned char *encoded = nullptr;
    const int length = i2d_X509(certificate, &encoded);
    if (length < 0)
        return false;
    const bool equal = std::string_view(reinterpret_cast<const char *>(encoded), std::size_t(length)) == der;
    OPENSSL_free(encoded);
    return equal;
}

} // namespace CertificatePin
