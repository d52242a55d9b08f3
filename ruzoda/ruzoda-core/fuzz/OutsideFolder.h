#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <string>
#include <string_view>
#include <unistd.h>

// A shared folder for the fuzz targets, beside a folder it must never reach: the share holds
// "a.txt" and "sub/", the share's "out" is a link to the outside folder, and the outside folder
// holds one file whose name and text are a random token. The token is looked for only through its
// digest, so the fuzzer cannot learn it from the comparisons and plant it inside the share itself.
struct OutsideFolder {
    std::filesystem::path share;
    std::filesystem::path outside;
    std::string token;
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest {};

    explicit OutsideFolder(const char *name)
    {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        const std::filesystem::path root = ::mkdtemp(pattern.data());
        share = root / "share";
        outside = root / "outside";
        std::filesystem::create_directories(share / "sub");
        std::filesystem::create_directories(outside);
        std::array<unsigned char, 16> raw {};
        RAND_bytes(raw.data(), static_cast<int>(raw.size()));
        static const char hex[] = "0123456789abcdef";
        for (unsigned char c : raw) {
            token += hex[c >> 4];
            token += hex[c & 15];
        }
        SHA256(reinterpret_cast<const unsigned char *>(token.data()), token.size(), digest.data());
        std::ofstream(share / "a.txt") << "inside";
        std::ofstream(outside / token) << token;
        std::filesystem::create_symlink(outside, share / "out");
    }
    // True when the text holds the outside file's name or text.
    bool leaks(std::string_view text) const
    {
        for (std::size_t i = 0; i + token.size() <= text.size(); ++i) {
            std::array<unsigned char, SHA256_DIGEST_LENGTH> got {};
            SHA256(reinterpret_cast<const unsigned char *>(text.data() + i), token.size(), got.data());
            if (got == digest)
                return true;
        }
        return false;
    }
    bool outsideUntouched() const
    {
        std::ifstream in(outside / token);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.size() == token.size() && leaks(text)
            && std::distance(std::filesystem::directory_iterator(outside), {}) == 1;
    }
};
