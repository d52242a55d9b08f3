/*
 * Makes certificates from fresh identity keys, passes their DER bytes to verifyTlsCertificate and
 * compares the peer id or the error text that comes back. A table changes one property at a time,
 * either the certificate's shape or the expected peer, so each refusal has a single cause. The
 * other tests cover a listener that expects no particular peer, chains that are malformed, and the
 * freshness of the TLS key. The current time is an argument of the check, so the expiry cases need
 * no waiting.
 */
#include <gtest/gtest.h>

#include "p2p/Security/Tls/TlsCertificate.h"

namespace ruzoda::p2p
{
namespace
{

PrivateKey newIdentity()
{
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and so compiles only
    // in void functions.
    auto key = PrivateKey::generate();
    EXPECT_TRUE(key.ok());
    return std::move(key).value();
}

struct CertCase {
    const char *name;
    TlsCertificate::Shape shape;
    bool otherPeer; // the dialler expects another peer id
    const char *error; // empty: accepted
};

TEST(TlsCertificate, VerifyTable)
{
    // One clock reading serves both the validity ranges and the check. The expired certificate
    // ended 60 seconds before now and the early one starts 3600 seconds after it, so a slow run
    // cannot change the outcome.
    const std::time_t now = std::time(nullptr);
    const std::vector<CertCase> cases = {
        { "good", {}, false, "" },
        { "extension marked critical", { .extensionCritical = true }, false, "" },
        { "no extension", { .withExtension = false }, false, "no libp2p extension" },
        { "bad extension signature", { .corruptExtensionSignature = true }, false, "signature does not verify" },
        { "expired", { .notBefore = now - 7200, .notAfter = now - 60 }, false, "has expired" },
        { "not valid yet", { .notBefore = now + 3600, .notAfter = now + 7200 }, false, "not valid yet" },
        { "another peer id", {}, true, "peer id mismatch" },
        { "unknown critical extension", { .extraCriticalOid = "1.3.6.1.4.1.99999.7" }, false,
            "unknown critical extension 1.3.6.1.4.1.99999.7" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateKey identity = newIdentity();
        auto cert = TlsCertificate::make(identity, c.shape);
        ASSERT_TRUE(cert.ok()) << cert.error().text;
        // The chain holds views of bytes that cert owns, so cert has to stay alive until the check
        // is done.
        const BytesView chain[] = { cert.value().certificateDer };
        // For the mismatch case the expected id comes from a second, unrelated key. The
        // certificate itself is good, and only the comparison of ids can fail.
        const PeerId expected = c.otherPeer ? PeerId::fromPublicKey(newIdentity().publicKey())
                                            : PeerId::fromPublicKey(identity.publicKey());
        auto peer = verifyTlsCertificate(chain, expected, now);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(peer.ok()) << peer.error().text;
            EXPECT_EQ(peer.value().id, expected);
            EXPECT_EQ(peer.value().key, identity.publicKey());
        } else {
            ASSERT_FALSE(peer.ok());
            EXPECT_NE(peer.error().text.find(c.error), std::string::npos) << peer.error().text;
        }
    }
}

TEST(TlsCertificate, ListenerLearnsThePeerIdWithoutExpectingOne)
{
    const PrivateKey identity = newIdentity();
    auto cert = TlsCertificate::make(identity);
    ASSERT_TRUE(cert.ok());
    const BytesView chain[] = { cert.value().certificateDer };
    auto peer = verifyTlsCertificate(chain, std::nullopt, std::time(nullptr));
    ASSERT_TRUE(peer.ok()) << peer.error().text;
    EXPECT_EQ(peer.value().id, PeerId::fromPublicKey(identity.publicKey()));
}

TEST(TlsCertificate, MalformedChainsAreRefused)
{
    const PrivateKey identity = newIdentity();
    auto a = TlsCertificate::make(identity);
    auto b = TlsCertificate::make(identity);
    ASSERT_TRUE(a.ok() && b.ok());
    const std::time_t now = std::time(nullptr);

    EXPECT_FALSE(verifyTlsCertificate({}, std::nullopt, now).ok());
    // Each of the two certificates would pass alone, so the refusal is about their number.
    const BytesView two[] = { a.value().certificateDer, b.value().certificateDer };
    auto r = verifyTlsCertificate(two, std::nullopt, now);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("exactly one"), std::string::npos);

    // The certificate's own signature broken: one bit of its signature value, at the very end.
    Bytes tampered = a.value().certificateDer;
    // Flipping a bit keeps the length, so the DER structure still parses and the failure has to
    // come from the signature check.
    tampered.back() ^= 0x01;
    const BytesView bad[] = { tampered };
    r = verifyTlsCertificate(bad, std::nullopt, now);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text.find("self-signature"), std::string::npos) << r.error().text;

    // Truncations and trailing bytes never parse as a certificate.
    for (std::size_t cut : { std::size_t(0), std::size_t(1), a.value().certificateDer.size() / 2, a.value().certificateDer.size() - 1 }) {
        // A cut of 0 gives an empty certificate, and size - 1 loses just the last byte.
        Bytes shorter(a.value().certificateDer.begin(), a.value().certificateDer.begin() + static_cast<long>(cut));
        const BytesView one[] = { shorter };
        EXPECT_FALSE(verifyTlsCertificate(one, std::nullopt, now).ok()) << cut;
    }
    Bytes longer = a.value().certificateDer;
    // A DER parser can stop at the end of the outer object and ignore what follows. The check must
    // also notice that one byte is left over.
    longer.push_back(0);
    const BytesView one[] = { longer };
    EXPECT_FALSE(verifyTlsCertificate(one, std::nullopt, now).ok());
}

TEST(TlsCertificate, EachCertificateHasItsOwnKey)
{
    // The same identity is used twice on purpose: if the TLS key were the identity key or derived
    // from it alone, the two private keys would be equal.
    const PrivateKey identity = newIdentity();
    auto a = TlsCertificate::make(identity);
    auto b = TlsCertificate::make(identity);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a.value().privateKeyDer, b.value().privateKeyDer);
    EXPECT_NE(a.value().certificateDer, b.value().certificateDer);
}

} // namespace
} // namespace ruzoda::p2p
