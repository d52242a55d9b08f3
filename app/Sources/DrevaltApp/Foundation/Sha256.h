#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// An incremental SHA-256 over OpenSSL's EVP interface, for tree, file and download digests.
class Sha256 final
{
public:
    Sha256()
        : m_ctx(EVP_MD_CTX_new())
    {
        EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr);
    }
    void feed(const void *data, std::size_t size)
    {
        if (size > 0)
            EVP_DigestUpdate(m_ctx.get(), data, size);
    }
    void feedByte(unsigned char byte)
    {
        feed(&byte, 1);
    }
    void feedBigEndian(quint64 value, int bytes)
    {
        std::array<unsigned char, 8> out {};
        for (int i = 0; i < bytes; ++i)
            out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
        feed(out.data(), static_cast<std::size_t>(bytes));
    }
    QString finishHex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_ctx.get(), digest.data(), &length);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest.data()), length).toHex());
    }

private:
    struct ContextDeleter {
        void operator()(EVP_MD_CTX *ctx) const
        {
            EVP_MD_CTX_free(ctx);
        }
    };
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> m_ctx;
};
