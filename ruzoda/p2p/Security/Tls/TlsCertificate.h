#pragma once

#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "p2p/Core/Bytes.h"
#include "p2p/Core/Error.h"
#include "p2p/Crypto/PrivateKey.h"
#include "p2p/Peer/PeerId.h"

namespace ruzoda::p2p
{

// The libp2p TLS certificate: self-signed on a fresh P-256 key, carrying the identity key and its
// signature over that key in extension 1.3.6.1.4.1.53594.1.1, which is what proves the peer id.
struct TlsCertificate {
    static constexpr const char *kExtensionOid = "1.3.6.1.4.1.53594.1.1";
    static constexpr std::string_view kSignaturePrefix = "libp2p-tls-handshake:";

    // What `make` puts in; the defaults make the certificate every handshake uses. The others shape
    // the broken ones a peer may send.
    struct Shape {
        std::optional<std::time_t> notBefore; // default: an hour ago (clocks differ)
        std::optional<std::time_t> notAfter; // default: a year on
        bool withExtension = true;
        bool extensionCritical = false; // go and js leave it non-critical
        bool corruptExtensionSignature = false;
        std::string extraCriticalOid; // an extension this stack does not know, marked critical
    };

    Bytes certificateDer;
    Bytes privateKeyDer; // PKCS#8

    static P2pResult<TlsCertificate> make(const PrivateKey &identity, const Shape &shape);
    static P2pResult<TlsCertificate> make(const PrivateKey &identity)
    {
        return make(identity, Shape {});
    }
};

// Who a certificate proves the peer to be.
struct TlsPeer {
    PeerId id;
    PublicKey key;
};

// The peer's certificate chain as the handshake gave it: exactly one certificate, validly self-signed,
// within its validity times at `now`, no critical extension this stack does not understand, and the
// libp2p extension's signature by the identity key it names. Returns that key and its peer id, which
// must be `expected` when there is one (a dial).
P2pResult<TlsPeer> verifyTlsCertificate(
    std::span<const BytesView> chain, const std::optional<PeerId> &expected, std::time_t now);

} // namespace ruzoda::p2p
