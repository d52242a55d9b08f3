#pragma once

// While it lives, the calling thread (and every process or thread it starts) is in a network
// namespace of its own whose only interface is a loopback that is up: a fixed port there is
// free whatever the rest of the machine binds or connects from. The thread's own namespace
// comes back when it goes. Needs the right to make namespaces; without it nothing changes and
// entered() says so.
class PrivateLoopback
{
public:
    PrivateLoopback();
    ~PrivateLoopback();
    PrivateLoopback(const PrivateLoopback &) = delete;
    PrivateLoopback &operator=(const PrivateLoopback &) = delete;

    bool entered() const;

private:
    int m_original = -1;
    bool m_entered = false;
};
