#pragma once

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace ruzoda::p2p::test
{

// A network namespace the test makes (`ip netns add`) and removes again, with only its loopback up, so
// whatever listens on all interfaces or multicasts inside it never reaches a real network.
class NetNamespace
{
public:
    // Why namespaces cannot be made here (not root, no `ip`); empty when they can.
    static std::string unavailable();

    // `tag` makes the name unique together with the process id.
    explicit NetNamespace(const std::string &tag);
    // A namespace ready for use, or null with `whyNot` saying why (tests skip with that text).
    static std::unique_ptr<NetNamespace> create(const std::string &tag, std::string &whyNot);
    ~NetNamespace();
    NetNamespace(const NetNamespace &) = delete;
    NetNamespace &operator=(const NetNamespace &) = delete;

    bool ok() const
    {
        return m_ok;
    }
    const std::string &name() const
    {
        return m_name;
    }
    const std::string &error() const
    {
        return m_error;
    }
    // Runs `ip <args>` in this namespace (ip -n <name> …); false with error() on failure.
    bool ip(const std::string &args);
    // Sets kernel settings in this namespace (sysctl -w "name=value" …); false with error() on failure.
    bool sysctl(const std::string &settings);
    // The argument list that runs `argv` inside this namespace.
    std::vector<std::string> exec(std::vector<std::string> argv) const;

    // Joins two namespaces by a veth pair: `ifA` in a, `ifB` in b, each up with its addresses (IPv4 and
    // IPv6 prefixes, e.g. "10.77.0.1/24"), multicast on and a multicast route, so both sides can use
    // 224.0.0.0/4 (a namespace without a default route has no other way to reach it). A namespace with
    // several links multicasts on the last one made.
    static bool link(NetNamespace &a,
        const std::string &ifA,
        const std::vector<std::string> &addrsA,
        NetNamespace &b,
        const std::string &ifB,
        const std::vector<std::string> &addrsB,
        std::string &error);

private:
    bool run(const std::string &command);
    std::string m_name;
    std::string m_error;
    bool m_ok = false;
};

// Two namespaces of a test joined by a veth pair: "veth-a" in a() with 10.77.0.1/24 and fd77::1/64,
// "veth-b" in b() with 10.77.0.2/24 and fd77::2/64.
class LinkedNamespaces
{
public:
    explicit LinkedNamespaces(const std::string &tag);

    // Why namespaces cannot be made here (the test skips), or empty.
    const std::string &skip() const
    {
        return m_skip;
    }
    // Why joining them failed (the test fails), or empty.
    const std::string &error() const
    {
        return m_error;
    }
    NetNamespace &a()
    {
        return *m_a;
    }
    NetNamespace &b()
    {
        return *m_b;
    }

protected:
    // The two namespaces, not joined yet.
    LinkedNamespaces(const std::string &tag, bool join);

    std::unique_ptr<NetNamespace> m_a;
    std::unique_ptr<NetNamespace> m_b;
    std::string m_skip;
    std::string m_error;
};

// Two namespaces on subnets of their own, routed through a third as two devices on the internet are:
// "veth-a" in a() with 192.0.2.2/24, "veth-b" in b() with 198.51.100.2/24, each with its default route
// through the router's side (192.0.2.1, 198.51.100.1). The router forwards between the two and has no
// route out; multicast (mDNS) does not cross it. Documentation ranges: no real host is ever addressed.
class RoutedNamespaces : public LinkedNamespaces
{
public:
    explicit RoutedNamespaces(const std::string &tag);

    // The router: 192.0.2.1 towards a(), 198.51.100.1 towards b().
    NetNamespace &router()
    {
        return *m_router;
    }

private:
    std::unique_ptr<NetNamespace> m_router;
};

// Two homes behind NAT on a small internet: internet() holds 192.0.2.1 towards home A's router and
// 198.51.100.1 towards home B's; each router's WAN side is 192.0.2.2 (A) or 198.51.100.2 (B) and its
// home side 10.0.1.1 or 10.0.2.1, with one device namespace behind it at 10.0.1.2 or 10.0.2.2 ("veth-c").
// Routers masquerade the home behind their WAN address and drop whatever comes in unasked, as home
// routers do. Documentation and private ranges only; nothing has a route out.
class NatHomes
{
public:
    // `randomPorts` makes router B pick a random port for each connection it maps (NATs that defeat
    // hole punching); otherwise both keep source ports where they can.
    NatHomes(const std::string &tag, bool randomPorts = false);

    const std::string &skip() const
    {
        return m_skip;
    }
    const std::string &error() const
    {
        return m_error;
    }
    NetNamespace &internet()
    {
        return *m_internet;
    }
    NetNamespace &router(int home)
    {
        return home == 0 ? *m_routerA : *m_routerB;
    }
    NetNamespace &device(int home)
    {
        return home == 0 ? *m_a : *m_b;
    }
    // The router's WAN address: where the internet sees the home.
    static const char *wanAddr(int home)
    {
        return home == 0 ? "192.0.2.2" : "198.51.100.2";
    }
    static const char *deviceAddr(int home)
    {
        return home == 0 ? "10.0.1.2" : "10.0.2.2";
    }

private:
    bool makeHome(NetNamespace &router, NetNamespace &device, const std::string &internetSide, const std::string &wan,
        const std::string &lan, bool randomPorts);
    std::unique_ptr<NetNamespace> m_internet;
    std::unique_ptr<NetNamespace> m_routerA;
    std::unique_ptr<NetNamespace> m_routerB;
    std::unique_ptr<NetNamespace> m_a;
    std::unique_ptr<NetNamespace> m_b;
    std::string m_skip;
    std::string m_error;
};

// One thread that has entered a namespace and runs an io_context there: sockets made on it belong to
// that namespace. It refuses to run anything unless the thread is verified to be inside it.
class NamespaceThread
{
public:
    explicit NamespaceThread(const NetNamespace &ns);
    ~NamespaceThread();
    NamespaceThread(const NamespaceThread &) = delete;
    NamespaceThread &operator=(const NamespaceThread &) = delete;

    bool ok() const
    {
        return m_ok;
    }
    const std::string &error() const
    {
        return m_error;
    }
    asio::io_context &io()
    {
        return m_io;
    }
    // Runs f on the thread and returns its result.
    template <typename F> auto call(F f) -> decltype(f())
    {
        using R = decltype(f());
        if (!m_ok)
            throw std::runtime_error("not inside the namespace: " + m_error);
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
        auto result = task->get_future();
        asio::post(m_io, [task]() { (*task)(); });
        return result.get();
    }

private:
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
    bool m_ok = false;
    std::string m_error;
};

} // namespace ruzoda::p2p::test
