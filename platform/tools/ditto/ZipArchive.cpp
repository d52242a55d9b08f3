/*
 * Packs a file tree into a zip archive and unpacks one, carrying modes, modification times, links
 * and user extended attributes along. Packing lets Writer walk the tree, adding entries as it goes
 * and holding the attributes back as AppleDouble blobs, which go in at the end under __MACOSX/.
 * The archive is built under a temporary name and renamed into place. Unpacking plans first: it
 * sorts the entries into items, links and attribute blobs, then writes the items, and last applies
 * attributes, modes and times. That order matters, because final modes may forbid the writes that
 * come before them. Failures travel back as a false result with the reason in `error`.
 */
#include "ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <dirent.h>
#include <zip.h>

namespace ZipArchive
{

namespace
{

constexpr const char *kSequestered = "__MACOSX/";
constexpr std::uint32_t kDoubleMagic = 0x00051607;
constexpr std::uint32_t kDoubleVersion = 0x00020000;
constexpr std::uint32_t kAttrMagic = 0x41545452; // "ATTR"
// The fixed header is 4 + 4 + 16 + 2 = 26 bytes and is followed by two 12-byte descriptors, so the
// Finder information starts at 26 + 24 = 50. appleDouble() must keep writing exactly that many
// bytes before it.
constexpr std::size_t kFinderInfoOffset = 50;
// 50 + 32 + 2 = 84: the Finder information and two bytes of padding. With the 36-byte attribute
// header the first attribute record lands at 120, a multiple of 4, so padding counted from the
// start of the records is also right for the whole file.
constexpr std::size_t kAttrHeaderOffset = kFinderInfoOffset + 32 + 2;
constexpr std::size_t kAttrHeaderSize = 36;
// Applied by writeEntry() to the bytes that really come out of decompression, not to the size the
// archive declares. 8 GiB.
constexpr std::int64_t kMaxEntrySize = std::int64_t(8) * 1024 * 1024 * 1024;
constexpr std::int64_t kMaxLinkSize = 4095;

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Takes the error number as an argument so that callers pass errno at once, before a cleanup call
// such as zip_fclose() can change it.
std::string failure(const std::string &path, int error)
{
    return path + ": " + std::strerror(error);
}

// Most significant byte first, whatever the host's byte order: 0x00051607 becomes the bytes 00 05
// 16 07.
void put32(std::string &out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void put16(std::string &out, std::uint16_t value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

// Does no bounds check: the caller must know that at + 4 does not pass the end of the string. The
// cast to unsigned char matters where char is signed, since a byte such as 0xff would otherwise
// widen to a negative number and spoil the higher bits.
std::uint32_t get32(const std::string &in, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(in[at + i]);
    return value;
}

std::uint16_t get16(const std::string &in, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(in[at]) << 8 | static_cast<unsigned char>(in[at + 1]));
}

// An AppleDouble file holding only extended attributes.
std::string appleDouble(const Attributes &attributes)
{
    // The records are built first with blank offsets, because a value's position depends on the
    // length of all the records before the data. One attribute "tag" = "red" takes 11 + 4 = 15
    // bytes, padded to 16, so the data starts at 120 + 16 = 136 and the file is 139 bytes long.
    std::string entries;
    std::vector<std::size_t> offsetFields;
    for (const auto &[name, value] : attributes) {
        offsetFields.push_back(entries.size());
        put32(entries, 0); // data offset, filled in below
        put32(entries, static_cast<std::uint32_t>(value.size()));
        put16(entries, 0);
        // The stored length counts the terminating NUL, and readAppleDouble() takes it off again.
        // It has one byte to fit in; Linux caps an attribute name at 255 bytes including "user.",
        // which leaves at most 250 here.
        entries += static_cast<char>(name.size() + 1);
        entries += name;
        entries += '\0';
        // Each record starts on a 4-byte boundary. The reader rounds up in the same way, so the
        // two must change together.
        while (entries.size() % 4 != 0)
            entries += '\0';
    }
    const std::size_t dataStart = kAttrHeaderOffset + kAttrHeaderSize + entries.size();
    std::string data;
    // Offsets count from the start of the file, not of the data. Each replacement is 4 bytes for 4
    // bytes, so the positions in offsetFields stay valid.
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        std::string offset;
        put32(offset, static_cast<std::uint32_t>(dataStart + data.size()));
        entries.replace(offsetFields[i], 4, offset);
        data += attributes[i].second;
    }
    const std::size_t total = dataStart + data.size();
    std::string out;
    put32(out, kDoubleMagic);
    put32(out, kDoubleVersion);
    out += "Mac OS X        ";
    put16(out, 2);
    put32(out, 9); // Finder information, followed by the attributes
    put32(out, kFinderInfoOffset);
    // The Finder information entry is declared to run to the end of the file, so that it covers
    // the attribute header, records and data behind the 32 bytes.
    put32(out, static_cast<std::uint32_t>(total - kFinderInfoOffset));
    put32(out, 2); // the resource fork: empty
    put32(out, static_cast<std::uint32_t>(total));
    put32(out, 0);
    out.append(32 + 2, '\0');
    // The attribute header, 36 bytes in all: magic, a zero word, total size, start of data, length
    // of data, 12 zero bytes, flags and count. The count therefore sits 34 bytes in, where
    // readAppleDouble() looks for it.
    put32(out, kAttrMagic);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(total));
    put32(out, static_cast<std::uint32_t>(dataStart));
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.append(12, '\0');
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(attributes.size()));
    return out + entries + data;
}

