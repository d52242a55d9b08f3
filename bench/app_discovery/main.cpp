// Times AppDiscovery::discoverApps() over 200 application bundles against a bash loop that
// runs the same three programs per bundle (du -sk, mdls -name kMDItemLastUsedDate -raw and
// codesign -dv --verbose=2, merged output read to its end), in turns, and prints the ratio of
// the medians. Goal: at most 1.2.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include "AppCatalogue/AppDiscovery.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

constexpr int kBundles = 200;
constexpr int kRounds = 5;

bool makeBundles(const std::filesystem::path &folder)
{
    std::error_code error;
    for (int i = 0; i < kBundles; ++i) {
        const std::string name = "Bench App " + std::to_string(i);
        const std::filesystem::path contents = folder / (name + ".app") / "Contents";
        std::filesystem::create_directories(contents / "MacOS", error);
        std::filesystem::create_directories(contents / "Resources", error);
        if (error)
            return false;
        std::ofstream(contents / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.example.bench"
            << i << "</string><key>CFBundleName</key><string>" << name
            << "</string><key>CFBundleExecutable</key><string>run</string>"
               "<key>LSApplicationCategoryType</key><string>public.app-category.utilities</string></dict></plist>\n";
        std::ofstream(contents / "MacOS" / "run") << "#!/bin/sh\nexit 0\n";
        for (int r = 0; r < 8; ++r)
            std::ofstream(contents / "Resources" / ("part-" + std::to_string(r) + ".dat")) << std::string(4096, 'x');
    }
    return true;
}

// Runs the command, reading its output to the end; false when it could not run or failed.
bool readAllOf(const std::string &command)
{
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[65536];
    while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {}
    return ::pclose(pipe) == 0;
}

double discoveryRound(std::size_t *entries)
{
    const auto start = Clock::now();
    QEventLoop loop;
    std::optional<std::vector<AppEntry>> found;
    AppDiscovery::discoverApps(&loop, [&](std::vector<AppEntry> apps) {
        found = std::move(apps);
        loop.quit();
    });
    if (!found)
        loop.exec();
    const double elapsed = secondsSince(start);
    *entries = found ? found->size() : 0;
    return elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home(QDir::tempPath() + u"/velmora-bench-apps-XXXXXX"_s);
    const std::filesystem::path applications = QFile::encodeName(home.filePath(u"Applications"_s)).toStdString();
    if (!home.isValid() || !makeBundles(applications)) {
        std::fprintf(stderr, "could not make the bundles\n");
        return 1;
    }
    // The user's own applications folder is one of the catalogue's; the system ones are empty here.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u".local/share"_s)));
    // The build's bundle holds the stand-ins the catalogue runs.
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));

    const std::string du = PlatformTools::path(Tool::Du).toStdString();
    const std::string mdls = PlatformTools::path(Tool::Mdls).toStdString();
    const std::string codesign = PlatformTools::path(Tool::Codesign).toStdString();
    // Every program writes into one pipe, standard error merged, which is read to its end here,
    // as the catalogue reads its programs' output.
    const std::string loop = "for b in " + BenchShell::quoted(applications.string()) + "/*.app; do "
        + BenchShell::quoted(du) + " -sk \"$b\" 2>&1; " + BenchShell::quoted(mdls)
        + " -name kMDItemLastUsedDate -raw \"$b\" 2>&1; " + BenchShell::quoted(codesign)
        + " -dv --verbose=2 \"$b\" 2>&1; done; true";

    std::vector<double> ours;
    std::vector<double> shell;
    std::size_t entries = 0;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(discoveryRound(&entries));
        const auto start = Clock::now();
        if (!readAllOf(u"/bin/bash -c "_s.toStdString() + BenchShell::quoted(loop))) {
            std::fprintf(stderr, "the shell loop failed\n");
            return 1;
        }
        shell.push_back(secondsSince(start));
    }
    if (entries != static_cast<std::size_t>(kBundles)) {
        std::fprintf(stderr, "discovery found %zu bundles, not %d\n", entries, kBundles);
        return 1;
    }
    std::printf("app_discovery: %d bundles, three programs each, median of %d\n", kBundles, kRounds);
    BenchTiming::printComparison("discoverApps()", median(ours), "shell loop", median(shell), "<= 1.2");
    return 0;
}
