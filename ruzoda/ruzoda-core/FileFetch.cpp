#include "ruzoda-core/FileFetch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include "ruzoda-core/BeneathFolder.h"
#include "ruzoda-core/FetchReader.h"
#include "ruzoda-core/FetchWriter.h"
#include "ruzoda-core/StateFile.h"
#include "ruzoda-core/UniqueFd.h"
#include "ruzoda-core/WriteAll.h"

namespace ruzoda
{

namespace
{

// Resets the stream on every way out but the one that closes it in order.
class ResetUnlessClosed
{
public:
    explicit ResetUnlessClosed(p2p::ByteStream &stream)
        : m_stream(&stream)
    {
    }
    ~ResetUnlessClosed()
    {
        if (m_stream)
            m_stream->reset();
    }
    ResetUnlessClosed(const ResetUnlessClosed &) = delete;
    ResetUnlessClosed &operator=(const ResetUnlessClosed &) = delete;
    asio::awaitable<void> close()
    {
        if (auto *stream = std::exchange(m_stream, nullptr))
            (void)co_await stream->closeWrite();
    }

private:
    p2p::ByteStream *m_stream;
};

std::string errnoText(const std::string &what, int code)
{
    return what + ": " + std::strerror(code);
}

// Whether the folder's file system has room for `bytes` more, as the fetching user may use it; a folder
// whose free space can't be read is not held back.
bool roomFor(const BeneathFolder &folder, std::int64_t bytes)
{
    struct statvfs vfs {
    };
    if (::fstatvfs(folder.fd(), &vfs) != 0)
        return true;
    const unsigned __int128 free = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
    return bytes <= 0 || static_cast<unsigned __int128>(bytes) <= free;
}

p2p::Bytes bigEndian(std::uint64_t value, int width)
{
    p2p::Bytes out(static_cast<std::size_t>(width), 0);
    for (int i = width - 1; i >= 0; --i) {
        out[std::size_t(i)] = std::uint8_t(value);
        value >>= 8;
    }
    return out;
}

std::string lastElement(const std::string &name)
{
    const auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Reads the whole of a small file opened beneath the folder; none when it is missing or not regular.
std::optional<std::int64_t> readTotal(const BeneathFolder &folder, const std::string &name)
{
    if (folder.regularFileSize(name) < 0)
        return std::nullopt;
    UniqueFd fd(folder.openFile(name, O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0)
        return std::nullopt;
    char buffer[32] = {};
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    char *end = nullptr;
    const long long value = std::strtoll(buffer, &end, 10);
    if (end == buffer || (*end != '\0' && *end != '\n'))
        return std::nullopt;
    return std::int64_t(value);
}

// Opens for writing, creating; something other than a regular file in the name's place (a planted
// link, a FIFO) is removed first, never written through.
int createBeneath(const BeneathFolder &folder, const std::string &name, int flags, mode_t mode)
{
    int fd = folder.openFile(name, flags | O_CREAT | O_NONBLOCK, mode);
    if (fd == -ELOOP || fd == -ENXIO || (fd >= 0 && folder.regularFileSize(name) < 0)) {
        if (fd >= 0)
            ::close(fd);
        folder.removeNonFolder(name);
        fd = folder.openFile(name, flags | O_CREAT | O_EXCL | O_NONBLOCK, mode);
    }
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Every other partial of the same final name (and its total), regular files only.
void removeOtherPartials(const BeneathFolder &folder, const std::string &finalName, const std::string &own)
{
    const int dup = ::dup(folder.fd());
    if (dup < 0)
        return;
    DIR *dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return;
    }
    std::vector<std::string> doomed;
    const std::string prefix = finalName + ".";
    for (dirent *entry; (entry = ::readdir(dir)) != nullptr;) {
        const std::string name = entry->d_name;
        if (name == own || name == own + ".total" || !name.starts_with(prefix))
            continue;
        const std::string rest = name.substr(prefix.size());
        if (rest.ends_with(".part") || rest.ends_with(".part.total"))
            doomed.push_back(name);
    }
    ::closedir(dir);
    for (const auto &name : doomed)
        folder.removeRegularFile(name);
}

} // namespace

asio::awaitable<p2p::P2pResult<void>> writeShortString(p2p::ByteStream &stream, std::string_view text)
{
    if (text.size() > kMaxShortString)
        co_return p2p::fail<void>("id too long");
    p2p::Bytes frame = bigEndian(text.size(), 4);
    frame.insert(frame.end(), text.begin(), text.end());
    co_return co_await stream.write(frame);
}

asio::awaitable<p2p::P2pResult<std::string>> readShortString(p2p::ByteStream &stream)
{
    auto header = co_await p2p::readExact(stream, 4);
    if (!header)
        co_return p2p::failWith<std::string>(header.error());
    std::size_t length = 0;
    for (auto b : header.value())
        length = (length << 8) | b;
    if (length > kMaxShortString)
        co_return p2p::fail<std::string>("id too long");
    auto body = co_await p2p::readExact(stream, length);
    if (!body)
        co_return p2p::failWith<std::string>(body.error());
    co_return std::string(body.value().begin(), body.value().end());
}

asio::awaitable<p2p::P2pResult<void>> writeInt64(p2p::ByteStream &stream, std::int64_t value)
{
    const p2p::Bytes bytes = bigEndian(static_cast<std::uint64_t>(value), 8);
    co_return co_await stream.write(bytes);
}

asio::awaitable<p2p::P2pResult<std::int64_t>> readInt64(p2p::ByteStream &stream)
{
    auto bytes = co_await p2p::readExact(stream, 8);
    if (!bytes)
        co_return p2p::failWith<std::int64_t>(bytes.error());
    std::uint64_t value = 0;
    for (auto b : bytes.value())
        value = (value << 8) | b;
    co_return static_cast<std::int64_t>(value);
}

p2p::P2pResult<std::string> newOfferId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return p2p::fail<std::string>("random source failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

std::string encodeOffers(const std::vector<StoredOffer> &offers)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &o : offers)
        list.push_back({ { "id", o.id },
            { "path", o.path },
            { "name", o.name },
            { "size", o.size },
            { "isDir", o.isDir },
            { "at", o.at } });
    return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<StoredOffer>> decodeOffers(std::string_view text)
{
    const auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::nullopt;
    std::vector<StoredOffer> offers;
    for (const auto &e : parsed) {
        const auto is = [&](const char *key, auto test) {
            auto it = e.find(key);
            return it != e.end() && test(*it);
        };
        const auto text = [](const nlohmann::json &v) { return v.is_string(); };
        const auto integer = [](const nlohmann::json &v) { return v.is_number_integer(); };
        const auto boolean = [](const nlohmann::json &v) { return v.is_boolean(); };
        if (!e.is_object() || !is("id", text) || !is("path", text) || !is("name", text) || !is("size", integer)
            || !is("isDir", boolean) || !is("at", integer))
            continue;
        offers.push_back({ e["id"].get<std::string>(),
            e["path"].get<std::string>(),
            e["name"].get<std::string>(),
            e["size"].get<std::int64_t>(),
            e["isDir"].get<bool>(),
            e["at"].get<std::int64_t>() });
    }
    return offers;
}

asio::awaitable<void> serveFileFetch(p2p::ByteStream &stream,
    const p2p::PeerId &peer,
    const OfferLookup &lookup,
    const FolderZipper &zip,
    const ProgressFn &progress)
{
    ResetUnlessClosed guard(stream);
    auto id = co_await readShortString(stream);
    if (!id)
        co_return;
    auto requested = co_await readInt64(stream);
    if (!requested)
        co_return;
    const auto item = lookup(id.value());
    if (!item)
        co_return;
    std::int64_t offset = requested.value();
    std::string path = item->path;
    // The archive is removed when serving ends, however it ends.
    struct Temporary {
        std::string path;
        ~Temporary()
        {
            if (!path.empty())
                ::unlink(path.c_str());
        }
    } archive;
    if (item->isDir) {
        auto made = co_await zip(item->path);
        if (!made)
            co_return;
        archive.path = path = made.value();
        offset = 0;
    }
    // Not blocking: a FIFO put in the offered path's place is refused, never waited on.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {
    };
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        co_return;
    const std::int64_t total = st.st_size;
    if (offset < 0 || offset > total || ::lseek(file.get(), offset, SEEK_SET) != offset)
        co_return;
    if (auto wrote = co_await writeInt64(stream, total); !wrote)
        co_return;
    const auto report = [&](std::int64_t sent, bool done, bool ok) {
        if (progress)
            progress({ peer, item->name, "send", sent, total, done, ok });
    };
    report(offset, false, false);
    std::int64_t sent = offset;
    // Only the announced bytes: a file that grew meanwhile is not sent past its total. Read ahead on a
    // thread of its own, while the io thread sends.
    FetchReader reader(co_await asio::this_coro::executor, file.get(), offset, total, kFetchChunk);
    while (sent < total) {
        FetchReader::Chunk chunk = co_await reader.next();
        if (chunk.data.empty()) {
            report(sent, true, false);
            co_await guard.close();
            co_return;
        }
        // Handed over: a stream that queues what it sends keeps the chunk rather than a copy of it.
        const auto size = static_cast<std::int64_t>(chunk.data.size());
        if (auto wrote = co_await stream.writeOwned(std::move(chunk.data)); !wrote) {
            report(sent, true, false);
            co_await guard.close();
            co_return;
        }
        sent += size;
        report(sent, false, false);
    }
    report(total, true, true);
    co_await guard.close();
}

asio::awaitable<p2p::P2pResult<std::string>> fetchToFolder(
    const FetchRequest &request, const p2p::PeerId &peer, const FetchStreamOpener &open, const ProgressFn &progress)
{
    using Stored = p2p::P2pResult<std::string>;
    const std::string finalName = lastElement(request.name);
    if (finalName.empty() || finalName == "." || finalName == ".." || finalName.find('\0') != std::string::npos)
        co_return p2p::fail<std::string>("bad file name");
    const std::string idPart = request.id.substr(0, 16);
    if (idPart.find_first_of(std::string("/\0", 2)) != std::string::npos)
        co_return p2p::fail<std::string>("bad file id");
    const std::string partial = finalName + "." + idPart + ".part";
    const std::string sidecar = partial + ".total";

    if (auto made = createStateFolder(request.destDir, 0755); !made)
        co_return p2p::failWith<std::string>(made.error());
    auto opened = BeneathFolder::open(request.destDir);
    if (!opened)
        co_return p2p::failWith<std::string>(opened.error());
    const BeneathFolder folder = std::move(opened).value();

    removeOtherPartials(folder, finalName, partial);
    std::int64_t offset = 0;
    if (request.isDir) {
        folder.removeNonFolder(partial);
        folder.removeNonFolder(sidecar);
    } else if (const off_t size = folder.regularFileSize(partial); size >= 0) {
        offset = size;
    } else {
        folder.removeNonFolder(partial);
    }
    const std::optional<std::int64_t> knownTotal =
        offset > 0 ? readTotal(folder, sidecar) : std::optional<std::int64_t>();

    std::shared_ptr<p2p::ByteStream> stream;
    std::int64_t total = 0;
    // At most two rounds: a resumed request whose server refuses it or announces another size is asked
    // once more from 0 on a fresh stream; the partial is kept until the new total has come.
    for (bool retried = false;;) {
        auto made = co_await open();
        if (!made)
            co_return p2p::failWith<std::string>(made.error());
        stream = made.value();
        auto asked = co_await writeShortString(*stream, request.id);
        if (asked)
            asked = co_await writeInt64(*stream, offset);
        if (!asked) {
            stream->reset();
            co_return p2p::failWith<std::string>(asked.error());
        }
        auto announced = co_await readInt64(*stream);
        if (!announced) {
            stream->reset();
            if (offset > 0 && !std::exchange(retried, true)) {
                offset = 0;
                continue;
            }
            co_return p2p::failWith<std::string>(announced.error());
        }
        total = announced.value();
        if (total < 0 || total < offset) {
            stream->reset();
            folder.removeNonFolder(partial);
            folder.removeNonFolder(sidecar);
            co_return p2p::fail<std::string>("size mismatch — please retry");
        }
        if (offset > 0 && knownTotal != total && !std::exchange(retried, true)) {
            // Not the file the partial came from: what it holds can't be spliced onto this one.
            stream->reset();
            offset = 0;
            continue;
        }
        break;
    }
    ResetUnlessClosed guard(*stream);
    const auto report = [&](std::int64_t sent, bool done, bool ok) {
        if (progress)
            progress({ peer, request.name, "receive", sent, total, done, ok });
    };
    const auto failed = [&](std::int64_t sent, std::string text) {
        report(sent, true, false);
        return p2p::fail<std::string>(std::move(text));
    };

    // An announced total the folder can't hold fails before a byte is written (a peer announcing 2^62
    // bytes used to be written to until the disk was full), as a full disk fails a write; the partial
    // stays as it was.
    if (!roomFor(folder, total - offset))
        co_return failed(offset, errnoText("write " + partial, ENOSPC));

    UniqueFd file;
    if (offset == 0) {
        // The partial is emptied before its new total is written: a crash between the two leaves an
        // empty partial (fetched from 0 again), never old bytes beside a new total.
        file.reset(createBeneath(folder, partial, O_WRONLY | O_TRUNC, 0644));
        if (file.get() < 0)
            co_return failed(0, errnoText("open " + partial, -file.get()));
        UniqueFd totalFile(createBeneath(folder, sidecar, O_WRONLY | O_TRUNC, 0600));
        const std::string text = std::to_string(total) + "\n";
        if (totalFile.get() < 0)
            co_return failed(0, errnoText("open " + sidecar, -totalFile.get()));
        if (!writeAll(totalFile.get(), text))
            co_return failed(0, errnoText("write " + sidecar, errno));
    } else {
        file.reset(folder.openFile(partial, O_WRONLY | O_APPEND));
    }
    if (file.get() < 0)
        co_return failed(offset, errnoText("open " + partial, -file.get()));
    report(offset, false, false);

    std::int64_t received = offset;
    {
        // The disk is written on a thread of its own: the io thread goes on reading and acknowledging.
        auto executor = co_await asio::this_coro::executor;
        FetchWriter writer(executor, file.get(), offset);
        while (received < total) {
            // Fill a chunk (or what is left) before writing and reporting it.
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kFetchChunk, total - received));
            p2p::Bytes buffer = writer.spare(want);
            std::size_t filled = 0;
            std::optional<p2p::Error> ended;
            while (filled < want) {
                auto n = co_await stream->readSome(std::span<std::uint8_t>(buffer.data() + filled, want - filled));
                if (!n) {
                    ended = n.error();
                    break;
                }
                filled += n.value();
            }
            if (filled > 0) {
                buffer.resize(filled);
                if (const int failure = co_await writer.write(std::move(buffer)); failure != 0)
                    co_return failed(received, errnoText("write " + partial, failure));
                received += static_cast<std::int64_t>(filled);
                if (received < total || ended)
                    report(received, false, false);
            }
            if (ended) {
                // The server's end or its connection's loss alike leave the partial for the next attempt.
                if (ended->kind == p2p::Error::Kind::Eof || ended->kind == p2p::Error::Kind::Reset) {
                    char text[96];
                    std::snprintf(text,
                        sizeof text,
                        "interrupted at %lld/%lld bytes — will resume",
                        static_cast<long long>(received),
                        static_cast<long long>(total));
                    co_return failed(received, text);
                }
                co_return failed(received, ended->text);
            }
        }
        if (const int failure = co_await writer.finish(); failure != 0)
            co_return failed(received, errnoText("write " + partial, failure));
    }
    if (::close(file.release()) != 0)
        co_return failed(received, errnoText("write " + partial, errno));
    if (auto moved = folder.rename(partial, finalName); !moved)
        co_return failed(received, moved.error().text);
    folder.removeRegularFile(sidecar);
    report(total, true, true);
    co_await guard.close();
    co_return Stored(request.destDir + "/" + finalName);
}

} // namespace ruzoda