// The attributes of an AppleDouble file; none when it is no such file we can read.
std::optional<Attributes> readAppleDouble(const std::string &in)
{
    // The size test comes first because get32() and get16() read without checking. Once it has
    // passed, every fixed field up to offset 120 can be read.
    if (in.size() < kAttrHeaderOffset + kAttrHeaderSize || get32(in, 0) != kDoubleMagic
        || get32(in, kAttrHeaderOffset) != kAttrMagic)
        return std::nullopt;
    const std::uint16_t count = get16(in, kAttrHeaderOffset + 34);
    Attributes attributes;
    std::size_t at = kAttrHeaderOffset + kAttrHeaderSize;
    for (std::uint16_t i = 0; i < count; ++i) {
        // A record has 11 fixed bytes ahead of its name: offset, length, flags and name length.
        // The count comes from the input, so each record is checked against the real size before
        // it is read.
        if (at + 11 > in.size())
            return std::nullopt;
        const std::uint32_t offset = get32(in, at);
        const std::uint32_t length = get32(in, at + 4);
        const std::size_t nameLength = static_cast<unsigned char>(in[at + 10]);
        // The length is compared with what remains after the offset, not added to it, so a huge
        // 32-bit pair cannot wrap round and pass. A name length of 0 is refused because the NUL is
        // counted, and nameLength - 1 below would underflow.
        if (nameLength == 0 || at + 11 + nameLength > in.size() || offset > in.size() || length > in.size() - offset)
            return std::nullopt;
        std::string name = in.substr(at + 11, nameLength - 1);
        if (name.find('\0') != std::string::npos)
            return std::nullopt;
        attributes.emplace_back(std::move(name), in.substr(offset, length));
        // Steps over the record and rounds up to a multiple of 4: from 120 with a name length of
        // 4, 135 becomes 136.
        at += 11 + nameLength;
        at = (at + 3) & ~std::size_t(3);
    }
    return attributes;
}

// Collects only names in the "user." namespace and drops that prefix; extract() puts it back. The
// l-variants of the calls look at a link itself, not at its target. A file system without
// attribute support simply gives an empty list.
Attributes userAttributes(const std::string &path)
{
    Attributes attributes;
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0)
        return attributes;
    std::string names(static_cast<std::size_t>(size), '\0');
    // The first call only asked for the size. If the list has grown since, this one fails with -1
    // and the loop does not run; if it has shrunk, the loop stops at the bytes really read.
    const ssize_t read = ::llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t start = 0; read > 0 && start < static_cast<std::size_t>(read);) {
        const std::size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end - start);
        start = end + 1;
        if (name.rfind("user.", 0) != 0)
            continue;
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::string value(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        // A value whose length changed between the two calls is left out rather than stored cut
        // short or padded. An empty value has length 0 both times and is kept.
        if (length >= 0 && ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()) == length)
            attributes.emplace_back(name.substr(5), std::move(value));
    }
    return attributes;
}

