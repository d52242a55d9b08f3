#include "Relocation/TreeReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/UniqueFd.h"
#include "Relocation/TreeEntryAccess.h"

namespace
{

// Readers beside the walk's own thread: enough to keep one hashing core fed with small files.
const std::size_t kReaders = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 3);

// The file's bytes to its end, or none when it is not a small regular file or a read fails.
// The open neither follows a link nor blocks on a FIFO that replaced the file.
std::optional<QByteArray> readSmallFile(TreeEntryAccess &access, const QByteArray &relative)
{
    struct stat st {
    };
    if (!access.lstat(relative, &st) || !S_ISREG(st.st_mode))
        return std::nullopt;
    const UniqueFd file(access.open(relative, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    if (st.st_size > TreeReadAhead::kLargestRead) {
        // The walk reads it in chunks itself; the kernel can start on it now.
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_WILLNEED);
        return std::nullopt;
    }
    // One byte more than the size shows growth since the lstat without a second read.
    QByteArray content(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), content.data() + filled, static_cast<size_t>(content.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
        if (filled == content.size())
            return std::nullopt; // it grew: the walk reads it as it is then
    }
    content.truncate(filled);
    return content;
}

} // namespace

TreeReadAhead::TreeReadAhead(QByteArray root, const std::vector<ListedPath> &listing)
    : m_root(std::move(root))
    , m_listing(listing)
    , m_slots(kWindow)
{
    for (std::size_t i = 0; i < std::min(kReaders, listing.size()); ++i)
        m_readers.emplace_back([this] { work(); });
}

TreeReadAhead::~TreeReadAhead()
{
    m_stopping.store(true);
    {
        std::lock_guard lock(m_mutex);
    }
    m_room.notify_all();
    for (std::thread &reader : m_readers)
        reader.join();
}

std::optional<QByteArray> TreeReadAhead::take(std::size_t index)
{
    Slot &slot = m_slots[index % kWindow];
    const auto ready = [&] { return slot.ready.load() == index + 1; };
    if (!ready()) {
        std::unique_lock lock(m_mutex);
        m_takerWaiting.store(true);
        m_filled.wait(lock, ready);
        m_takerWaiting.store(false);
    }
    std::optional<QByteArray> content = std::move(slot.content);
    slot.content.reset();
    m_taken.store(index + 1);
    // Readers waiting for room are woken a quarter window at a time.
    if (m_readersWaiting.load() > 0 && (index + 1) % (kWindow / 4) == 0) {
        {
            std::lock_guard lock(m_mutex);
        }
        m_room.notify_all();
    }
    return content;
}

void TreeReadAhead::work()
{
    // Each reader keeps its own parent folder open: names of one folder come in a row.
    TreeEntryAccess access(m_root);
    for (;;) {
        const std::size_t index = m_next.fetch_add(1);
        if (index >= m_listing.size())
            return;
        const auto room = [&] { return m_stopping.load() || index < m_taken.load() + kWindow; };
        if (!room()) {
            std::unique_lock lock(m_mutex);
            m_readersWaiting.fetch_add(1);
            m_room.wait(lock, room);
            m_readersWaiting.fetch_sub(1);
        }
        if (m_stopping.load())
            return;
        Slot &slot = m_slots[index % kWindow];
        slot.content = readSmallFile(access, m_listing[index].path);
        slot.ready.store(index + 1);
        if (m_takerWaiting.load()) {
            {
                std::lock_guard lock(m_mutex);
            }
            m_filled.notify_one();
        }
    }
}
