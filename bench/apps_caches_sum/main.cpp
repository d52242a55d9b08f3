// The Apps window's caches total over 300 fixture bundles whose apps left settings, caches and
// data in the uninstaller's places, timed two ways, each against a peer doing the same work:
//
//   - the whole headless run, `velmora-tool apps caches-total` (start-up, discovery with its
//     du -sk, mdls and codesign per bundle, then each app's leftovers found and summed), against
//     a bash script that runs the same three programs per bundle and then du -s -B1 of that
//     app's leftover paths (the peer is handed the paths; it looks for none);
//   - the summation alone (AppsWindowState::leftoverBytesOf for each discovered app, in this
//     process), against one du -s -B1 of every leftover path.
//
// The whole run against that plain du is printed as well: it is not like for like, as the run
// also discovers the bundles. Before any timing the sums are checked against du's, less the
// blocks of the folders themselves, which the summation leaves out (it counts what they hold).
// Each side runs once untimed, then the rounds alternate (more of them for the quick pair);
// medians are compared. Goals: at most 1.5 for both like-for-like ratios.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "AppCatalogue/AppDiscovery.h"
#include "AppsWindow/AppsWindowState.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"
#include "Support/FixtureApp.h"

using namespace Qt::StringLiterals;

namespace
{

namespace fs = std::filesystem;
using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

constexpr int kBundles = 300;
constexpr int kRounds = 5;
constexpr int kQuickRounds = 21;

struct BenchApp {
    std::string id;
    std::vector<std::string> leftovers;
};

bool writeBytes(const fs::path &path, std::size_t size, char fill)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, fill);
    return !error && bool(out);
}

// Most apps keep settings under $XDG_CONFIG_HOME/<id> (with a nested folder) and caches under
// $XDG_CACHE_HOME/<id>; every third also keeps data under $XDG_DATA_HOME/<name>; every tenth
// left nothing behind.
bool makeLeftovers(const fs::path &home, int index, const std::string &name, BenchApp &app)
{
    if (index % 10 == 9)
        return true;
    const fs::path config = home / ".config" / app.id;
    const fs::path cache = home / ".cache" / app.id;
    bool ok = writeBytes(config / "settings.json", 200 + std::size_t(index), 's')
        && writeBytes(config / "deep/er/state", 20'000 + std::size_t(index % 7) * 1000, 'd');
    for (int blob = 0; blob < 8 && ok; ++blob)
        ok = writeBytes(cache / ("blob" + std::to_string(blob)), std::size_t(3000 * (blob + 1) + index), 'b');
    app.leftovers = { config.string(), cache.string() };
    if (index % 3 == 0) {
        const fs::path data = home / ".local/share" / name;
        ok = ok && writeBytes(data / "library.db", 12'000, 'l') && writeBytes(data / "thumbs/0.png", 5000, 't');
        app.leftovers.push_back(data.string());
    }
    return ok;
}

// Runs the command through the shell, reading its output to the end; false when it could not
// run or failed.
bool readAllOf(const std::string &command, std::string *output = nullptr)
{
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output)
            output->append(buffer, read);
    }
    return ::pclose(pipe) == 0;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        found.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return found;
}

// "<number>\t<rest>" lines as rest -> number, summed where a rest repeats.
std::map<std::string, long long> numberedLines(const std::string &text)
{
    std::map<std::string, long long> found;
    for (const std::string &line : lines(text)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            found[line.substr(tab + 1)] += std::stoll(line.substr(0, tab));
    }
    return found;
}

