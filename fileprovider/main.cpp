// VelmoraFileProvider <mountpoint>: the file-provider domain as a FUSE mount, served in the
// foreground until a signal or an unmount.
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "FileProviderExtension.h"
#include "fuse/FuseAdapter.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: VelmoraFileProvider <mountpoint>\n");
        return 1;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        std::fprintf(stderr, "FUSE is not available on this system\n");
        return 1;
    }
    FuseAdapter adapter([] { return std::make_unique<FileProviderExtension>("VelmoraDrive"); });
    return adapter.serve(argv[1]);
}
