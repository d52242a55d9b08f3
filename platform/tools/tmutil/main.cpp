// tmutil stand-in. This system keeps no Time Machine snapshots: listlocalsnapshots prints
// its header and no snapshot, thinning deletes nothing (nothing here is purgeable), and
// there is no backup destination.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// A whole number from first to last character within [low, high].
bool wholeNumber(const char *text, long long low, long long high)
{
    if (*text < '0' || *text > '9')
        return false;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char **argv)
{
    const char *verb = argc > 1 ? argv[1] : "";
    if (std::strcmp(verb, "listlocalsnapshots") == 0 && argc == 3) {
        std::printf("Snapshots for disk %s:\n", argv[2]);
        return 0;
    }
    // thinlocalsnapshots <mount point> [<bytes> [<urgency 1-4>]]: nothing is purgeable, so
    // nothing is deleted and nothing printed.
    if (std::strcmp(verb, "thinlocalsnapshots") == 0 && argc >= 3 && argc <= 5
        && (argc < 4 || wholeNumber(argv[3], 0, LLONG_MAX)) && (argc < 5 || wholeNumber(argv[4], 1, 4)))
        return 0;
    if (std::strcmp(verb, "destinationinfo") == 0) {
        std::printf("No destinations configured.\n");
        return 1;
    }
    if (std::strcmp(verb, "latestbackup") == 0)
        return 1;
    std::fprintf(stderr,
        "Usage: tmutil listlocalsnapshots <mount point> | thinlocalsnapshots <mount point> "
        "[<bytes> [<urgency 1-4>]] | destinationinfo | latestbackup\n");
    return 1;
}
