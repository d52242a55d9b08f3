// mdimport stand-in: `mdimport [-i] <path>...` records each path as imported in the metadata
// store, under its path with links resolved. A path that does not resolve exits 1.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "metadata/MetadataStore.h"
#include "StandInLine.h"

namespace
{

// Returns the exit code itself, so main can either return it at once or keep it in `status` and go
// on.
int fail(const std::string &reason)
{
    std::fprintf(stderr, "mdimport: %s\n", oneLine(reason).c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> paths;
    bool operandsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An empty argument counts as a path, and so does "-notes" once "--" has been seen; before
        // that it is refused as an unknown option.
        if (operandsOnly || arg.empty() || arg[0] != '-')
            paths.push_back(arg);
        else if (arg == "--")
            operandsOnly = true;
        else if (arg != "-i")
            return fail("mdimport " + arg + " is not available on this system");
    }
    if (paths.empty())
        return fail("usage: mdimport [-i] <path>...");
    std::string error;
    const std::optional<MetadataStore> store = MetadataStore::open(error);
    if (!store)
        return fail(error);
    // One bad path does not stop the rest: fail() sets this to 1 and no later success resets it.
    // With a good, a missing and a good path, both good ones are still attempted and the exit code
    // is 1.
    int status = 0;
    for (const std::string &path : paths) {
        const std::optional<std::string> real = resolvedPath(path);
        if (!real) {
            status = fail(path + ": No such file or directory");
            continue;
        }
        const std::string now = MetadataStore::formatDate(std::time(nullptr));
        if (!store->update(
                *real, [&now](MetadataItem &item) { item.importedDate = now; }, error))
            status = fail(error);
    }
    return status;
}
