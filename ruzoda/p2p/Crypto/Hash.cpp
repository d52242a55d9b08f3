/*
 * Wraps OpenSSL's SHA-256, in one call or piece by piece, and HMAC-SHA-256, each giving a 32-byte
 * Digest.
 */
#include "p2p/Crypto/Hash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace ruzoda::p2p
{

Digest sha256(BytesView data)
{
    Digest out {};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

// The context is held as a void pointer, which keeps OpenSSL's headers out of the class
// declaration; each use casts it back.
Sha256::Sha256()
    : m_ctx(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_ctx), EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_ctx));
}

void Sha256::update(BytesView data)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_ctx), data.data(), data.size());
}

// Ends the computation: nothing here starts the context again, so no update() or second final()
// may follow.
Digest Sha256::final()
{
    Digest out {};
    unsigned int len = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_ctx), out.data(), &len);
    return out;
}

Digest hmacSha256(BytesView key, BytesView data)
{
    Digest out {};
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
    return out;
}

} // namespace ruzoda::p2p
