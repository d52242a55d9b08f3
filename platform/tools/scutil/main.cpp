// scutil stand-in: the computer's names, as the application reads them.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <QString>

#include "Platform/HostNames.h"

#include <limits.h>

namespace
{

int print(const QString &value)
{
    if (value.isEmpty())
        return 1;
    std::printf("%s\n", value.toUtf8().constData());
    return 0;
}

// The host name up to its first dot, as Bonjour's local name would be.
QString localHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromUtf8(name).section(u'.', 0, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--get") == 0) {
        if (std::strcmp(argv[2], "ComputerName") == 0)
            return print(HostNames::computerName());
        if (std::strcmp(argv[2], "LocalHostName") == 0)
            return print(localHostName());
    }
    std::fprintf(stderr, "scutil: %s is not available on this system\n", argc > 1 ? argv[1] : "this command");
    return 1;
}