// Fills an open archive that it does not own: the caller closes or discards it. Call add() for the
// whole tree first and addSequestered() once afterwards, since add() gathers what the second call
// writes.
class Writer
{
public:
    Writer(zip_t *archive, const CreateOptions &options)
        : m_archive(archive)
        , m_options(options)
    {
    }

    // Adds `path` as `name` and, for a folder, calls itself for each child. An empty name marks a
    // root folder that gets no entry of its own: its children land at the top of the archive, and
    // its own mode, time and attributes are not recorded. Links are stored, not followed, because
    // of lstat().
    bool add(const std::string &path, const std::string &name, std::string &error)
    {
        struct stat info {
        };
        if (::lstat(path.c_str(), &info) != 0) {
            error = failure(path, errno);
            return false;
        }
        zip_int64_t index = -1;
        if (S_ISDIR(info.st_mode)) {
            if (!name.empty())
                index = zip_dir_add(m_archive, (name + "/").c_str(), ZIP_FL_ENC_UTF_8);
        } else if (S_ISREG(info.st_mode)) {
            // libzip reads the file only when the archive is closed, so the source must still be
            // there then, and a read error can surface in zip_close(). The source belongs to the
            // archive once zip_file_add() succeeds; until then it has to be freed here.
            zip_source_t *source = zip_source_file(m_archive, path.c_str(), 0, -1);
            index = source ? zip_file_add(m_archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
            if (source && index < 0)
                zip_source_free(source);
        } else if (S_ISLNK(info.st_mode)) {
            char target[PATH_MAX + 1] = {};
            const ssize_t length = ::readlink(path.c_str(), target, PATH_MAX);
            if (length < 0) {
                error = failure(path, errno);
                return false;
            }
            // readlink() does not terminate its result, so the length is passed on explicitly. The
            // link's target text is the entry's content.
            index = addBuffer(name, std::string(target, static_cast<std::size_t>(length)));
            if (index >= 0)
                zip_set_file_compression(m_archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        } else {
            error = path + ": only folders, files and links go into an archive";
            return false;
        }
        if (!name.empty()) {
            // The upper 16 bits of the external attributes hold the Unix mode, type included: a
            // 0100644 file gives 0x81A4 << 16. extract() depends on the type bits to tell a link
            // from a file.
            if (index < 0
                || zip_file_set_external_attributes(m_archive,
                       static_cast<zip_uint64_t>(index),
                       0,
                       ZIP_OPSYS_UNIX,
                       static_cast<zip_uint32_t>(info.st_mode) << 16)
                    != 0
                || zip_file_set_mtime(m_archive, static_cast<zip_uint64_t>(index), info.st_mtim.tv_sec, 0) != 0) {
                error = path + ": " + zip_strerror(m_archive);
                return false;
            }
            if (m_options.attributes) {
                const Attributes attributes = userAttributes(path);
                if (!attributes.empty()) {
                    // "dir/file" is recorded as "__MACOSX/dir/._file", and a top-level "file" as
                    // "__MACOSX/._file". extract() undoes exactly this mapping.
                    const std::size_t slash = name.rfind('/');
                    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
                    const std::string leaf = name.substr(slash == std::string::npos ? 0 : slash + 1);
                    m_sequestered.emplace_back(kSequestered + folder + "._" + leaf, appleDouble(attributes));
                }
            }
        }
        if (!S_ISDIR(info.st_mode))
            return true;
        // All names are read and the directory closed before going down, so a deep tree does not
        // hold one open directory per level.
        std::vector<std::string> names;
        if (DIR *dir = ::opendir(path.c_str())) {
            while (dirent *entry = ::readdir(dir)) {
                const std::string child = entry->d_name;
                if (child != "." && child != "..")
                    names.push_back(child);
            }
            ::closedir(dir);
        } else {
            error = failure(path, errno);
            return false;
        }
        // readdir() promises no order; sorting gives the same entry order for the same tree.
        std::sort(names.begin(), names.end());
        for (const std::string &child : names) {
            if (!add(path + "/" + child, name.empty() ? child : name + "/" + child, error))
                return false;
        }
        return true;
    }

    // The AppleDouble files go last, under __MACOSX/ and its folders.
    bool addSequestered(std::string &error)
    {
        std::set<std::string> folders;
        for (const auto &[name, bytes] : m_sequestered) {
            // Visits each slash, so "__MACOSX/a/._b" yields "__MACOSX/" and then "__MACOSX/a/".
            // The set keeps a folder shared by several items from being added twice, which libzip
            // would refuse.
            for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
                const std::string folder = name.substr(0, slash + 1);
                if (folders.insert(folder).second && zip_dir_add(m_archive, folder.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                    error = folder + ": " + zip_strerror(m_archive);
                    return false;
                }
            }
            if (addBuffer(name, bytes) < 0) {
                error = name + ": " + zip_strerror(m_archive);
                return false;
            }
        }
        return true;
    }

private:
    // Copies the bytes because libzip needs them until the archive is closed, long after a
    // caller's string is gone. Ownership moves in steps: the last argument of zip_source_buffer()
    // makes the source free the copy, and a successful zip_file_add() makes the archive own the
    // source. Returns the entry's index, or -1.
    zip_int64_t addBuffer(const std::string &name, const std::string &bytes)
    {
        // The extra byte keeps the request above zero for empty content, where malloc(0) may
        // return null and look like a failure.
        void *copy = std::malloc(bytes.size() + 1);
        if (!copy)
            return -1;
        std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t *source = zip_source_buffer(m_archive, copy, bytes.size(), 1);
        if (!source) {
            std::free(copy);
            return -1;
        }
        const zip_int64_t index = zip_file_add(m_archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            zip_source_free(source);
        return index;
    }

    zip_t *m_archive;
    CreateOptions m_options;
    std::vector<std::pair<std::string, std::string>> m_sequestered;
};

// Whether an entry name stays inside the destination: relative, no "." or ".." parts, no
// empty parts but a folder's trailing slash.
bool isSafeName(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
        return false;
    const std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    std::size_t start = 0;
    // Running while start equals the size catches an empty last part: "a//" loses one slash,
    // becomes "a/", and its second part is empty, so it is refused. "a/b/" becomes "a/b" and
    // passes.
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('/', start), body.size());
        const std::string part = body.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string withoutSlash(const std::string &name)
{
    return !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
}

// Makes the folders on the way to `relative` below `root`; false (with `error`) when one of them
// is something else, a link above all.
bool makeParents(const std::string &root, const std::string &relative, std::string &error)
{
    // Goes from the top down, so each folder's parent has been checked or made before it: "a/b/c"
    // handles "a", then "a/b", and leaves "c" to the caller. lstat() makes a link to a folder
    // count as a link.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        const std::string folder = root + "/" + relative.substr(0, slash);
        struct stat info {
        };
        if (::lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                error = folder + ": the archive would write through something that is not a folder";
                return false;
            }
        } else if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0) {
            error = failure(folder, errno);
            return false;
        }
    }
    return true;
}

