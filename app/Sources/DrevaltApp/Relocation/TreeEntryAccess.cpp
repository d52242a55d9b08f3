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

bool TreeEntryAccess::locate(const QByteArray &relative, int *folder, QByteArray *name)
{
    const qsizetype slash = relative.lastIndexOf('/');
    const QByteArray parent = slash < 0 ? QByteArray() : relative.left(slash);
    *name = relative.mid(slash + 1);
    if (!m_parentOpen || parent != m_parent) {
        m_parentFd.reset(::open(TreeListing::entryPath(m_root, parent).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        m_parent = parent;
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
    QByteArray name;
    return locate(relative, &folder, &name) && ::fstatat(folder, name.constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

int TreeEntryAccess::open(const QByteArray &relative, int flags)
{
    if (relative.isEmpty())
        return ::open(m_root.constData(), flags);
    int folder = -1;
    QByteArray name;
    if (!locate(relative, &folder, &name))
        return -1;
    return ::openat(folder, name.constData(), flags);
}

QByteArray TreeEntryAccess::readLink(const QByteArray &relative)
{
    std::array<char, kLinkBufferSize> buffer {};
    ssize_t length = -1;
    if (relative.isEmpty()) {
        length = ::readlink(m_root.constData(), buffer.data(), kLinkBufferSize - 1);
    } else {
        int folder = -1;
        QByteArray name;
        if (locate(relative, &folder, &name))
            length = ::readlinkat(folder, name.constData(), buffer.data(), kLinkBufferSize - 1);
    }
    if (length < 1)
        return {};
    return QByteArray(buffer.data(), static_cast<qsizetype>(length));
}
