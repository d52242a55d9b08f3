// Times the two-pane window's listings against their peers in one run and prints both ratios
// of the medians: listLocalFolder() of a 50,000-entry folder against
// `find <dir> -mindepth 1 -maxdepth 1 -printf '%y %s %f\n' | sort -f` (goal: at most 2), and
// the cloud listing's lsjson run and reading of a 10,000-entry WebDAV folder, served by
// `rclone serve webdav` on 127.0.0.1, against bare `rclone lsjson` (goal: at most 1.2).
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Support/BenchTiming.h"
#include "TwoPane/TwoPaneWindowModel.h"

#include <netinet/in.h>

using namespace Qt::StringLiterals;

namespace
{

using BenchTiming::Clock;
using BenchTiming::median;
using BenchTiming::secondsSince;

// The product in plantFiles() stays within an int at this size: 49,999 * 7919 is about 396
// million. A count above some 271,000 would overflow it.
constexpr int kLocalEntries = 50000;
constexpr int kCloudEntries = 10000;
constexpr int kRounds = 7;

// Plants `count` entries directly in `root`, every tenth a folder and the rest empty files.
// Returns false at the first failure.
bool plantFiles(const QString &root, int count)
{
    for (int i = 0; i < count; ++i) {
        // Mixed case and some folders, so the sort does real work.
        const QByteArray name =
            QFile::encodeName(root) + (i % 3 ? "/File-" : "/entry-") + QByteArray::number(i * 7919 % count);
        if (i % 10 == 0) {
            if (::mkdir(name.constData(), 0755) != 0)
                return false;
            continue;
        }
        // With O_EXCL a repeated name would fail here rather than leave fewer entries than the
        // listings are checked for.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

// Returns the port in host byte order, or -1 when the socket cannot be made, bound or read back.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind() lets the kernel choose a free one; getsockname() then
    // tells which.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    const int port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir work(QDir::tempPath() + u"/velmora-bench-tier-XXXXXX"_s);
    const QString local = work.filePath(u"local"_s);
    const QString served = work.filePath(u"served"_s);
    if (!QDir().mkpath(local) || !QDir().mkpath(served) || !plantFiles(local, kLocalEntries)
        || !plantFiles(served, kCloudEntries)) {
        std::fprintf(stderr, "could not plant the folders under %s\n", qPrintable(work.path()));
        return 1;
    }

    std::vector<double> ours;
    std::vector<double> peer;
    qsizetype listed = 0;
    // Prints type, size and name for each entry, much as a listing needs them, without entering
    // the folders. LC_ALL=C keeps the sort to plain bytes with case folded, whatever the user's
    // locale.
    const std::string find = "find '" + QFile::encodeName(local).toStdString()
        + "' -mindepth 1 -maxdepth 1 -printf '%y %s %f\\n' | LC_ALL=C sort -f > /dev/null";
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        // Only the call and the size of its result are timed; the list itself is dropped.
        listed = TwoPaneWindowModel::listLocalFolder(local, false).size();
        ours.push_back(secondsSince(start));
        peer.push_back(BenchTiming::timeShell(find, "find | sort -f"));
    }
    // Folders count as entries too, so nothing planted may be missing from the list.
    if (listed != kLocalEntries) {
        std::fprintf(stderr, "listed %lld of %d entries\n", static_cast<long long>(listed), kLocalEntries);
        return 1;
    }
    const double localRatio = median(ours) / median(peer);
    std::printf("listLocalFolder %d entries: ours %.4f s, find|sort -f %.4f s, ratio %.2f (goal <= 2)\n",
        kLocalEntries,
        median(ours),
        median(peer),
        localRatio);

    // The account, configured through rclone's environment so no file is written.
    const int port = freeLoopbackPort();
    const QString address = u"127.0.0.1:%1"_s.arg(port);
    // Set before any rclone starts, because child processes inherit the environment as it is then.
    // The three RCLONE_CONFIG_DAV_ variables define the remote that the commands below call
    // `dav:`.
    qputenv("RCLONE_CONFIG", QFile::encodeName(work.filePath(u"rclone.conf"_s)));
    qputenv("RCLONE_CONFIG_DAV_TYPE", "webdav");
    qputenv("RCLONE_CONFIG_DAV_URL", (u"http://"_s + address).toUtf8());
    qputenv("RCLONE_CONFIG_DAV_VENDOR", "other");
    // Declared after `work`, so on an early return it is destroyed first, which kills the server
    // before the folder it serves is removed.
    QProcess server;
    server.start(u"/usr/bin/rclone"_s, { u"serve"_s, u"webdav"_s, served, u"--addr"_s, address });
    if (port < 0 || !server.waitForStarted()) {
        std::fprintf(stderr, "rclone serve webdav did not start\n");
        return 1;
    }
    // Ready once a listing answers.
    bool ready = false;
    // A started process need not be listening yet. Up to 100 tries with 100 ms between them allow
    // about 10 s; execute() returns a nonzero value both for a failed listing and for an rclone
    // that could not run.
    for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
        ready = QProcess::execute(u"/usr/bin/rclone"_s, { u"lsd"_s, u"dav:"_s, u"--max-depth"_s, u"1"_s }) == 0;
        if (!ready)
            ::usleep(100 * 1000);
    }
    if (!ready) {
        std::fprintf(stderr, "the WebDAV server did not answer\n");
        return 1;
    }
    // The local ratio is already printed, so the same two lists are used again. Left uncleared,
    // they would mix local times into the cloud medians.
    ours.clear();
    peer.clear();
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        // Covers the rclone process and the reading of its output into entries, where the peer
        // only throws the output away. The ratio therefore shows what the reading adds.
        const TwoPaneWindowModel::RcloneListResult result =
            TwoPaneWindowModel::runLsjson(u"/usr/bin/rclone"_s, u"dav:"_s, false, u"webdav"_s);
        ours.push_back(secondsSince(start));
        // The result holds either the entries or a QString with the error. The clock has already
        // stopped, so this check costs ours nothing.
        const auto *entries = std::get_if<QList<FolderEntry>>(&result);
        // Checked in every round, so a short or failed listing cannot pass as a fast one.
        if (!entries || entries->size() != kCloudEntries) {
            std::fprintf(stderr,
                "the cloud listing failed: %s\n",
                entries ? "wrong count" : qPrintable(std::get<QString>(result)));
            return 1;
        }
        peer.push_back(BenchTiming::timeShell("/usr/bin/rclone lsjson dav: > /dev/null", "rclone lsjson"));
    }
    // Asks the server to end and waits for it, so it no longer uses the served folder when `work`
    // removes it.
    server.terminate();
    server.waitForFinished();
    const double cloudRatio = median(ours) / median(peer);
    std::printf("listRcloneEntries %d entries: ours %.4f s, rclone lsjson %.4f s, ratio %.2f (goal <= 1.2)\n",
        kCloudEntries,
        median(ours),
        median(peer),
        cloudRatio);
    return 0;
}