// Reads a whole entry into memory, for link targets and attribute blobs. The declared size is held
// against `limit` before the buffer is allocated, and a read that gives fewer bytes than declared
// is a failure.
bool readEntry(zip_t *archive, zip_uint64_t index, std::int64_t limit, std::string &bytes, std::string &error)
{
    zip_stat_t facts;
    zip_stat_init(&facts);
    if (zip_stat_index(archive, index, 0, &facts) != 0 || !(facts.valid & ZIP_STAT_SIZE)
        || facts.size > static_cast<zip_uint64_t>(limit)) {
        error = "an entry is too large or damaged";
        return false;
    }
    zip_file_t *file = zip_fopen_index(archive, index, 0);
    if (!file) {
        error = zip_strerror(archive);
        return false;
    }
    bytes.assign(static_cast<std::size_t>(facts.size), '\0');
    const zip_int64_t read = facts.size ? zip_fread(file, bytes.data(), facts.size) : 0;
    zip_fclose(file);
    if (read != static_cast<zip_int64_t>(facts.size)) {
        error = "an entry could not be read";
        return false;
    }
    return true;
}

// Copies an entry into a new file without holding it whole.
bool writeEntry(zip_t *archive, zip_uint64_t index, const std::string &path, std::string &error)
{
    zip_file_t *file = zip_fopen_index(archive, index, 0);
    if (!file) {
        error = path + ": " + zip_strerror(archive);
        return false;
    }
    // O_EXCL makes the call fail if anything is already at the path, a link included, so extract()
    // removes an old file first. The file stays private to its owner until extract() sets the
    // final mode.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = failure(path, errno);
        zip_fclose(file);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    std::int64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) {
            error = path + ": the archive is damaged";
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += n;
        // Checked before the block is written, so no byte beyond the limit reaches the disk.
        if (total > kMaxEntrySize) {
            error = path + ": an entry is too large";
            ok = false;
            break;
        }
        // write() may take only part of a block or be interrupted by a signal; the loop goes on
        // from the first byte not yet written.
        for (zip_int64_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                error = failure(path, errno);
                ok = false;
            } else {
                done += w;
            }
        }
        if (!ok)
            break;
    }
    zip_fclose(file);
    // Some file systems report a failed write only at close, so its result counts too. An earlier
    // error keeps its message.
    if (::close(out) != 0 && ok) {
        error = failure(path, errno);
        ok = false;
    }
    return ok;
}

