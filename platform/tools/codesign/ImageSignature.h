#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Disk images in our own signature format: the image's bytes, then a detached CMS signature
// (with the signer's chain) over a short statement of the image's length and SHA-256, then
// the signature's length as 8 big-endian bytes and the 8-byte magic "VLMIMGS1". Whatever
// reads the file system ignores what follows it, so a signed image mounts as it did.
namespace ImageSignature
{

struct Trailer {
    std::uint64_t imageLength = 0; // the bytes the signature covers, from the start
    std::string cms; // DER
};

// The trailer at the end of `path`; none when there is none (`error` empty) or it is damaged
// (`error` says how).
std::optional<Trailer> read(const std::string &path, std::string &error);

// The statement the CMS signs for the first `imageLength` bytes of `path`; none (with `error`)
// when they cannot be read.
std::optional<std::string> statement(const std::string &path, std::uint64_t imageLength, std::string &error);

// Signs the image with the identity file, replacing an earlier signature when `force` is set.
bool sign(const std::string &path, const std::string &identityFile, bool force, std::string &error);

} // namespace ImageSignature
