#include "TestNetwork.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruzoda::p2p::test
{

namespace
{

// Runs a shell command line built from test-made names only; keeps its output for the error text.
bool shell(const std::string &command, std::string &output)
{
    output.clear();
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    std::array<char, 512> buffer {};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    return pclose(pipe) == 0;
}

std::string netnsPath(const std::string &name)
{
    return "/var/run/netns/" + name;
}

} // namespace

std::string NetNamespace::unavailable()
{
    if (geteuid() != 0)
        return "network namespaces need root (ip netns add)";
    std::string output;
    if (!shell("ip -V", output))
        return "no `ip` command (iproute2)";
    return {};
}

NetNamespace::NetNamespace(const std::string &tag)
{
    static std::atomic<int> counter { 0 };
    m_name = "p2pt-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (!run("ip netns add " + m_name))
        return;
    // No duplicate address detection, so IPv6 addresses are usable the moment a link is up.
    m_ok =
        run("ip netns exec " + m_name + " sysctl -qw net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0")
        && ip("link set lo up");
}

std::unique_ptr<NetNamespace> NetNamespace::create(const std::string &tag, std::string &whyNot)
{
    whyNot = unavailable();
    if (!whyNot.empty())
        return nullptr;
    auto ns = std::make_unique<NetNamespace>(tag);
    if (!ns->ok()) {
        whyNot = "cannot make a network namespace: " + ns->error();
        return nullptr;
    }
    return ns;
}

NetNamespace::~NetNamespace()
{
    std::string ignored;
    shell("ip netns del " + m_name, ignored);
}

bool NetNamespace::run(const std::string &command)
{
    std::string output;
    if (shell(command, output))
        return true;
    m_error = command + ": " + output;
    return false;
}

bool NetNamespace::ip(const std::string &args)
{
    return run("ip -n " + m_name + " " + args);
}

bool NetNamespace::sysctl(const std::string &settings)
{
    return run("ip netns exec " + m_name + " sysctl -qw " + settings);
}

std::vector<std::string> NetNamespace::exec(std::vector<std::string> argv) const
{
    std::vector<std::string> out { "ip", "netns", "exec", m_name };
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

bool NetNamespace::link(NetNamespace &a,
    const std::string &ifA,
    const std::vector<std::string> &addrsA,
    NetNamespace &b,
    const std::string &ifB,
    const std::vector<std::string> &addrsB,
    std::string &error)
{
    if (!a.ip("link add " + ifA + " type veth peer name " + ifB + " netns " + b.name())) {
        error = a.error();
        return false;
    }
    for (auto [ns, name, addrs] : { std::tuple(&a, &ifA, &addrsA), std::tuple(&b, &ifB, &addrsB) }) {
        for (const auto &addr : *addrs)
            if (!ns->ip("addr add " + addr + " dev " + *name)) {
                error = ns->error();
                return false;
            }
        if (!ns->ip("link set " + *name + " multicast on up") || !ns->ip("route replace 224.0.0.0/4 dev " + *name)) {
            error = ns->error();
            return false;
        }
    }
    return true;
}

LinkedNamespaces::LinkedNamespaces(const std::string &tag)
    : LinkedNamespaces(tag, true)
{
}

LinkedNamespaces::LinkedNamespaces(const std::string &tag, bool join)
{
    m_a = NetNamespace::create(tag + "-a", m_skip);
    if (m_a)
        m_b = NetNamespace::create(tag + "-b", m_skip);
    if (!m_b || !join)
        return;
    NetNamespace::link(
        *m_a, "veth-a", { "10.77.0.1/24", "fd77::1/64" }, *m_b, "veth-b", { "10.77.0.2/24", "fd77::2/64" }, m_error);
}

RoutedNamespaces::RoutedNamespaces(const std::string &tag)
    : LinkedNamespaces(tag, false)
{
    if (m_b)
        m_router = NetNamespace::create(tag + "-r", m_skip);
    if (!m_router)
        return;
    if (!NetNamespace::link(*m_a, "veth-a", { "192.0.2.2/24" }, *m_router, "veth-ra", { "192.0.2.1/24" }, m_error)
        || !NetNamespace::link(
            *m_b, "veth-b", { "198.51.100.2/24" }, *m_router, "veth-rb", { "198.51.100.1/24" }, m_error))
        return;
    if (!m_router->sysctl("net.ipv4.ip_forward=1"))
        m_error = m_router->error();
    else if (!m_a->ip("route add default via 192.0.2.1"))
        m_error = m_a->error();
    else if (!m_b->ip("route add default via 198.51.100.1"))
        m_error = m_b->error();
}

NatHomes::NatHomes(const std::string &tag, bool randomPorts)
{
    for (auto [slot, suffix] : { std::pair(&m_internet, "-i"), std::pair(&m_routerA, "-ra"), std::pair(&m_routerB, "-rb"),
             std::pair(&m_a, "-a"), std::pair(&m_b, "-b") }) {
        *slot = NetNamespace::create(tag + suffix, m_skip);
        if (!*slot)
            return;
    }
    if (std::system("command -v nft >/dev/null 2>&1") != 0) {
        m_skip = "nft is not installed (dev/packages.txt)";
        return;
    }
    if (!m_internet->sysctl("net.ipv4.ip_forward=1")) {
        m_error = m_internet->error();
        return;
    }
    if (makeHome(*m_routerA, *m_a, "192.0.2.1", "192.0.2.2", "10.0.1", false))
        makeHome(*m_routerB, *m_b, "198.51.100.1", "198.51.100.2", "10.0.2", randomPorts);
}

bool NatHomes::makeHome(NetNamespace &router, NetNamespace &device, const std::string &internetSide,
    const std::string &wan, const std::string &lan, bool randomPorts)
{
    const std::string wanIf = &router == m_routerA.get() ? "veth-ia" : "veth-ib";
    if (!NetNamespace::link(*m_internet, wanIf, { internetSide + "/24" }, router, "veth-wan", { wan + "/24" }, m_error)
        || !NetNamespace::link(router, "veth-lan", { lan + ".1/24" }, device, "veth-c", { lan + ".2/24" }, m_error))
        return false;
    if (!router.sysctl("net.ipv4.ip_forward=1")) {
        m_error = router.error();
        return false;
    }
    if (!router.ip("route add default via " + internetSide) || !device.ip("route add default via " + lan + ".1")) {
        m_error = router.error() + device.error();
        return false;
    }
    // Masquerade out of the WAN side; nothing new comes in from it, to the router or through it.
    const std::string rules = "add table ip nat; "
                              "add chain ip nat post { type nat hook postrouting priority 100; }; "
                              "add rule ip nat post oifname \"veth-wan\" masquerade"
        + std::string(randomPorts ? " fully-random" : "")
        + "; add table ip filter; "
          "add chain ip filter wanin { type filter hook input priority 0; }; "
          "add chain ip filter wanfwd { type filter hook forward priority 0; }; "
          "add rule ip filter wanin iifname \"veth-wan\" ct state != { established, related } drop; "
          "add rule ip filter wanfwd iifname \"veth-wan\" ct state != { established, related } drop";
    const std::string command = "ip netns exec " + router.name() + " nft '" + rules + "'";
    if (std::system(command.c_str()) != 0) {
        m_error = "nft failed: " + command;
        return false;
    }
    return true;
}

NamespaceThread::NamespaceThread(const NetNamespace &ns)
    : m_work(asio::make_work_guard(m_io))
{
    std::promise<std::string> entered;
    auto done = entered.get_future();
    m_thread = std::thread([this, path = netnsPath(ns.name()), &entered]() {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat want {
        };
        struct stat have {
        };
        std::string error;
        if (fd < 0 || fstat(fd, &want) != 0)
            error = "cannot open " + path;
        else if (setns(fd, CLONE_NEWNET) != 0)
            error = "setns into " + path + " failed";
        else if (stat("/proc/thread-self/ns/net", &have) != 0 || have.st_ino != want.st_ino
            || have.st_dev != want.st_dev)
            error = "thread is not inside " + path + " after setns";
        if (fd >= 0)
            close(fd);
        entered.set_value(error);
        if (!error.empty())
            return; // nothing may run outside the namespace
        m_io.run();
    });
    m_error = done.get();
    m_ok = m_error.empty();
}

NamespaceThread::~NamespaceThread()
{
    m_work.reset();
    m_io.stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace ruzoda::p2p::test
