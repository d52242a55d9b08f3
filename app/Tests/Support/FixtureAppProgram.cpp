// The program inside every FixtureApp bundle. It reads <bundle>/Contents/Resources/fixture.conf
// ("marker=<path>", "term=ignore"), writes its pid to the marker once it runs and then waits
// for a signal: SIGTERM ends it unless the bundle asks it to ignore that.

#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

int main()
{
    char self[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
    std::string bundle = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string();
    // <bundle>/Contents/MacOS/<program>
    for (int i = 0; i < 2 && !bundle.empty(); ++i)
        bundle.resize(bundle.rfind('/') == std::string::npos ? 0 : bundle.rfind('/'));
    std::string marker;
    bool ignoreTerminate = false;
    std::ifstream config(bundle + "/Resources/fixture.conf");
    for (std::string line; std::getline(config, line);) {
        if (line.rfind("marker=", 0) == 0)
            marker = line.substr(7);
        else if (line == "term=ignore")
            ignoreTerminate = true;
    }
    if (ignoreTerminate)
        std::signal(SIGTERM, SIG_IGN);
    if (!marker.empty()) {
        const std::string temporary = marker + ".part";
        if (std::FILE *file = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
            std::fclose(file);
            std::rename(temporary.c_str(), marker.c_str());
        }
    }
    for (;;)
        ::pause();
}
