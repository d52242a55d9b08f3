#pragma once

#include <string>
#include <vector>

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

// Call first in a test body through RUN_IN_FRESH_NETNS().
Role rerunCurrentTest(std::string &why);

// True when the process runs inside a namespace a test made.
bool insideTestNamespace();

// Runs a command and waits; its exit status, or -1 when it could not start.
int run(const std::vector<std::string> &argv);

} // namespace netns

#define RUN_IN_FRESH_NETNS()                                                                                          \
    do {                                                                                                              \
        std::string netnsWhy_;                                                                                        \
        switch (netns::rerunCurrentTest(netnsWhy_)) {                                                                 \
        case netns::Role::Child:                                                                                      \
            break;                                                                                                    \
        case netns::Role::Parent:                                                                                     \
            return;                                                                                                   \
        case netns::Role::Unavailable:                                                                                \
            GTEST_SKIP() << netnsWhy_;                                                                                \
        }                                                                                                             \
    } while (0)
