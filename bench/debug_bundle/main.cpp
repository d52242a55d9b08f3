// Lays out a ~/.velmora with every log at its 5 MiB cap, the storage history and 450 move
// records, then times `velmora-tool debug bundle` (start-up included) against
// `tar -czf` of the same folder, both at zlib's default level. Each runs once untimed first,
// then three times each, alternating; the medians are compared. Goal: at most 1.5.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

// 5,242,880 bytes, the exact size of each of the seven log files.
constexpr long long kCap = 5LL * 1024 * 1024;

// Log-like text: timestamps, words and numbers, so it compresses as real logs do.
std::string logText(long long size, std::mt19937_64 &random)
{
    // The table must keep 16 entries, because logText() picks from it with random() % 16.
    static const char *const words[] = { "moved", "verified", "rsync", "link", "drive", "free", "space", "journal",
        "resume", "Library/Caches", "Movies", "Documents", "ok", "retry", "bytes", "checksum" };
    std::string text;
    // The loop ends with the line that reaches `size`, so the text can overshoot by one line. The
    // longest is 148 bytes, which the extra 200 cover without a reallocation.
    text.reserve(static_cast<std::size_t>(size) + 200);
    long long second = 1765000000;
    while (static_cast<long long>(text.size()) < size) {
        text += std::to_string(second++) + " [" + std::to_string(random() % 9000 + 1000) + "]";
        for (int w = 0; w < 8; ++w)
            text += std::string(" ") + words[random() % 16];
        text += " " + std::to_string(random() % 1000000000) + "\n";
    }
    // Cuts the overshoot off to hit the size exactly; the last line may therefore end in the
    // middle.
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// If the file cannot be opened, the stream is already in its failed state, the insertion does
// nothing and the result is false.
bool writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
    return bool(out);
}

bool layOut(const std::string &velmora)
{
    // One generator with a fixed seed runs through all the files: they differ from each other but
    // come out alike on every run, as long as the order of the writes stays the same.
    std::mt19937_64 random(7);
    // mkpath also creates the parents, among them the root and state/. This has to come first,
    // since ofstream creates no folders.
    for (const char *folder : { "state/ruzoda", "state/app-moves", "state/folder-moves", "state/auto-sync" }) {
        if (!QDir().mkpath(QString::fromStdString(velmora + "/" + folder)))
            return false;
    }
    for (const char *log : { "velmora.log", "velmora.launchd.log", "velmora.actions.tsv", "state/background-jobs.ndjson",
             "state/transfer-events.ndjson", "state/ruzoda/ravelind.log", "state/ruzoda-activity.json" }) {
        if (!writeFile(velmora + "/" + log, logText(kCap, random)))
            return false;
    }
    // The history is 300 * 120 = 36,000 bytes. The chain stops at the first write that fails.
    bool ok = writeFile(velmora + "/velmora.conf", "NVMe=/Volumes/NVMe\nLOW_SPACE_WARN_GB=20\n")
        && writeFile(velmora + "/state/status.json", R"({"running":true})")
        && writeFile(velmora + "/state/history.ndjson", logText(300 * 120, random));
    const std::pair<const char *, int> records[] = { { "state/app-moves", 200 }, { "state/folder-moves", 200 },
        { "state/auto-sync", 50 } };
    for (const auto &[folder, count] : records) {
        // `ok` in the condition ends the writing after a failure, in the later folders too. The
        // full set is 200 + 200 + 50 records of 2048 bytes.
        for (int i = 0; i < count && ok; ++i)
            ok = writeFile(velmora + "/" + folder + "/record-" + std::to_string(i) + ".json", logText(2048, random));
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const std::string homeText = home.path().toStdString();
    std::printf("laying out ~/.velmora (7 logs at 5 MiB, 450 move records) ...\n");
    if (!layOut(homeText + "/.velmora")) {
        std::fprintf(stderr, "could not lay out the files\n");
        return 1;
    }
    // HOME is set for this one command, so the tool works on the laid-out folder instead of the
    // user's own.
    const std::string ours = "HOME=" + BenchShell::quoted(homeText) + " VELMORA_BUNDLE_DIR="
        + BenchShell::quoted(VELMORA_BUNDLE_DIR) + " " + BenchShell::quoted(VELMORA_TOOL)
        + " debug bundle >/dev/null";
    const std::string peer = "tar -czf - -C " + BenchShell::quoted(homeText) + " .velmora >/dev/null";
    // These two times are thrown away; the runs bring the files and programs into the page cache,
    // so the first measured round does not pay for that.
    BenchTiming::timeShell(ours, "velmora-tool debug bundle");
    BenchTiming::timeShell(peer, "tar -czf");
    std::vector<double> oursTimes, peerTimes;
    for (int round = 0; round < 3; ++round) {
        oursTimes.push_back(BenchTiming::timeShell(ours, "velmora-tool debug bundle"));
        peerTimes.push_back(BenchTiming::timeShell(peer, "tar -czf"));
    }
    BenchTiming::printComparison("debug bundle:", BenchTiming::median(oursTimes), "tar -czf:",
        BenchTiming::median(peerTimes), "at most 1.5");
    return 0;
}
