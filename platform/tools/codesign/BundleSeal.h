#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plist/PlistValue.h"

// The seal of a bundle in our own signature format. A bundle's content root is its Contents/
// folder when it has one (applications, extensions), else the bundle folder itself
// (frameworks); its signature lives in <root>/_CodeSignature/:
//   CodeResources      XML property list: format, identifier, executable, entitlements (the
//                      SHA-256 of Entitlements.plist, when there is one) and files2, one entry
//                      per item below the root: {hash2: SHA-256} for a file, {symlink: target}
//                      for a link, {cdhash: SHA-256 of its CodeResources} for a nested signed
//                      bundle, whose contents its own seal covers.
//   CodeSignature      a detached CMS signature over CodeResources with the signer's chain;
//                      missing for an ad hoc signature.
//   Entitlements.plist the entitlements, XML.
namespace BundleSeal
{

inline constexpr const char *kFormat = "velmora-codesign-1";

struct Entry {
    enum class Kind { File, Link, Nested } kind = Kind::File;
    std::string value; // the digest's bytes, or the link's target

    friend bool operator==(const Entry &, const Entry &) = default;
};
using Seal = std::map<std::string, Entry>;

std::string contentRoot(const std::string &bundle);
std::string signatureFolder(const std::string &bundle);
bool isNestedBundleName(const std::string &name);

std::string sha256(const std::string &bytes);
// The whole file, or none (with `error`); files larger than any bundle part are refused.
std::optional<std::string> readFile(const std::string &path, std::string &error);
bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error);

// The seal of the tree below the bundle's root as it is now. Nested bundles that carry a seal
// are entered as such; `nested` collects their paths. Items that are neither files, folders
// nor links fail the seal.
std::optional<Seal> sealOf(const std::string &bundle, std::vector<std::string> &nested, std::string &error);

// Property-list text is UTF-8, file names and link targets are bytes: in the seal's text each
// byte that is not part of a valid UTF-8 sequence, and each '%', is written as %XX.
std::string plistText(const std::string &bytes);
std::optional<std::string> bytesOfPlistText(const std::string &text);

PlistValue toPlist(const Seal &seal);
std::optional<Seal> fromPlist(const PlistValue &files2, std::string &error);

// The first difference between what was sealed and what is there, in codesign's words
// ("file modified: Resources/a"); empty when they agree.
std::string firstDifference(const Seal &sealed, const Seal &now);

} // namespace BundleSeal
