/*
 * Makes short-lived EC P-256 certificates with OpenSSL and hands them out as PEM, in memory and as
 * files. The constructor makes a self-signed CA, has it sign a server certificate, and stores both
 * with the server's key in a temporary folder that goes away with the object. The first failure
 * leaves a message in m_error and validity is judged by that alone, so callers check it before
 * using the rest. Signing identities are separate: they build a chain of their own and write it to
 * a path the caller gives.
 */
#include "TestCa.h"

#include <memory>
#include <vector>
#include <sys/stat.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{

// Seven days, counted from the moment a certificate is made.
constexpr long kValidSeconds = 7L * 24 * 3600;

// One functor with an overload per OpenSSL type serves all three pointer aliases, so each early
// return below frees what was made so far.
struct Deleter {
    void operator()(EVP_PKEY *key) const
    {
        EVP_PKEY_free(key);
    }
    void operator()(X509 *cert) const
    {
        X509_free(cert);
    }
    void operator()(BIO *bio) const
    {
        BIO_free(bio);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter>;
using CertPtr = std::unique_ptr<X509, Deleter>;
using BioPtr = std::unique_ptr<BIO, Deleter>;

// Builds an extension from OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context
// carries both certificates because some values are computed from them: "hash" from the subject's
// public key, "keyid" from the issuer's subject key identifier.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores a copy, so the extension made here is freed whether or not adding it
    // worked.
    const bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `commonName` with `key`, signed by issuer/issuerKey (itself when null).
CertPtr makeCertificate(const char *commonName,
    EVP_PKEY *key,
    X509 *issuer,
    EVP_PKEY *issuerKey,
    const std::initializer_list<std::pair<int, const char *>> &extensions,
    const char *organisationalUnit = nullptr)
{
    CertPtr cert(X509_new());
    if (!cert)
        return nullptr;
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear, a first byte of 0xff becomes 0x7f, and the encoded integer needs no
    // extra leading zero byte: it stays within 16 bytes.
    serial[0] &= 0x7f; // positive
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    // Starting an hour in the past keeps a new certificate acceptable to a clock that runs a
    // little behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Velmora tests"), -1, -1, 0);
    if (organisationalUnit)
        X509_NAME_add_entry_by_txt(
            name, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(organisationalUnit), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // Without an issuer the certificate is its own signer. Its subject name must be complete by
    // now, since it is copied as the issuer name, and the public key must be set before the
    // extensions, since "hash" reads it.
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    X509_set_pubkey(cert.get(), key);
    for (const auto &[nid, value] : extensions) {
        if (!addExtension(cert.get(), signer, nid, value))
            return nullptr;
    }
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return nullptr;
    return cert;
}

QByteArray drain(BIO *bio)
{
    // The BIO keeps ownership of this memory; QByteArray copies it, so the result outlives the
    // BIO.
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QByteArray certificatePem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return drain(bio.get());
}

QByteArray keyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio.get());
}

bool writeFile(const QString &path, const QByteArray &data, mode_t mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    // Closing flushes the buffered bytes. The explicit chmod then gives the exact mode, whatever
    // the umask made of it.
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

const TestCa &TestCa::shared()
{
    // Made on the first call and kept until the program exits, so its files remain usable by every
    // server that shares it.
    static const TestCa s_ca;
    return s_ca;
}

TestCa::TestCa()
{
    KeyPtr caKey(EVP_EC_gen("P-256"));
    KeyPtr serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) {
        m_error = u"could not generate test keys"_s;
        return;
    }
    // The null issuer and issuer key make this one self-signed. Its subject key identifier is what
    // the server certificate's "keyid" refers to, so it has to be made first.
    CertPtr ca = makeCertificate("Velmora Test CA",
        caKey.get(),
        nullptr,
        nullptr,
        { { NID_basic_constraints, "critical,CA:TRUE" },
            { NID_key_usage, "critical,keyCertSign,cRLSign" },
            { NID_subject_key_identifier, "hash" } });
    if (!ca) {
        m_error = u"could not make the test CA certificate"_s;
        return;
    }
    CertPtr server = makeCertificate("127.0.0.1",
        serverKey.get(),
        ca.get(),
        caKey.get(),
        { { NID_basic_constraints, "critical,CA:FALSE" },
            { NID_key_usage, "critical,digitalSignature" },
            { NID_ext_key_usage, "serverAuth" },
            { NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost" },
            { NID_authority_key_identifier, "keyid" } });
    if (!server) {
        m_error = u"could not make the test server certificate"_s;
        return;
    }
    m_caPem = certificatePem(ca.get());
    m_serverPem = certificatePem(server.get());
    m_serverKeyPem = keyPem(serverKey.get());

    // Readable by the unprivileged test user too, so its programs can trust the CA.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    // The checks run in order and stop at the first failure. The PEM members are already filled by
    // then, so they can hold data even when the object is not valid.
    if (!m_dir.isValid() || !writeFile(caFile(), m_caPem, 0644)
        || !writeFile(serverCertificateFile(), m_serverPem, 0644) || !writeFile(serverKeyFile(), m_serverKeyPem, 0600))
        m_error = u"could not write the test certificates"_s;
}

bool TestCa::isValid() const
{
    return m_error.isEmpty();
}

QString TestCa::errorString() const
{
    return m_error;
}

QByteArray TestCa::caCertificatePem() const
{
    return m_caPem;
}

QByteArray TestCa::serverCertificatePem() const
{
    return m_serverPem;
}

QByteArray TestCa::serverKeyPem() const
{
    return m_serverKeyPem;
}

QString TestCa::caFile() const
{
    return m_dir.filePath(u"ca.pem"_s);
}

QString TestCa::serverCertificateFile() const
{
    return m_dir.filePath(u"server.pem"_s);
}

QString TestCa::serverKeyFile() const
{
    return m_dir.filePath(u"server-key.pem"_s);
}

bool TestCa::writeSigningIdentity(const QString &path, const QStringList &commonNames, const QString &team)
{
    if (commonNames.isEmpty())
        return false;
    std::vector<KeyPtr> keys;
    std::vector<CertPtr> certs; // root first while making them
    // Runs from the last name to the first because each certificate needs its issuer's key. For
    // names A, B, C it makes C self-signed, then B signed by C, then A signed by B. A single name
    // gives one self-signed certificate with the signer's extensions, not a CA's.
    for (qsizetype i = commonNames.size() - 1; i >= 0; --i) {
        KeyPtr key(EVP_EC_gen("P-256"));
        if (!key)
            return false;
        X509 *issuer = certs.empty() ? nullptr : certs.back().get();
        EVP_PKEY *issuerKey = keys.empty() ? nullptr : keys.back().get();
        // These arrays keep the UTF-8 bytes alive while makeCertificate reads them through plain
        // pointers.
        const QByteArray name = commonNames[i].toUtf8();
        const QByteArray unit = team.toUtf8();
        CertPtr cert = i == 0
            ? makeCertificate(name.constData(), key.get(), issuer, issuerKey,
                { { NID_basic_constraints, "critical,CA:FALSE" }, { NID_key_usage, "critical,digitalSignature" },
                    { NID_ext_key_usage, "codeSigning" } },
                team.isEmpty() ? nullptr : unit.constData())
            : makeCertificate(name.constData(), key.get(), issuer, issuerKey,
                { { NID_basic_constraints, "critical,CA:TRUE" }, { NID_key_usage, "critical,keyCertSign,cRLSign" } });
        if (!cert)
            return false;
        keys.push_back(std::move(key));
        certs.push_back(std::move(cert));
    }
    // The signer's key was made last, so it is at the back; the issuers' keys are dropped. Walking
    // the certificates backwards writes them signer first, root last.
    QByteArray pem = keyPem(keys.back().get());
    for (auto it = certs.rbegin(); it != certs.rend(); ++it)
        pem += certificatePem(it->get());
    return writeFile(path, pem, 0600);
}

QByteArray TestCa::signingRootOf(const QString &identityPath)
{
    QFile file(identityPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pem = file.readAll();
    // Relies on the root being written last: everything from the final BEGIN marker to the end of
    // the file is taken.
    const qsizetype begin = pem.lastIndexOf("-----BEGIN CERTIFICATE-----");
    return begin < 0 ? QByteArray() : pem.mid(begin);
}
