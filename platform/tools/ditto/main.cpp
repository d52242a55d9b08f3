// ditto stand-in: `ditto [--rsrc|--norsrc] [--noqtn] <source> <destination>` copies a tree with
// its modes, times, links, hard links, user extended attributes and (as root) owners, merging
// into folders that exist. Archives (-c, -x) are not made here yet.

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "TreeCopier.h"

namespace
{

int fail(const std::string &reason)
{
    std::fprintf(stderr, "ditto: %s\n", reason.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    TreeCopier::Options options;
    options.owners = ::geteuid() == 0;
    std::vector<std::string> operands;
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (operandsOnly || arg.empty() || arg[0] != '-')
            operands.push_back(arg);
        else if (arg == "--")
            operandsOnly = true;
        else if (arg == "--rsrc" || arg == "--extattr")
            options.attributes = true;
        else if (arg == "--norsrc" || arg == "--noextattr")
            options.attributes = false;
        else if (arg == "--noqtn")
            options.dropQuarantine = true;
        else
            return fail("ditto " + arg + " is not available on this system");
    }
    if (operands.size() != 2)
        return fail(operands.size() > 2 ? std::string("copying several sources is not available on this system")
                                        : std::string("usage: ditto [--rsrc] [--noqtn] <source> <destination>"));
    std::string error;
    TreeCopier copier(options);
    if (!copier.copy(operands[0], operands[1], error))
        return fail(error);
    return 0;
}
