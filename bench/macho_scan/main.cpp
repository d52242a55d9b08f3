// Times BundleDependencyScanner::scan() over 10 bundles of 50 Mach-O binaries each (500 in all,
// each with 24 library commands and 256 KiB of code) against one llvm-objdump --macho
// --dylibs-used run over the same 500 files, in turns, checks that both found the same number
// of install names, and prints the ratio of the medians. Goal: at most 1.0.
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "AppCatalogue/BundleDependencyScanner.h"
#include "Support/BenchTiming.h"
#include "Support/FixtureMachO.h"

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

constexpr int kBundles = 10;
constexpr int kBinariesPerBundle = 50;
constexpr int kNamesPerBinary = 24;
constexpr int kRounds = 7;
// Makes the 500 files hold 125 MiB of filler besides their headers.
constexpr qsizetype kCodeBytes = 256 * 1024;

// The bundle, file and command numbers go into each name, so no two are alike and merging
// duplicates could not change a count. Binary 7 of bundle 2 at n = 4 gets
// /usr/lib/libpart2-7-4.dylib. Each of the three kinds of entry occurs 8 times.
QByteArray binary(int bundle, int index)
{
    FixtureMachO file;
    for (int n = 0; n < kNamesPerBinary; ++n) {
        const QByteArray id =
            QByteArray::number(bundle) + '-' + QByteArray::number(index) + '-' + QByteArray::number(n);
        if (n % 3 == 0)
            file.load("@rpath/Part" + id + ".framework/Part" + id);
        else if (n % 3 == 1)
            file.load("/usr/lib/libpart" + id + ".dylib");
        else
            file.dylib(FixtureMachO::kLoadWeakDylib, "/opt/homebrew/lib/libpart" + id + ".dylib");
    }
    QByteArray bytes = file.bytes();
    // Appended last, so the load commands keep their offsets.
    bytes.append(QByteArray(kCodeBytes, '\x90'));
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + u"/velmora-bench-macho-XXXXXX"_s);
    QStringList bundles;
    QStringList files;
    // Without a valid temporary directory nothing is written, and the run then cannot reach the
    // expected count.
    for (int b = 0; b < kBundles && dir.isValid(); ++b) {
        const QString bundle = dir.filePath(u"Bench %1.app"_s.arg(b));
        const QString macOS = bundle + u"/Contents/MacOS"_s;
        if (!QDir().mkpath(macOS))
            return 1;
        bundles << bundle;
        for (int i = 0; i < kBinariesPerBundle; ++i) {
            const QString path = macOS + u"/tool%1"_s.arg(i);
            QFile out(path);
            const QByteArray bytes = binary(b, i);
            // A short write counts as failure too, since a truncated binary could change the
            // number of names. The file is closed at the end of each pass, before timing starts.
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(path));
                return 1;
            }
            files << path;
        }
    }

    std::vector<double> ours;
    std::vector<double> peer;
    std::size_t ourNames = 0;
    std::size_t peerNames = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        // Reset in each round, so the check after the loop sees the last round's total and not
        // seven times that.
        ourNames = 0;
        for (const QString &bundle : bundles)
            ourNames += BundleDependencyScanner::scan(bundle).loadCommands.size();
        ours.push_back(secondsSince(start));

        start = Clock::now();
        QProcess objdump;
        // All 500 paths go to a single process, so its start-up is paid once per round.
        objdump.start(u"llvm-objdump-14"_s, QStringList { u"--macho"_s, u"--dylibs-used"_s } + files);
        // Waits up to 300000 ms, five minutes; a program that cannot be started ends here as well.
        if (!objdump.waitForFinished(300000) || objdump.exitCode() != 0) {
            std::fprintf(stderr, "llvm-objdump-14 failed: %s\n", objdump.readAllStandardError().constData());
            return 1;
        }
        const QByteArray out = objdump.readAllStandardOutput();
        peer.push_back(secondsSince(start));
        // Counts one tab per listed name, after the time has been taken, so the counting is not
        // charged to llvm-objdump.
        peerNames = std::size_t(out.count("\t"));
    }
    // 10 * 50 * 24 = 12000. Both sides must reach it exactly, or the program exits with 1 before
    // printing a ratio, so times for unequal work are never compared.
    const std::size_t expected = std::size_t(kBundles) * kBinariesPerBundle * kNamesPerBinary;
    if (ourNames != expected || peerNames != expected) {
        std::fprintf(stderr, "names found: ours %zu, llvm-objdump %zu, expected %zu\n", ourNames, peerNames, expected);
        return 1;
    }
    std::printf("macho_scan: %d binaries of %d library commands, median of %d\n",
        kBundles * kBinariesPerBundle,
        kNamesPerBinary,
        kRounds);
    BenchTiming::printComparison("scan()", median(ours), "llvm-objdump-14", median(peer), "<= 1.0");
    return 0;
}
