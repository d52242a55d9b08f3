// Times preparing the in-line payload of a 40 MiB folder as the clipboard sharing does it (the
// folder zipped through the ditto stand-in, base64, the frame decision, the request line) against
// `zip -qr - <folder> | base64 -w0` on the same folder, in turns on a warm cache, and checks that
// the payload unpacks to the folder's files. Goal: at most 1.5 times the pipeline.
//
//   bench_bridge_clipboard_prepare [total MiB] [files]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "Foundation/CompactJson.h"
#include "Platform/PlatformPaths.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRounds = 5;

// Files of random bytes (as photos are: they do not shrink) in a few folders.
bool writeFolder(const QString &root, int files, qint64 totalBytes)
{
    std::mt19937_64 random(11);
    QByteArray block(1 << 16, '\0');
    for (char &c : block)
        c = char(random());
    const qint64 perFile = totalBytes / files;
    for (int i = 0; i < files; ++i) {
        const QString folder = root + u"/album "_s + QString::number(i % 8);
        QDir().mkpath(folder);
        QFile file(folder + u"/photo "_s + QString::number(i) + u".jpg"_s);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (qint64 left = perFile; left > 0; left -= block.size()) {
            block[0] = char(random());
            if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    const qint64 totalMiB = argc > 1 ? std::atoll(argv[1]) : 40;
    const int files = argc > 2 ? std::atoi(argv[2]) : 120;
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-clip-XXXXXX"_s);
    const QString folder = work.filePath(u"Holiday"_s);
    if (!writeFolder(folder, files, totalMiB * 1024 * 1024)) {
        std::fprintf(stderr, "bench_bridge_clipboard_prepare: could not write the folder\n");
        return 1;
    }
    const std::string pipeline = "cd " + BenchShell::quoted(work.path().toStdString())
        + " && zip -qr - Holiday | base64 -w0 > /dev/null";

    std::vector<double> ours, theirs;
    qsizetype lineBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = BenchTiming::Clock::now();
        std::optional<nlohmann::json> entries = RuzodaManager::inlineFileEntries({ QUrl::fromLocalFile(folder) });
        if (!entries || entries->size() != 1) {
            std::fprintf(stderr, "bench_bridge_clipboard_prepare: the folder was not put in line\n");
            return 1;
        }
        nlohmann::json request = { { "kind", "files" }, { "files", std::move(*entries) } };
        // The decision the sharing makes, then the line the channel writes.
        if (RuzodaManager::clipboardFrameBytes(request) > RuzodaManager::kLargeItemLimit) {
            std::fprintf(stderr, "bench_bridge_clipboard_prepare: the folder's frame is past the limit\n");
            return 1;
        }
        request["cmd"] = "clipboard-share";
        request["peer"] = "12D3KooWBench";
        const std::string line = CompactJson::text(request) + "\n";
        ours.push_back(BenchTiming::secondsSince(start));
        lineBytes = qsizetype(line.size());
        theirs.push_back(BenchTiming::timeShell(pipeline, "zip | base64"));
    }
    // The payload is the folder: its archive lists every file.
    const std::optional<nlohmann::json> entries = RuzodaManager::inlineFileEntries({ QUrl::fromLocalFile(folder) });
    const std::optional<QByteArray> zip = entries ? std::optional<QByteArray>(QByteArray::fromBase64(
                                                        QByteArray::fromStdString((*entries)[0]["data"].get<std::string>())))
                                                  : std::nullopt;
    QFile check(work.filePath(u"check.zip"_s));
    if (!zip || !check.open(QIODevice::WriteOnly) || check.write(*zip) != zip->size()) {
        std::fprintf(stderr, "bench_bridge_clipboard_prepare: no archive to check\n");
        return 1;
    }
    check.close();
    const std::string countFile = work.filePath(u"count.txt"_s).toStdString();
    BenchShell::sh("unzip -Z1 " + BenchShell::quoted(check.fileName().toStdString()) + " | grep -c '\\.jpg$' > "
        + BenchShell::quoted(countFile));
    const std::string listed = BenchShell::readAll(countFile);
    if (std::atoi(listed.c_str()) != files) {
        std::fprintf(stderr, "bench_bridge_clipboard_prepare: the archive lists %s files, not %d\n", listed.c_str(), files);
        return 1;
    }
    std::printf("in-line payload of a %lld MiB folder of %d files (request line %lld bytes), median of %d rounds\n",
        static_cast<long long>(totalMiB), files, static_cast<long long>(lineBytes), kRounds);
    BenchTiming::printComparison("ditto + base64 + request", BenchTiming::median(ours), "zip -qr - | base64 -w0",
        BenchTiming::median(theirs), "at most 1.5");
    return 0;
}
