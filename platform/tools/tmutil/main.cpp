// tmutil stand-in. This system keeps no Time Machine snapshots: listlocalsnapshots prints
// its header and no snapshot, thinning deletes nothing (nothing here is purgeable), and
// there is no backup destination.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    const char *verb = argc > 1 ? argv[1] : "";
    if (std::strcmp(verb, "listlocalsnapshots") == 0 && argc == 3) {
        std::printf("Snapshots for disk %s:\n", argv[2]);
        return 0;
    }
    if (std::strcmp(verb, "thinlocalsnapshots") == 0 && argc >= 3)
        return 0;
    if (std::strcmp(verb, "destinationinfo") == 0) {
        std::printf("No destinations configured.\n");
        return 1;
    }
    if (std::strcmp(verb, "latestbackup") == 0)
        return 1;
    std::fprintf(stderr,
        "Usage: tmutil listlocalsnapshots <mount point> | thinlocalsnapshots <mount point> "
        "[<bytes> [<urgency>]] | destinationinfo | latestbackup\n");
    return 1;
}
