#pragma once

#include <memory>
#include <string>
#include <vector>

// A network namespace made for one test, deleted when the object goes. Anything that listens on all
// interfaces or multicasts (the daemon, mDNS, the js peer) runs inside one, so its traffic never leaves
// this machine: either loopback only, or a veth pair to a second namespace the test made.
class NetNamespace
{
public:
    // A fresh namespace with only `lo` up; null with `whyNot` set when namespaces can't be made here
    // (not root, no `ip`, no kernel support). Tests skip with that text.
    static std::unique_ptr<NetNamespace> create(std::string &whyNot);
    ~NetNamespace();
    NetNamespace(const NetNamespace &) = delete;
    NetNamespace &operator=(const NetNamespace &) = delete;

    const std::string &name() const
    {
        return m_name;
    }
    // Prefix for a command run inside: {"ip", "netns", "exec", <name>}.
    std::vector<std::string> execPrefix() const;
    // argv run inside the namespace.
    std::vector<std::string> wrap(const std::vector<std::string> &argv) const;

    // Joins two namespaces by a veth pair with addresses a and b (e.g. "10.77.0.1/24"), both ends up
    // and multicast enabled. False with `whyNot` when the pair can't be made.
    static bool linkVeth(
        NetNamespace &a, const std::string &addrA, NetNamespace &b, const std::string &addrB, std::string &whyNot);

private:
    explicit NetNamespace(std::string name)
        : m_name(std::move(name))
    {
    }
    std::string m_name;
};

// Runs argv (no shell) and waits; the exit status, or -1 when it could not run. Output is discarded.
int runQuiet(const std::vector<std::string> &argv);
