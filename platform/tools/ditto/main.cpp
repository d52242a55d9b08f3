// ditto stand-in:
//   ditto [--rsrc|--norsrc] [--noqtn] <source> <destination>
//     copies a tree with its modes, times, links, hard links, user extended attributes and (as
//     root) owners, merging into folders that exist;
//   ditto -c -k [--sequesterRsrc] [--keepParent] <source> <archive>   makes a zip archive;
//   ditto -x -k <archive> <destination>                                unpacks one.

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "treecopy/TreeCopier.h"
#include "ZipArchive.h"
#include "StandInLine.h"

namespace
{

// Returns the exit status, so a caller can report and leave in one `return fail(...)`.
int fail(const std::string &reason)
{
    std::fprintf(stderr, "ditto: %s\n", oneLine(reason).c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    TreeCopier::Options options;
    // Handing files to another owner takes root's rights, and the kernel judges by the effective
    // user id, so that is the one asked here.
    options.owners = ::geteuid() == 0;
    std::vector<std::string> operands;
    bool operandsOnly = false;
    bool create = false;
    bool extract = false;
    bool zip = false;
    ZipArchive::CreateOptions archive;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The empty test comes first so that arg[0] is read from real text. After "--" a name such
        // as "-old" counts as an operand too.
        if (operandsOnly || arg.empty() || arg[0] != '-')
            operands.push_back(arg);
        else if (arg == "--")
            operandsOnly = true;
        else if (arg == "--rsrc" || arg == "--extattr")
            options.attributes = true;
        else if (arg == "--norsrc" || arg == "--noextattr")
            options.attributes = false;
        else if (arg == "--acl")
            options.acls = true;
        else if (arg == "--noacl")
            options.acls = false;
        else if (arg == "--noqtn")
            options.dropQuarantine = true;
        else if (arg == "-c")
            create = true;
        else if (arg == "-x")
            extract = true;
        else if (arg == "-k")
            zip = true;
        else if (arg == "--keepParent")
            archive.keepParent = true;
        else if (arg == "--sequesterRsrc")
            archive.attributes = true;
        else
            return fail("ditto " + arg + " is not available on this system");
    }
    if (operands.size() != 2)
        return fail(operands.size() > 2 ? std::string("copying several sources is not available on this system")
                                        : std::string("usage: ditto [--rsrc] [--noqtn] <source> <destination>"));
    std::string error;
    if (create || extract) {
        if (!zip || (create && extract))
            return fail("archives other than zip (-k) are not available on this system");
        // Attributes are stored unless --norsrc or --noextattr had the last word in options. The
        // order against --sequesterRsrc does not matter: `--norsrc --sequesterRsrc` gives true &&
        // false, so none are stored.
        archive.attributes = archive.attributes && options.attributes;
        const bool done = create ? ZipArchive::create(operands[0], operands[1], archive, error)
                                 : ZipArchive::extract(operands[0], operands[1], error);
        return done ? 0 : fail(error);
    }
    // Reached without -c or -x. Falling through would run a plain tree copy and leave a folder or
    // file where the caller expected an archive, so these flags are refused here.
    if (zip || archive.keepParent)
        return fail("-k and --keepParent belong to -c or -x");
    TreeCopier copier(options);
    // The copier gets the source first, then the destination, and its error text is printed only
    // when copy returns false.
    if (!copier.copy(operands[0], operands[1], error))
        return fail(error);
    return 0;
}
