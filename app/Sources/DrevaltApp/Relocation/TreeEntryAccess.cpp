/*
 * Splits each relative path into a parent folder and a name, then makes the system call against
 * the parent's descriptor. The three public calls share one cached descriptor, which locate
 * replaces when the parent changes, so an object must not be used by two threads at once. The
 * empty path skips the cache and acts on the root path itself.
 */
#include "Relocation/TreeEntryAccess.h"

#include <array>
#include <fcntl.h>
#include <unistd.h>

#include "Relocation/TreeListing.h"

namespace
{

constexpr std::size_t kLinkBufferSize = 4096;

} // namespace

TreeEntryAccess::TreeEntryAccess(QByteArray root)
    : m_root(std::move(root))
{
}

bool TreeEntryAccess::locate(const QByteArray &relative, int *folder, const char **name)
{
    // Sorted walks ask about many names of one folder in a row: compare the parent in place
    // and reopen only when it changes. The name is the tail of the (zero-terminated) path.
    const qsizetype slash = relative.lastIndexOf('/');
    // For "a/b/c" the parent is "a/b" and the name "c"; for plain "c" the index is -1, so the
    // parent is empty and the name starts at byte 0.
    const QByteArrayView parent = slash < 0 ? QByteArrayView() : QByteArrayView(relative).first(slash);
    *name = relative.constData() + slash + 1;
    if (!m_parentOpen || parent != QByteArrayView(m_parent)) {
        m_parent = parent.toByteArray();
        m_parentFd.reset(
            ::open(TreeListing::entryPath(m_root, m_parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // Set even when the open failed, so the next names in the same folder fail at once without
        // another try.
        m_parentOpen = true;
    }
    *folder = m_parentFd.get();
    return m_parentFd.valid();
}

bool TreeEntryAccess::lstat(const QByteArray &relative, struct stat *st)
{
    if (relative.isEmpty())
        return ::lstat(m_root.constData(), st) == 0;
    int folder = -1;
    const char *name = nullptr;
    return locate(relative, &folder, &name) && ::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW) == 0;
}

int TreeEntryAccess::open(const QByteArray &relative, int flags)
{
    if (relative.isEmpty())
        return ::open(m_root.constData(), flags);
    int folder = -1;
    const char *name = nullptr;
    if (!locate(relative, &folder, &name))
        return -1;
    return ::openat(folder, name, flags);
}

QByteArray TreeEntryAccess::readLink(const QByteArray &relative)
{
    std::array<char, kLinkBufferSize> buffer {};
    ssize_t length = -1;
    if (relative.isEmpty()) {
        length = ::readlink(m_root.constData(), buffer.data(), kLinkBufferSize - 1);
    } else {
        int folder = -1;
        const char *name = nullptr;
        if (locate(relative, &folder, &name))
            length = ::readlinkat(folder, name, buffer.data(), kLinkBufferSize - 1);
    }
    if (length < 1)
        return {};
    // readlink writes no ending zero, so the length it returned sets the size.
    return QByteArray(buffer.data(), static_cast<qsizetype>(length));
}
