/*
 * Appends a signature trailer to a disk image, finds it again and rebuilds the text that was
 * signed. `sign` uses `read` to learn where the image proper ends, has `statement` digest that
 * part, passes the text to SignatureCms::sign and writes the result and a footer behind the image.
 * For a later check, the image length from `read` goes to `statement`, whose text must equal the
 * signed one byte for byte.
 */
#include "ImageSignature.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "SignatureCms.h"

namespace ImageSignature
{

namespace
{

constexpr char kMagic[8] = { 'V', 'L', 'M', 'I', 'M', 'G', 'S', '1' };
// Eight bytes of signature length, then the eight of kMagic.
constexpr std::size_t kFooterSize = 16;
// A CMS with a chain of a few certificates is a few KiB; anything far larger is not ours.
constexpr std::uint64_t kMaxSignatureSize = 1 << 20;
constexpr std::size_t kReadSize = 1 << 20;

// Closes the descriptor on every way out of a function; -1 stands for a failed open. It must not
// be copied, as each copy would close the same descriptor.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Fills the whole buffer or fails: reaching the end of the file early is a failure too. pread
// takes its own offset, so the descriptor's position plays no part.
bool readAt(int fd, void *into, std::size_t length, off_t offset)
{
    auto *bytes = static_cast<char *>(into);
    while (length > 0) {
        const ssize_t got = ::pread(fd, bytes, length, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        length -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

bool writeAll(int fd, const char *bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t put = ::write(fd, bytes, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

std::string hex(const unsigned char *bytes, unsigned length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

} // namespace

std::optional<Trailer> read(const std::string &path, std::string &error)
{
    // `sign` tells an unsigned image from a failure by whether `error` is empty, so text left over
    // from an earlier call must go.
    error.clear();
    Fd file { ::open(path.c_str(), O_RDONLY | O_CLOEXEC) };
    struct stat info {
    };
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": " + (file.fd < 0 ? std::strerror(errno) : "not a regular file");
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    unsigned char footer[kFooterSize];
    // A file too short for a footer, or without the magic, is unsigned and not damaged, so `error`
    // stays empty. The size is tested first because the unsigned subtraction would wrap.
    if (size < kFooterSize || !readAt(file.fd, footer, kFooterSize, static_cast<off_t>(size - kFooterSize))
        || std::memcmp(footer + 8, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    // The most significant byte comes first: 00 00 00 00 00 00 12 34 gives 0x1234, or 4660.
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length = (length << 8) | footer[i];
    // Bounding the length by what lies before the footer keeps the subtraction below from
    // wrapping, and the fixed limit bounds the allocation.
    if (length == 0 || length > kMaxSignatureSize || length > size - kFooterSize) {
        error = path + ": invalid signature (the trailer is damaged)";
        return std::nullopt;
    }
    Trailer trailer;
    // In a file of 10000 bytes with a signature of 2000, the image is 10000 - 16 - 2000 = 7984
    // bytes long.
    trailer.imageLength = size - kFooterSize - length;
    trailer.cms.resize(length);
    if (!readAt(file.fd, trailer.cms.data(), length, static_cast<off_t>(trailer.imageLength))) {
        error = path + ": invalid signature (the trailer cannot be read)";
        return std::nullopt;
    }
    return trailer;
}

std::optional<std::string> statement(const std::string &path, std::uint64_t imageLength, std::string &error)
{
    Fd file { ::open(path.c_str(), O_RDONLY | O_CLOEXEC) };
    if (file.fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    std::vector<char> buffer(kReadSize);
    std::uint64_t left = imageLength;
    off_t offset = 0;
    bool ok = true;
    while (left > 0) {
        // An image of 2.5 MiB is read as 1 MiB, 1 MiB and the remaining half.
        const std::size_t want = left < kReadSize ? static_cast<std::size_t>(left) : kReadSize;
        if (!readAt(file.fd, buffer.data(), want, offset)) {
            ok = false;
            break;
        }
        EVP_DigestUpdate(context, buffer.data(), want);
        left -= want;
        offset += static_cast<off_t>(want);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    EVP_DigestFinal_ex(context, digest, &digestLength);
    EVP_MD_CTX_free(context);
    if (!ok) {
        error = path + ": the image cannot be read";
        return std::nullopt;
    }
    // These exact bytes are what the signature covers. Changing a word, the order or a line feed
    // here would make existing signatures fail.
    return "velmora-image-signature-1\nlength " + std::to_string(imageLength) + "\nsha256 "
        + hex(digest, digestLength) + "\n";
}

bool sign(const std::string &path, const std::string &identityFile, bool force, std::string &error)
{
    std::optional<Trailer> existing = read(path, error);
    // An unsigned image passes with `error` empty. A damaged trailer ends the call even with
    // `force`, since the image's true length is then unknown.
    if (!error.empty())
        return false;
    if (existing && !force) {
        error = path + ": is already signed";
        return false;
    }
    struct stat info {
    };
    if (::stat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // When a signature is replaced, the old trailer is left out of the new digest.
    const std::uint64_t imageLength = existing ? existing->imageLength : static_cast<std::uint64_t>(info.st_size);
    const std::optional<std::string> content = statement(path, imageLength, error);
    if (!content)
        return false;
    const std::optional<std::string> cms = SignatureCms::sign(*content, identityFile, error);
    if (!cms)
        return false;
    // The image is opened for writing only once the new signature exists, so a failed digest or an
    // unusable identity leaves it untouched.
    Fd file { ::open(path.c_str(), O_WRONLY | O_CLOEXEC) };
    // Cuts off an old trailer; an unsigned image keeps its length. ftruncate does not move the
    // file position, so the seek is needed to append and not overwrite the image's start.
    if (file.fd < 0 || ::ftruncate(file.fd, static_cast<off_t>(imageLength)) != 0
        || ::lseek(file.fd, 0, SEEK_END) < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string footer(8, '\0');
    // The reverse of the loop in `read`: i = 0 takes the top byte with a shift of 56, i = 7 the
    // lowest with none.
    for (int i = 0; i < 8; ++i)
        footer[static_cast<std::size_t>(i)] = static_cast<char>((cms->size() >> (8 * (7 - i))) & 0xff);
    footer.append(kMagic, sizeof kMagic);
    // The footer must come last because `read` looks for it in the final 16 bytes.
    if (!writeAll(file.fd, cms->data(), cms->size()) || !writeAll(file.fd, footer.data(), footer.size())
        || ::fsync(file.fd) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace ImageSignature