// One entry to be written, with its mode already completed from defaults, so that later steps need
// not go back to the archive's attributes.
struct Planned {
    zip_uint64_t index;
    std::string name; // without a folder's trailing slash
    mode_t mode;
    time_t mtime;
};

} // namespace

// On failure the temporary file is removed and an archive already at the target path is left as it
// was.
bool create(const std::string &source, const std::string &archive, const CreateOptions &options, std::string &error)
{
    std::string base = source;
    // Without trailing slashes the last part is the item's own name: "/a/b//" becomes "/a/b" and,
    // with keepParent, the entries start with "b". The size test leaves "/" itself alone.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::size_t slash = base.rfind('/');
    const std::string parent = options.keepParent ? base.substr(slash == std::string::npos ? 0 : slash + 1) : "";
    struct stat info {
    };
    if (::lstat(base.c_str(), &info) != 0) {
        error = failure(base, errno);
        return false;
    }
    // Written beside the archive, then renamed over it: a reader never sees half an archive.
    std::string temporary = archive + ".XXXXXX";
    // mkstemp() makes the name unique and creates the file; only the name is needed afterwards, as
    // libzip opens it by path.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = failure(archive, errno);
        return false;
    }
    ::close(fd);
    int code = 0;
    zip_t *zip = zip_open(temporary.c_str(), ZIP_TRUNCATE, &code);
    if (!zip) {
        ::unlink(temporary.c_str());
        error = archive + ": the archive cannot be written";
        return false;
    }
    Writer writer(zip, options);
    const bool added = writer.add(base, parent, error) && writer.addSequestered(error);
    if (!added) {
        zip_discard(zip);
        ::unlink(temporary.c_str());
        return false;
    }
    // This is where libzip writes the archive out. When it fails the handle remains open, so it
    // still has to be discarded after its message has been read.
    if (zip_close(zip) != 0) {
        error = archive + ": " + zip_strerror(zip);
        zip_discard(zip);
        ::unlink(temporary.c_str());
        return false;
    }
    // mkstemp() creates files with mode 0600, hence the wider mode before the rename. Both names
    // are in the same folder, so the rename stays within one file system.
    if (::chmod(temporary.c_str(), 0644) != 0 || ::rename(temporary.c_str(), archive.c_str()) != 0) {
        error = failure(archive, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Skipped entries do not stop the work: the others are still extracted, and the result is false at
// the end. So false does not mean that nothing was written.
bool extract(const std::string &archivePath, const std::string &destination, std::string &error)
{
    int code = 0;
    zip_t *archive = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) {
        error = archivePath + ": not a readable zip archive";
        return false;
    }
    // Discards the archive on each way out of the function; it was opened only for reading, so
    // there is nothing to save.
    struct Closer {
        zip_t *archive;
        ~Closer()
        {
            zip_discard(archive);
        }
    } closer { archive };

    // The whole archive is checked before anything is written; an entry that would land outside
    // the destination is skipped, and so is everything the archive puts below a link it makes.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<Planned> planned;
    std::vector<std::pair<zip_uint64_t, std::string>> sequestered; // AppleDouble entry, its item
    std::set<std::string> links;
    std::size_t skipped = 0;
    std::string firstSkip;
    const auto skip = [&](const std::string &reason) {
        if (skipped++ == 0)
            firstSkip = reason;
    };
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const std::string name = raw ? raw : "";
        if (!isSafeName(name)) {
            skip("the entry \"" + name + "\" would be written outside the destination");
            continue;
        }
        if (name.rfind(kSequestered, 0) == 0) {
            // "__MACOSX/dir/._file" is the blob for "dir/file". Other entries below __MACOSX/,
            // such as its folders, are dropped without counting as skipped.
            const std::string rest = name.substr(std::strlen(kSequestered));
            const std::size_t slash = rest.rfind('/');
            const std::string leaf = rest.substr(slash == std::string::npos ? 0 : slash + 1);
            if (leaf.rfind("._", 0) == 0 && leaf.size() > 2)
                sequestered.emplace_back(static_cast<zip_uint64_t>(i),
                    (slash == std::string::npos ? std::string() : rest.substr(0, slash + 1)) + leaf.substr(2));
            continue;
        }
        zip_uint8_t system = 0;
        zip_uint32_t external = 0;
        zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(i), 0, &system, &external);
        // Only an entry made on Unix has a mode here: 0x81A40000 >> 16 is 0100644. Others start
        // from 0 and get the defaults below, with a trailing slash deciding between folder and
        // file.
        mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(external >> 16) : 0;
        const bool folder = name.back() == '/';
        if ((mode & S_IFMT) == 0)
            mode |= folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        if ((mode & 07777) == 0 && !S_ISLNK(mode))
            mode |= folder ? 0755 : 0644;
        // The trailing slash wins over the type bits, so a name ending in one is treated as a
        // folder whatever its mode says.
        if (folder)
            mode = S_IFDIR | (mode & 07777);
        if (!S_ISDIR(mode) && !S_ISREG(mode) && !S_ISLNK(mode)) {
            error = archivePath + ": the entry \"" + name + "\" is neither a folder, a file nor a link";
            return false;
        }
        zip_stat_t facts;
        zip_stat_init(&facts);
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &facts);
        const std::string item = withoutSlash(name);
        if (S_ISLNK(mode))
            links.insert(item);
        planned.push_back({ static_cast<zip_uint64_t>(i),
            item,
            mode,
            (facts.valid & ZIP_STAT_MTIME) ? facts.mtime : std::time(nullptr) });
    }
    // A second pass, because a link may come later in the archive than the entries below it;
    // `links` has to be complete first. For "a/b/c" it looks up "a" and "a/b", but not the item
    // itself.
    std::vector<Planned> items;
    for (const Planned &item : planned) {
        bool belowLink = false;
        for (std::size_t slash = item.name.find('/'); slash != std::string::npos && !belowLink;
             slash = item.name.find('/', slash + 1))
            belowLink = links.count(item.name.substr(0, slash)) > 0;
        if (belowLink)
            skip("the entry \"" + item.name + "\" would be written through a link");
        else
            items.push_back(item);
    }

    // Like ditto, the destination is made with the folders on its way.
    std::error_code made;
    std::filesystem::create_directories(destination, made);
    if (made) {
        error = failure(destination, made.value());
        return false;
    }
    std::vector<Planned> written;
    for (const Planned &item : items) {
        const std::string path = destination + "/" + item.name;
        std::string placement;
        if (!makeParents(destination, item.name, placement)) {
            skip(placement);
            continue;
        }
        struct stat existing {
        };
        // lstat() sees what is at the path itself. An existing folder is kept and merged into, a
        // file or link is replaced, and a folder is never removed to make room for a file or link.
        const bool exists = ::lstat(path.c_str(), &existing) == 0;
        if (S_ISDIR(item.mode)) {
            if (exists && S_ISDIR(existing.st_mode)) {
                written.push_back(item);
                continue;
            }
            // Made with 0700 whatever the archive says: a folder meant to end up read-only could
            // not take its contents otherwise.
            if ((exists && ::unlink(path.c_str()) != 0) || ::mkdir(path.c_str(), 0700) != 0) {
                error = failure(path, errno);
                return false;
            }
            written.push_back(item);
            continue;
        }
        if (exists && S_ISDIR(existing.st_mode)) {
            skip(path + ": a folder is in the way");
            continue;
        }
        if (exists && ::unlink(path.c_str()) != 0) {
            error = failure(path, errno);
            return false;
        }
        if (S_ISLNK(item.mode)) {
            std::string target;
            // symlink() takes a C string, so a target with a NUL inside would be cut short; it is
            // refused, as is an empty one.
            if (!readEntry(archive, item.index, kMaxLinkSize, target, error) || target.empty()
                || target.find('\0') != std::string::npos || ::symlink(target.c_str(), path.c_str()) != 0) {
                error = path + ": " + (error.empty() ? std::string("the link cannot be made") : error);
                return false;
            }
        } else if (!writeEntry(archive, item.index, path, error)) {
            return false;
        }
        written.push_back(item);
    }
    // Attributes, then modes and times, deepest first, so a folder's own come after its contents'.
    std::set<std::string> writtenNames;
    // Blobs are applied only to items written in this run, so one that names a skipped or unknown
    // item has no effect on files already in the destination.
    for (const Planned &item : written)
        writtenNames.insert(item.name);
    for (const auto &[index, itemName] : sequestered) {
        if (!writtenNames.count(itemName))
            continue;
        std::string bytes;
        const std::string path = destination + "/" + itemName;
        struct stat info {
        };
        if (::lstat(path.c_str(), &info) != 0 || !readEntry(archive, index, 64 * 1024 * 1024, bytes, error))
            continue;
        const std::optional<Attributes> attributes = readAppleDouble(bytes);
        if (!attributes) {
            error = archivePath + ": the attributes of \"" + itemName + "\" are damaged";
            return false;
        }
        for (const auto &[name, value] : *attributes) {
            // Linux does not allow "user." attributes on links and answers EPERM; that one case is
            // passed over, and other failures end the extraction. This comes before the modes
            // because setting such an attribute needs write permission on the file.
            if (::lsetxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) != 0
                && !(errno == EPERM && S_ISLNK(info.st_mode))) {
                error = failure(path, errno);
                return false;
            }
        }
    }
    // Writer::add() puts a folder ahead of its contents, so going backwards reaches the contents
    // first. A folder that loses its search permission would otherwise block the path to them.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        const std::string path = destination + "/" + it->name;
        // Set-id bits are not taken from an archive: extracting as root would make them root's.
        if (!S_ISLNK(it->mode) && ::chmod(path.c_str(), it->mode & 01777) != 0) {
            error = failure(path, errno);
            return false;
        }
        // Access and modification time both get the entry's time, in whole seconds. For a link the
        // flag below sets the link's own times and leaves its target alone.
        const struct timespec times[2] = { { it->mtime, 0 }, { it->mtime, 0 } };
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (skipped > 0) {
        error = archivePath + ": " + std::to_string(skipped) + (skipped == 1 ? " entry was" : " entries were")
            + " skipped, the first because " + firstSkip;
        return false;
    }
    return true;
}

} // namespace ZipArchive
