/*
 * Calls write until the view is empty, dropping from its front what each call accepted; empty
 * input succeeds without a call.
 */
#include "ruzoda-core/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace ruzoda
{

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace ruzoda
