#pragma once

#include <string>

// Tests whose node listens on all interfaces or multicasts run in a network namespace of their own: the
// test binary runs the current test again as a child under `ip netns exec` in a fresh namespace (only
// loopback up) and the parent only checks the child's result.
namespace netns
{

enum class Role {
    Child, // inside the namespace: run the test body
    Parent, // the child ran; its result is already checked
    Unavailable, // no namespaces here (not root): skip
};

// Call first in a test body through RUN_IN_FRESH_NETNS(). With `peerNamespace`, a second namespace is
// made and joined to the first by a veth pair (10.77.0.1/24 in the test's, 10.77.0.2/24 in the peer's,
// multicast on); the child finds its name through peerNamespace().
Role rerunCurrentTest(std::string &why, bool withPeerNamespace = false);

// Inside the child: the second namespace, empty without one.
std::string peerNamespace();
inline constexpr const char *kTestAddr = "10.77.0.1";
inline constexpr const char *kPeerAddr = "10.77.0.2";

// True when the process runs inside a namespace a test made.
bool insideTestNamespace();

} // namespace netns

#define RUN_IN_FRESH_NETNS() RUN_IN_NETNS_WITH_PEER(false)
#define RUN_IN_NETNS_WITH_PEER(withPeer)                                                                               \
    do {                                                                                                               \
        std::string netnsWhy_;                                                                                         \
        switch (netns::rerunCurrentTest(netnsWhy_, withPeer)) {                                                        \
        case netns::Role::Child:                                                                                       \
            break;                                                                                                     \
        case netns::Role::Parent:                                                                                      \
            return;                                                                                                    \
        case netns::Role::Unavailable:                                                                                 \
            GTEST_SKIP() << netnsWhy_;                                                                                 \
        }                                                                                                              \
    } while (0)
