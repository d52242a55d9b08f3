#include "ruzoda-core/StateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "ruzoda-core/UniqueFd.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

namespace
{

p2p::Error errnoError(const std::string &what, int code)
{
    return p2p::Error(what + ": " + std::strerror(code));
}

std::string temporaryName(const std::string &name)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    return "." + name + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(random());
}

} // namespace

p2p::P2pResult<void> writeStateFile(const std::string &path, std::string_view bytes, mode_t mode)
{
    const std::filesystem::path target(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    if (name.empty())
        return p2p::fail<void>("write " + path + ": no file name");
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return p2p::failWith(errnoError("open " + folder, errno));
    const std::string temporary = temporaryName(name);
    UniqueFd file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.get() < 0)
        return p2p::failWith(errnoError("write " + path, errno));
    const auto failed = [&](int code) {
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return p2p::failWith(errnoError("write " + path, code));
    };
    // The umask must not widen or narrow what the caller asked for.
    if (::fchmod(file.get(), mode) != 0 || !writeAll(file.get(), bytes) || ::fsync(file.get()) != 0)
        return failed(errno);
    if (::close(file.release()) != 0)
        return failed(errno);
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0)
        return failed(errno);
    ::fsync(dir.get());
    return p2p::ok();
}

p2p::P2pResult<std::optional<std::string>> readStateFile(const std::string &path)
{
    using Read = p2p::P2pResult<std::optional<std::string>>;
    // Not blocking: a FIFO in a state file's place must not hold up whoever reads it.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return Read(std::nullopt);
        return p2p::failWith<std::optional<std::string>>(errnoError("read " + path, errno));
    }
    struct stat st {
    };
    if (::fstat(file.get(), &st) != 0)
        return p2p::failWith<std::optional<std::string>>(errnoError("read " + path, errno));
    if (!S_ISREG(st.st_mode))
        return p2p::fail<std::optional<std::string>>("read " + path + ": not a regular file");
    std::string out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return p2p::failWith<std::optional<std::string>>(errnoError("read " + path, errno));
        }
        if (n == 0)
            return Read(std::move(out));
        out.append(buffer, std::size_t(n));
    }
}

void keepAsideUndecodable(const std::string &path, const std::function<bool(const std::string &)> &decodes)
{
    const auto old = readStateFile(path);
    if (old && old.value() && !decodes(*old.value()))
        ::rename(path.c_str(), (path + ".unreadable").c_str());
}

p2p::P2pResult<void> createStateFolder(const std::string &path, mode_t mode)
{
    std::error_code error;
    std::filesystem::path folder(path);
    std::filesystem::path done;
    for (const auto &part : folder) {
        done /= part;
        if (part.empty() || part == "/" || std::filesystem::is_directory(done, error))
            continue;
        if (::mkdir(done.c_str(), mode) != 0 && errno != EEXIST)
            return p2p::failWith(errnoError("mkdir " + done.string(), errno));
        if (!std::filesystem::is_directory(done, error))
            return p2p::fail<void>("mkdir " + done.string() + ": not a directory");
    }
    return p2p::ok();
}

} // namespace ruzoda
