/*
 * Records what lies below a bundle's content root, converts that record to property list form and
 * back, and names the first point where two records differ. sealOf starts `walk`, whose recursion
 * fills one shared Seal map and one shared list of nested bundles. toPlist and fromPlist carry the
 * map to and from its stored form, with plistText and bytesOfPlistText escaping and restoring
 * paths and link targets. A stored seal and a fresh one then meet in firstDifference.
 */
#include "BundleSeal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "plist/WholeFile.h"

#include <dirent.h>

namespace BundleSeal
{

namespace
{

// 16 GiB, itself still allowed. The cast comes first so that the product is computed in off_t; in
// int it would overflow.
constexpr off_t kMaxFileSize = off_t(16) * 1024 * 1024 * 1024;
// The root has depth 0, so folders down to 64 levels below it are walked and one at level 65 fails
// the seal. This bounds the recursion.
constexpr int kMaxDepth = 64;

// stat follows links, so a link that leads to a folder counts as a folder.
bool isDirectory(const std::string &path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat does not follow a link at CodeResources itself, so a bundle with a link there counts as
// unsealed and `walk` treats it as a plain folder.
bool hasSeal(const std::string &bundle)
{
    struct stat info {
    };
    return ::lstat((signatureFolder(bundle) + "/CodeResources").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Hashes in pieces of 64 KiB, so memory use does not grow with the file. O_NOFOLLOW makes the open
// fail if the path has become a link since `walk` looked at it.
std::optional<std::string> fileDigest(const std::string &path, std::string &error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": " + std::strerror(errno);
            // Leaves the loop instead of returning, so that the descriptor and the context are
            // still released below.
            ok = false;
            break;
        }
        if (n == 0)
            break;
        EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    if (!ok)
        return std::nullopt;
    // The raw digest, 32 bytes for SHA-256, not hex text; it may hold zero bytes, hence the
    // explicit length.
    return std::string(reinterpret_cast<const char *>(digest), length);
}

// Enters the items below `root` under their paths relative to it and descends into folders that
// are not sealed bundles. A plain folder gets no entry of its own and shows only through what it
// holds. After a failure `seal` and `nested` may be partly filled.
bool walk(const std::string &bundle,
    const std::string &root,
    const std::string &relative,
    int depth,
    Seal &seal,
    std::vector<std::string> &nested,
    std::string &error)
{
    if (depth > kMaxDepth) {
        error = root + "/" + relative + ": nested too deeply";
        return false;
    }
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) {
        error = folder + ": " + std::strerror(errno);
        return false;
    }
    // The names are collected and the folder closed before any descent, so a deep tree does not
    // hold one open descriptor per level.
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting makes the order of `nested`, and the item at which an
    // error stops the walk, the same for the same tree.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        // The root's own signature folder stays out because it holds the seal, which cannot
        // contain its own digest. A folder of this name further down is not skipped by this test.
        if (relative.empty() && name == "_CodeSignature")
            continue;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + rel;
        struct stat info {
        };
        // lstat describes a link itself, so links are recorded and not followed; a link to a
        // parent folder cannot send the walk in circles.
        if (::lstat(path.c_str(), &info) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX + 1] = {};
            // readlink adds no terminator, so the count it returns gives the target's length.
            const ssize_t length = ::readlink(path.c_str(), target, PATH_MAX);
            if (length < 0) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            seal[rel] = Entry { Entry::Kind::Link, std::string(target, static_cast<std::size_t>(length)) };
        } else if (S_ISDIR(info.st_mode)) {
            // A sealed nested bundle is entered by the digest of its CodeResources and not walked,
            // so a changed file inside it does not alter this entry. Its path goes into `nested`
            // so that the caller can examine its own seal. A folder with a bundle's name but no
            // seal is walked like any other.
            if (isNestedBundleName(name) && hasSeal(path)) {
                const std::optional<std::string> resources = readFile(signatureFolder(path) + "/CodeResources", error);
                if (!resources)
                    return false;
                seal[rel] = Entry { Entry::Kind::Nested, sha256(*resources) };
                nested.push_back(path);
                continue;
            }
            if (!walk(bundle, root, rel, depth + 1, seal, nested, error))
                return false;
        } else if (S_ISREG(info.st_mode)) {
            if (info.st_size > kMaxFileSize) {
                error = path + ": file too large to seal";
                return false;
            }
            const std::optional<std::string> digest = fileDigest(path, error);
            if (!digest)
                return false;
            seal[rel] = Entry { Entry::Kind::File, *digest };
        } else {
            // Sockets, pipes and devices end here.
            error = path + ": not a file, folder or link";
            return false;
        }
    }
    return true;
}

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t utf8SequenceLength(const std::string &text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned int low = 0x80, high = 0xBF; // the range of the second byte
    // The lead bytes C0 and C1 are left out because they could only begin overlong forms of ASCII
    // characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length test comes first and keeps the reads inside the text. E0 80 80 fails because 80
    // is below A0, and ED A0 80 because A0 is above 9F.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

// Takes upper-case digits only, the form plistText writes; a lower-case digit gives -1, so
// bytesOfPlistText refuses "%2f" but accepts "%2F".
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The bytes 61 FF 25 become "a%FF%25". Escaping '%' itself keeps the text reversible: without it a
// file really named "%41" would be read back as "A".
std::string plistText(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        // Length 0 sends a byte to the escape below. Just that byte is consumed, so after a broken
        // sequence the scan resumes at the very next byte and valid text there stays readable.
        const std::size_t length = bytes[i] == '%' ? 0 : utf8SequenceLength(bytes, i);
        if (length > 0) {
            text.append(bytes, i, length);
            i += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[i++]);
        text += '%';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Undoes plistText: "a%FF%25" gives the bytes 61 FF 25. A '%' without two digits after it, as in
// "%4" or "%zz", makes the whole text unreadable.
std::optional<std::string> bytesOfPlistText(const std::string &text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        // A bad or missing first digit makes `low` -1 too, so the one test below covers both
        // digits.
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

std::string contentRoot(const std::string &bundle)
{
    return isDirectory(bundle + "/Contents") ? bundle + "/Contents" : bundle;
}

std::string signatureFolder(const std::string &bundle)
{
    return contentRoot(bundle) + "/_CodeSignature";
}

// The name must be longer than the suffix, so a folder called just ".app" is no bundle. The
// comparison is case-sensitive.
bool isNestedBundleName(const std::string &name)
{
    for (const char *suffix : { ".app", ".framework", ".appex", ".xpc", ".bundle", ".plugin", ".kext" }) {
        const std::size_t length = std::strlen(suffix);
        if (name.size() > length && name.compare(name.size() - length, length, suffix) == 0)
            return true;
    }
    return false;
}

std::string sha256(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char *>(digest), length);
}

// The limit is 64 MiB, far below the one for sealed files, because the content is held in memory
// at once.
std::optional<std::string> readFile(const std::string &path, std::string &error)
{
    return WholeFile::read(path, 64 * 1024 * 1024, error);
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error)
{
    return WholeFile::write(path, bytes, 0644, error);
}

// Paths are appended to `nested` without clearing it first, so a caller can gather several bundles
// in one list.
std::optional<Seal> sealOf(const std::string &bundle, std::vector<std::string> &nested, std::string &error)
{
    Seal seal;
    if (!walk(bundle, contentRoot(bundle), std::string(), 0, seal, nested, error))
        return std::nullopt;
    return seal;
}

// Each record gets exactly one key, and fromPlist tells the entry's kind by that key.
PlistValue toPlist(const Seal &seal)
{
    PlistValue files = PlistValue::dict();
    for (const auto &[path, entry] : seal) {
        PlistValue record = PlistValue::dict();
        switch (entry.kind) {
        case Entry::Kind::File:
            record.insert("hash2", PlistValue::data(entry.value));
            break;
        case Entry::Kind::Link:
            record.insert("symlink", PlistValue::string(plistText(entry.value)));
            break;
        case Entry::Kind::Nested:
            record.insert("cdhash", PlistValue::data(entry.value));
            break;
        }
        // Different paths give different keys because plistText is reversible, so this insert
        // meets no duplicate.
        files.insert(plistText(path), std::move(record));
    }
    return files;
}

std::optional<Seal> fromPlist(const PlistValue &files2, std::string &error)
{
    if (!files2.is(PlistValue::Kind::Dict)) {
        error = "files2 is not a dictionary";
        return std::nullopt;
    }
    Seal seal;
    for (std::size_t i = 0; i < files2.keys().size(); ++i) {
        const PlistValue &record = files2.items()[i];
        const PlistValue *hash = record.find("hash2");
        const PlistValue *link = record.find("symlink");
        const PlistValue *cdhash = record.find("cdhash");
        // Stays empty when the record has no known key of the right type or its link text cannot
        // be decoded; both are reported as damage below.
        std::optional<Entry> entry;
        // If a record holds several of these keys, hash2 is preferred, then symlink, then cdhash,
        // passing over one of the wrong type.
        if (hash && hash->is(PlistValue::Kind::Data)) {
            entry = Entry { Entry::Kind::File, hash->text() };
        } else if (link && link->is(PlistValue::Kind::String)) {
            if (const std::optional<std::string> target = bytesOfPlistText(link->text()))
                entry = Entry { Entry::Kind::Link, *target };
        } else if (cdhash && cdhash->is(PlistValue::Kind::Data)) {
            entry = Entry { Entry::Kind::Nested, cdhash->text() };
        }
        const std::optional<std::string> path = bytesOfPlistText(files2.keys()[i]);
        if (!path || !entry) {
            error = "the entry for " + files2.keys()[i] + " is damaged";
            return std::nullopt;
        }
        seal[*path] = *entry;
    }
    return seal;
}

// Missing and changed items are looked for before added ones, each in path order. A renamed file
// is therefore reported as missing under its old name.
std::string firstDifference(const Seal &sealed, const Seal &now)
{
    for (const auto &[path, entry] : sealed) {
        const auto found = now.find(path);
        if (found == now.end())
            return "file missing: " + path;
        if (found->second.kind != entry.kind)
            return "file type changed: " + path;
        // The kinds are equal by now, so it is the digest or target that differs, and the kind
        // just selects the wording.
        if (!(found->second == entry))
            return entry.kind == Entry::Kind::Link  ? "symbolic link changed: " + path
                : entry.kind == Entry::Kind::Nested ? "nested code modified: " + path
                                                    : "file modified: " + path;
    }
    for (const auto &[path, entry] : now) {
        if (!sealed.count(path))
            return "file added: " + path;
    }
    return {};
}

} // namespace BundleSeal
