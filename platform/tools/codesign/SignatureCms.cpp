/*
 * Makes detached CMS signatures with OpenSSL and examines them in three ways. `sign` takes the key
 * and certificates from one PEM file. `verify` checks a signature against its content and the
 * links of the chain it carries, `chainsTo` checks whether the signer leads to a given root, and
 * `describe` just reads the names. `verify` knows no roots and `chainsTo` sees no content, so a
 * caller that needs both answers must call both.
 */
#include "SignatureCms.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace SignatureCms
{

namespace
{

// One deleter with an overload per OpenSSL type, so that Ptr picks the matching free function.
// Using Ptr with another type needs an overload here.
struct Free {
    void operator()(BIO *p) const
    {
        BIO_free(p);
    }
    void operator()(CMS_ContentInfo *p) const
    {
        CMS_ContentInfo_free(p);
    }
    void operator()(EVP_PKEY *p) const
    {
        EVP_PKEY_free(p);
    }
    void operator()(X509 *p) const
    {
        X509_free(p);
    }
    void operator()(X509_STORE *p) const
    {
        X509_STORE_free(p);
    }
    void operator()(X509_STORE_CTX *p) const
    {
        X509_STORE_CTX_free(p);
    }
    // Frees the certificates together with the stack, so Ptr suits only stacks that own their
    // elements.
    void operator()(STACK_OF(X509) * p) const
    {
        sk_X509_pop_free(p, X509_free);
    }
};
template <typename T> using Ptr = std::unique_ptr<T, Free>;

// Adds the oldest queued OpenSSL error to `what`, then empties the queue so that leftovers do not
// turn up in a later message. With an empty queue `what` stands alone.
std::string openSslError(const std::string &what)
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return what;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return what + " (" + text + ")";
}

// The first subject entry of the given type as UTF-8. A missing entry gives empty text and is not
// treated as an error.
std::string nameEntry(X509 *cert, int nid)
{
    X509_NAME *name = X509_get_subject_name(cert);
    // -1 starts the search before the first entry.
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<char *>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

// The BIO reads the string's bytes in place, so the string must outlive it and stay unchanged
// meanwhile.
Ptr<BIO> memory(const std::string &bytes)
{
    return Ptr<BIO>(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// The chain from the signer upward through the certificates the signature carries. With
// `check`, each link must be signed by the next; a certificate whose issuer is not among them
// ends the chain.
std::optional<Signer> chainOf(X509 *signer, STACK_OF(X509) * certs, bool check, std::string &error)
{
    Signer result;
    // Taken from the signer's own certificate, not from those above it.
    result.teamIdentifier = nameEntry(signer, NID_organizationalUnitName);
    X509 *current = signer;
    // The limit of 16 certificates also ends a circle, such as two certificates that name each
    // other as issuer.
    for (int depth = 0; depth < 16; ++depth) {
        result.authorities.push_back(nameEntry(current, NID_commonName));
        // Equal subject and issuer names mark the top of the chain. Having no one above it, such a
        // certificate is checked with its own key.
        if (X509_NAME_cmp(X509_get_subject_name(current), X509_get_issuer_name(current)) == 0) {
            if (check && X509_verify(current, X509_get0_pubkey(current)) != 1) {
                error = "a certificate of the chain is damaged";
                return std::nullopt;
            }
            return result;
        }
        X509 *issuer = nullptr;
        for (int i = 0; i < sk_X509_num(certs); ++i) {
            X509 *candidate = sk_X509_value(certs, i);
            // The issuer is chosen by name alone and the first match is taken; with `check`, the
            // signature test below decides whether it really issued the current certificate.
            if (candidate != current
                && X509_NAME_cmp(X509_get_subject_name(candidate), X509_get_issuer_name(current)) == 0) {
                issuer = candidate;
                break;
            }
        }
        // Not an error: the names found so far are returned, and whether the top leads to a root
        // is left to chainsTo.
        if (!issuer)
            return result;
        if (check && X509_verify(current, X509_get0_pubkey(issuer)) != 1) {
            error = "a certificate of the chain was not signed by its issuer";
            return std::nullopt;
        }
        current = issuer;
    }
    error = "the certificate chain is too long";
    return std::nullopt;
}

Ptr<CMS_ContentInfo> parse(const std::string &signature, std::string &error)
{
    Ptr<BIO> in = memory(signature);
    Ptr<CMS_ContentInfo> cms(d2i_CMS_bio(in.get(), nullptr));
    if (!cms)
        error = openSslError("the signature is damaged");
    return cms;
}

} // namespace

std::optional<std::string> sign(const std::string &content, const std::string &identityFile, std::string &error)
{
    Ptr<BIO> file(BIO_new_file(identityFile.c_str(), "r"));
    if (!file) {
        error = identityFile + ": no identity found";
        return std::nullopt;
    }
    Ptr<EVP_PKEY> key(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    // The search for the key skips other PEM blocks, so certificates ahead of it have been passed
    // by now. Rewinding lets the loop below find them, whichever order the file uses.
    BIO_reset(file.get());
    Ptr<STACK_OF(X509)> chain(sk_X509_new_null());
    while (X509 *cert = PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr))
        sk_X509_push(chain.get(), cert);
    // The loop ends by failing to find another certificate, which queues an error that
    // openSslError would otherwise report for a later step.
    ERR_clear_error();
    if (!key || sk_X509_num(chain.get()) == 0) {
        error = identityFile + ": no identity found";
        return std::nullopt;
    }
    // The signer's certificate must be the first in the file. The shift moves its ownership from
    // the stack to `leaf`; the rest go into the signature as the chain.
    Ptr<X509> leaf(sk_X509_shift(chain.get()));
    if (X509_check_private_key(leaf.get(), key.get()) != 1) {
        error = identityFile + ": the key does not belong to the certificate";
        return std::nullopt;
    }
    Ptr<BIO> data = memory(content);
    // CMS_DETACHED leaves the content out, so `verify` must be given the same bytes again.
    // CMS_BINARY keeps line ends from being converted, which would change what is signed.
    Ptr<CMS_ContentInfo> cms(
        CMS_sign(leaf.get(), key.get(), chain.get(), data.get(), CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
    if (!cms) {
        error = openSslError("could not sign");
        return std::nullopt;
    }
    Ptr<BIO> out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1) {
        error = openSslError("could not encode the signature");
        return std::nullopt;
    }
    char *bytes = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out before `out` is
    // freed.
    const long length = BIO_get_mem_data(out.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

std::optional<Signer> verify(const std::string &signature, const std::string &content, std::string &error)
{
    Ptr<CMS_ContentInfo> cms = parse(signature, error);
    if (!cms)
        return std::nullopt;
    // The store stays empty because CMS_NO_SIGNER_CERT_VERIFY has CMS_verify test the signature
    // without building a chain to a root. The links are checked by chainOf afterwards.
    Ptr<X509_STORE> store(X509_STORE_new());
    Ptr<BIO> data = memory(content);
    if (CMS_verify(cms.get(), nullptr, store.get(), data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        error = openSslError("the signature does not match the sealed resources");
        return std::nullopt;
    }
    // get0: the stack is ours to free, the certificates in it are not.
    STACK_OF(X509) *signers = CMS_get0_signers(cms.get());
    Ptr<STACK_OF(X509)> certs(CMS_get1_certs(cms.get()));
    std::optional<Signer> chain;
    // The result describes one signer, so a signature with several is refused even when all of
    // them match.
    if (signers && sk_X509_num(signers) == 1 && certs)
        chain = chainOf(sk_X509_value(signers, 0), certs.get(), true, error);
    else
        error = "the signature names no single signer";
    sk_X509_free(signers);
    return chain;
}

bool chainsTo(const std::string &signature, const std::string &anchorsPem, std::string &error)
{
    Ptr<CMS_ContentInfo> cms = parse(signature, error);
    if (!cms)
        return false;
    Ptr<X509_STORE> store(X509_STORE_new());
    Ptr<BIO> anchors = memory(anchorsPem);
    int anchorCount = 0;
    while (X509 *cert = PEM_read_bio_X509(anchors.get(), nullptr, nullptr, nullptr)) {
        // The store takes its own reference, so the one held here is released whether or not the
        // certificate was added.
        if (X509_STORE_add_cert(store.get(), cert) == 1)
            ++anchorCount;
        X509_free(cert);
    }
    ERR_clear_error();
    // An empty or unreadable anchor text gets its own message; otherwise it would look like an
    // untrusted signer.
    if (anchorCount == 0) {
        error = "no trusted root is configured";
        return false;
    }
    Ptr<STACK_OF(X509)> certs(CMS_get1_certs(cms.get()));
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    if (!certs || !infos || sk_CMS_SignerInfo_num(infos) != 1) {
        error = "the signature names no single signer";
        return false;
    }
    // CMS_get0_signers gives results only after CMS_verify, which is not called here, so the
    // signer is found by comparing the signer entry with each carried certificate.
    X509 *signer = nullptr;
    for (int i = 0; i < sk_X509_num(certs.get()) && !signer; ++i) {
        if (CMS_SignerInfo_cert_cmp(sk_CMS_SignerInfo_value(infos, 0), sk_X509_value(certs.get(), i)) == 0)
            signer = sk_X509_value(certs.get(), i);
    }
    if (!signer) {
        error = "the signature carries no signer certificate";
        return false;
    }
    Ptr<X509_STORE_CTX> context(X509_STORE_CTX_new());
    // The carried certificates may fill the gap between signer and root but cannot serve as roots;
    // those come from the store alone.
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), signer, certs.get()) != 1) {
        error = openSslError("the chain cannot be checked");
        return false;
    }
    // Code-signing leaves carry no S/MIME or TLS purpose; the anchor is what decides.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    if (X509_verify_cert(context.get()) != 1) {
        error = std::string("the signer is not trusted (")
            + X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())) + ")";
        return false;
    }
    return true;
}

// Passes `check` as false to chainOf, so neither the signature nor the chain's links are tested.
// The names are what the signature claims, and a decision on trust needs the other two functions.
std::optional<Signer> describe(const std::string &signature, std::string &error)
{
    Ptr<CMS_ContentInfo> cms = parse(signature, error);
    if (!cms)
        return std::nullopt;
    Ptr<STACK_OF(X509)> certs(CMS_get1_certs(cms.get()));
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    if (!certs || !infos || sk_CMS_SignerInfo_num(infos) != 1) {
        error = "the signature names no single signer";
        return std::nullopt;
    }
    CMS_SignerInfo *info = sk_CMS_SignerInfo_value(infos, 0);
    for (int i = 0; i < sk_X509_num(certs.get()); ++i) {
        X509 *cert = sk_X509_value(certs.get(), i);
        if (CMS_SignerInfo_cert_cmp(info, cert) == 0)
            return chainOf(cert, certs.get(), false, error);
    }
    error = "the signature carries no signer certificate";
    return std::nullopt;
}

} // namespace SignatureCms
