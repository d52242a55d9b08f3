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

constexpr off_t kMaxFileSize = off_t(16) * 1024 * 1024 * 1024;
constexpr int kMaxDepth = 64;

bool isDirectory(const std::string &path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool hasSeal(const std::string &bundle)
{
    struct stat info {
    };
    return ::lstat((signatureFolder(bundle) + "/CodeResources").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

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
    return std::string(reinterpret_cast<const char *>(digest), length);
}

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
    std::vector<std::string> names;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        if (relative.empty() && name == "_CodeSignature")
            continue;
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + rel;
        struct stat info {
        };
        if (::lstat(path.c_str(), &info) != 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX + 1] = {};
            const ssize_t length = ::readlink(path.c_str(), target, PATH_MAX);
            if (length < 0) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            seal[rel] = Entry { Entry::Kind::Link, std::string(target, static_cast<std::size_t>(length)) };
        } else if (S_ISDIR(info.st_mode)) {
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
            error = path + ": not a file, folder or link";
            return false;
        }
    }
    return true;
}

} // namespace

std::string contentRoot(const std::string &bundle)
{
    return isDirectory(bundle + "/Contents") ? bundle + "/Contents" : bundle;
}

std::string signatureFolder(const std::string &bundle)
{
    return contentRoot(bundle) + "/_CodeSignature";
}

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

std::optional<std::string> readFile(const std::string &path, std::string &error)
{
    return WholeFile::read(path, 64 * 1024 * 1024, error);
}

bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error)
{
    return WholeFile::write(path, bytes, 0644, error);
}

std::optional<Seal> sealOf(const std::string &bundle, std::vector<std::string> &nested, std::string &error)
{
    Seal seal;
    if (!walk(bundle, contentRoot(bundle), std::string(), 0, seal, nested, error))
        return std::nullopt;
    return seal;
}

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
            record.insert("symlink", PlistValue::string(entry.value));
            break;
        case Entry::Kind::Nested:
            record.insert("cdhash", PlistValue::data(entry.value));
            break;
        }
        files.insert(path, std::move(record));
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
        if (hash && hash->is(PlistValue::Kind::Data))
            seal[files2.keys()[i]] = Entry { Entry::Kind::File, hash->text() };
        else if (link && link->is(PlistValue::Kind::String))
            seal[files2.keys()[i]] = Entry { Entry::Kind::Link, link->text() };
        else if (cdhash && cdhash->is(PlistValue::Kind::Data))
            seal[files2.keys()[i]] = Entry { Entry::Kind::Nested, cdhash->text() };
        else {
            error = "the entry for " + files2.keys()[i] + " is damaged";
            return std::nullopt;
        }
    }
    return seal;
}

std::string firstDifference(const Seal &sealed, const Seal &now)
{
    for (const auto &[path, entry] : sealed) {
        const auto found = now.find(path);
        if (found == now.end())
            return "file missing: " + path;
        if (found->second.kind != entry.kind)
            return "file type changed: " + path;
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
