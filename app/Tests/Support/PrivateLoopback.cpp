#include "Support/PrivateLoopback.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{

bool bringLoopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    ::close(fd);
    return up;
}

} // namespace

PrivateLoopback::PrivateLoopback()
    : m_original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    if (m_original < 0 || ::unshare(CLONE_NEWNET) != 0)
        return;
    m_entered = true;
    // A namespace whose loopback stays down is no use: go back at once.
    if (!bringLoopbackUp()) {
        ::setns(m_original, CLONE_NEWNET);
        m_entered = false;
    }
}

PrivateLoopback::~PrivateLoopback()
{
    if (m_entered)
        ::setns(m_original, CLONE_NEWNET);
    if (m_original >= 0)
        ::close(m_original);
}

bool PrivateLoopback::entered() const
{
    return m_entered;
}
