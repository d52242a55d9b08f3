/*
 * Gives a file descriptor a single, movable owner; a negative value stands for none, and moving
 * from an object leaves -1 behind, so the descriptor is not closed twice.
 */
#pragma once

#include <unistd.h>
#include <utility>

namespace ruzoda
{

// Owns one file descriptor and closes it when it goes.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    int get() const
    {
        return m_fd;
    }
    int release()
    {
        return std::exchange(m_fd, -1);
    }
    // `fd` must not be the descriptor already held, since that one is closed first.
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace ruzoda
