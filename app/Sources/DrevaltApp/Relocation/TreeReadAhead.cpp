#include "Relocation/TreeReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/UniqueFd.h"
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
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (std::thread &reader : m_readers)
        reader.join();
}

std::optional<QByteArray> TreeReadAhead::take(std::size_t index)
{
    std::unique_lock lock(m_mutex);
    Slot &slot = m_slots[index % kWindow];
    m_changed.wait(lock, [&] { return slot.ready && slot.index == index; });
    std::optional<QByteArray> content = std::move(slot.content);
    slot.ready = false;
    slot.content.reset();
    m_taken = index + 1;
    lock.unlock();
    m_changed.notify_all();
    return content;
}

void TreeReadAhead::work()
{
    // Each reader keeps its own parent folder open: names of one folder come in a row.
    TreeEntryAccess access(m_root);
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stopping || m_next >= m_listing.size() || m_next < m_taken + kWindow; });
            if (m_stopping || m_next >= m_listing.size())
                return;
            index = m_next++;
        }
        std::optional<QByteArray> content = readSmallFile(access, m_listing[index].path);
        {
            std::lock_guard lock(m_mutex);
            Slot &slot = m_slots[index % kWindow];
            slot.index = index;
            slot.content = std::move(content);
            slot.ready = true;
        }
        m_changed.notify_all();
    }
}
