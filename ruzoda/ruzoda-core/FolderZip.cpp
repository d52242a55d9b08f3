#include "ruzoda-core/FolderZip.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zip.h>

namespace ruzoda
{

namespace fs = std::filesystem;

namespace
{

// 1980-01-01, the first time a zip entry can hold: entries say nothing of when files changed.
constexpr time_t kNoTime = 315532800;

std::string temporaryFolder()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// The regular files to archive, with their entry names, in walk order.
struct Member {
    std::string path;
    std::string entry;
};

p2p::P2pResult<std::vector<Member>> walk(const fs::path &root)
{
    std::vector<Member> members;
    const fs::path base = root.parent_path();
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error);
    if (error)
        return p2p::fail<std::vector<Member>>("walk " + root.string() + ": " + error.message());
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return p2p::fail<std::vector<Member>>("walk " + root.string() + ": " + error.message());
        const fs::path &path = it->path();
        struct stat st {
        };
        if (::stat(path.c_str(), &st) != 0)
            return p2p::fail<std::vector<Member>>("open " + path.string() + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            continue; // folders (a link to one is not entered), FIFOs, sockets, devices
        // Opened once now, so an unreadable file fails the walk rather than the finished archive.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return p2p::fail<std::vector<Member>>("open " + path.string() + ": " + std::strerror(errno));
        ::close(fd);
        members.push_back({ path.string(), path.lexically_relative(base).generic_string() });
    }
    if (error)
        return p2p::fail<std::vector<Member>>("walk " + root.string() + ": " + error.message());
    return members;
}

} // namespace

std::int64_t dirByteSize(const std::string &folder)
{
    std::int64_t total = 0;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        struct stat st {
        };
        if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            total += st.st_size;
    }
    return total;
}

p2p::P2pResult<std::string> zipToTemp(const std::string &folder)
{
    const fs::path root = fs::path(folder).lexically_normal();
    const fs::path named = root.has_filename() ? root : root.parent_path();
    auto members = walk(named);
    if (!members)
        return p2p::failWith<std::string>(members.error());

    std::string path = temporaryFolder() + "/vlbridge-XXXXXXXXXX.zip";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0)
        return p2p::fail<std::string>("zip: temporary file: " + std::string(std::strerror(errno)));
    ::close(fd);
    const auto failed = [&](const std::string &text) {
        ::unlink(path.c_str());
        return p2p::fail<std::string>("zip: " + text);
    };
    int code = 0;
    zip_t *archive = zip_open(path.c_str(), ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return failed(text);
    }
    for (const Member &member : members.value()) {
        zip_source_t *source = zip_source_file(archive, member.path.c_str(), 0, 0);
        if (!source) {
            const std::string text = zip_strerror(archive);
            zip_discard(archive);
            return failed(member.path + ": " + text);
        }
        const zip_int64_t index = zip_file_add(archive, member.entry.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            const std::string text = zip_strerror(archive);
            zip_discard(archive);
            return failed(member.entry + ": " + text);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(archive, i, kNoTime, 0);
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_DOS, 0);
    }
    // An empty folder still makes a valid (empty) archive: libzip writes nothing for one, so say so.
    if (members.value().empty()) {
        zip_discard(archive);
        static const unsigned char kEmpty[22] = { 'P', 'K', 5, 6 };
        const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out < 0 || ::write(out, kEmpty, sizeof kEmpty) != static_cast<ssize_t>(sizeof kEmpty)) {
            if (out >= 0)
                ::close(out);
            return failed("empty archive: " + std::string(std::strerror(errno)));
        }
        ::close(out);
        return path;
    }
    // A failure here would send a broken archive as if whole: it fails the zip.
    if (zip_close(archive) != 0) {
        const std::string text = zip_strerror(archive);
        zip_discard(archive);
        return failed(text);
    }
    return path;
}

} // namespace ruzoda