qint64 summation(const std::vector<AppEntry> &apps)
{
    qint64 total = 0;
    for (const AppEntry &app : apps)
        total += AppsWindowState::leftoverBytesOf(app);
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-caches-XXXXXX"_s);
    if (!work.isValid()) {
        std::fprintf(stderr, "could not make the work folder\n");
        return 1;
    }
    const fs::path home = QFile::encodeName(work.path()).toStdString();
    for (const char *folder : { "Applications", ".cache", ".config", ".local/share" })
        fs::create_directories(home / folder);
    qputenv("HOME", QFile::encodeName(work.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(u".cache"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(u".config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(u".local/share"_s)));
    // The build's bundle holds the stand-ins discovery runs, for the tool and for this process.
    qputenv("VELMORA_BUNDLE_DIR", VELMORA_BUNDLE_DIR);
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));

    std::vector<BenchApp> apps;
    std::vector<std::string> bundles;
    for (int i = 0; i < kBundles; ++i) {
        const QString name = u"Bench App "_s + QString::number(i);
        BenchApp app { "com.example.bench" + std::to_string(i), {} };
        FixtureApp::Options options;
        options.name = name;
        options.identifier = QString::fromStdString(app.id);
        const FixtureApp bundle(work.filePath(u"Applications"_s), options);
        if (!bundle.isValid() || !makeLeftovers(home, i, name.toStdString(), app)) {
            std::fprintf(stderr, "could not make bundle %d and its leftovers\n", i);
            return 1;
        }
        bundles.push_back(QFile::encodeName(bundle.path()).toStdString());
        apps.push_back(std::move(app));
    }
    std::string allLeftovers;
    std::size_t places = 0;
    for (const BenchApp &app : apps) {
        for (const std::string &path : app.leftovers) {
            allLeftovers += ' ' + BenchShell::quoted(path);
            ++places;
        }
    }

    // The fair peer: per bundle the three discovery programs, then du of its leftovers, every
    // program's output (standard error merged) into one pipe read to its end.
    const std::string du = PlatformTools::path(Tool::Du).toStdString();
    const std::string mdls = PlatformTools::path(Tool::Mdls).toStdString();
    const std::string codesign = PlatformTools::path(Tool::Codesign).toStdString();
    const fs::path script = home / "peer.sh";
    {
        std::ofstream out(script);
        for (std::size_t i = 0; i < bundles.size(); ++i) {
            const std::string b = BenchShell::quoted(bundles[i]);
            out << BenchShell::quoted(du) << " -sk " << b << " 2>&1; " << BenchShell::quoted(mdls) << " -name kMDItemLastUsedDate -raw " << b
                << " 2>&1; " << BenchShell::quoted(codesign) << " -dv --verbose=2 " << b << " 2>&1\n";
            if (!apps[i].leftovers.empty()) {
                out << "/usr/bin/du -s -B1 --";
                for (const std::string &path : apps[i].leftovers)
                    out << ' ' << BenchShell::quoted(path);
                out << " 2>&1\n";
            }
        }
        out << "true\n";
        if (!out) {
            std::fprintf(stderr, "could not write the peer script\n");
            return 1;
        }
    }
    const std::string tool = BenchShell::quoted(VELMORA_TOOL) + " apps caches-total";
    const std::string fairPeer = "/bin/bash " + BenchShell::quoted(script.string());
    const std::string plainDu = "/usr/bin/du -s -B1 --" + allLeftovers;

    // The sums agree first: per app, and in total.
    std::string toolOutput;
    std::string duOutput;
    std::string folderBlocks;
    if (!readAllOf(tool, &toolOutput) || !readAllOf(plainDu, &duOutput)
        || !readAllOf("/usr/bin/find" + allLeftovers + " -type d -printf '%b\\t%H\\n'", &folderBlocks)) {
        std::fprintf(stderr, "the tool, du or find failed\n");
        return 1;
    }
    std::map<std::string, long long> byPath = numberedLines(duOutput);
    for (const auto &[path, blocks] : numberedLines(folderBlocks))
        byPath[path] -= blocks * 512;
    const std::map<std::string, long long> toolByID = numberedLines(toolOutput);
    const std::vector<std::string> toolLines = lines(toolOutput);
    long long expectedTotal = 0;
    for (const BenchApp &app : apps) {
        long long expected = 0;
        for (const std::string &path : app.leftovers)
            expected += byPath[path];
        expectedTotal += expected;
        const auto found = toolByID.find(app.id);
        if (found == toolByID.end() || found->second != expected) {
            std::fprintf(stderr, "%s: the tool gives %lld, du %lld\n", app.id.c_str(),
                found == toolByID.end() ? -1 : found->second, expected);
            return 1;
        }
    }
    const std::vector<AppEntry> discovered = AppDiscovery::scan();
    const qint64 inProcess = summation(discovered);
    if (toolByID.size() != apps.size() || toolLines.empty() || std::stoll(toolLines.back()) != expectedTotal
        || inProcess != expectedTotal || discovered.size() != apps.size()) {
        std::fprintf(stderr, "totals differ: du %lld, the tool %s, in process %lld over %zu apps\n", expectedTotal,
            toolLines.empty() ? "nothing" : toolLines.back().c_str(), static_cast<long long>(inProcess),
            discovered.size());
        return 1;
    }

    // The peer script's untimed run; the others ran for the check above.
    if (!readAllOf(fairPeer)) {
        std::fprintf(stderr, "the peer script failed\n");
        return 1;
    }
    std::vector<double> ours;
    std::vector<double> fair;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        const bool toolRan = readAllOf(tool);
        ours.push_back(secondsSince(start));
        start = Clock::now();
        const bool peerRan = readAllOf(fairPeer);
        fair.push_back(secondsSince(start));
        if (!toolRan || !peerRan) {
            std::fprintf(stderr, "round %d of the whole runs failed\n", round);
            return 1;
        }
    }
    // The summation alone takes a fraction of a second: more rounds, so one slow one moves nothing.
    std::vector<double> sums;
    std::vector<double> plain;
    for (int round = 0; round < kQuickRounds; ++round) {
        auto start = Clock::now();
        const qint64 summed = summation(discovered);
        sums.push_back(secondsSince(start));
        start = Clock::now();
        const bool duRan = readAllOf(plainDu);
        plain.push_back(secondsSince(start));
        if (!duRan || summed != expectedTotal) {
            std::fprintf(stderr, "round %d of the summations failed\n", round);
            return 1;
        }
    }
    std::printf("apps_caches_sum: %d bundles, %zu leftover places, %.1f MiB of leftovers\n", kBundles, places,
        double(expectedTotal) / (1024.0 * 1024.0));
    std::printf("totals agree with du -s -B1 less the folders' own blocks: %lld bytes\n\n", expectedTotal);
    std::printf("whole run against the fair peer (bash: du -sk, mdls, codesign per bundle, then du -s -B1 of its\n"
                "leftovers), median of %d\n",
        kRounds);
    BenchTiming::printComparison("velmora-tool", median(ours), "fair peer", median(fair), "<= 1.5");
    BenchTiming::printSpread("velmora-tool", ours);
    BenchTiming::printSpread("fair peer", fair);
    std::printf("\nsummation alone against the plain peer (one du -s -B1 of every leftover path), median of %d\n",
        kQuickRounds);
    BenchTiming::printComparison("leftoverBytesOf", median(sums), "plain du", median(plain), "<= 1.5");
    BenchTiming::printSpread("leftoverBytesOf", sums);
    BenchTiming::printSpread("plain du", plain);
    std::printf("\nnot like for like: the whole run against the plain du (the run also discovers the bundles)\n");
    std::printf("ratio (velmora-tool / plain du): %.3f\n", median(ours) / median(plain));
    return 0;
}
