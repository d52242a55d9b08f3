#pragma once

#include <optional>
#include <string>
#include <vector>

// Detached CMS signatures over a bundle's CodeResources, through OpenSSL. An identity is a PEM
// file holding the private key and the certificates, the signer's first, then its issuers.
namespace SignatureCms
{

struct Signer {
    // Common names from the signer up to the last certificate of its chain.
    std::vector<std::string> authorities;
    std::string teamIdentifier; // the signer's organisational unit; empty when it has none
};

// The DER signature; none (with `error`) when the identity cannot be read or used.
std::optional<std::string> sign(const std::string &content, const std::string &identityFile, std::string &error);

// Checks that the signature is over `content`, by the key of a certificate it carries, and
// that each certificate of the chain it carries was signed by the next. Which root to trust is
// not decided here (spctl's anchors do that). None (with `error`) when any of it fails.
std::optional<Signer> verify(const std::string &signature, const std::string &content, std::string &error);

// Whether the signer's certificate chains, through the certificates the signature carries, up
// to one of the PEM certificates in `anchorsPem` (which this checks; `verify` does not). False,
// with `error`, when it does not or no anchor is given.
bool chainsTo(const std::string &signature, const std::string &anchorsPem, std::string &error);

// What the signature says of its signer without checking it, for display.
std::optional<Signer> describe(const std::string &signature, std::string &error);

} // namespace SignatureCms
