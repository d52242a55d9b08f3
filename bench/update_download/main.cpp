// Times the updater's background download session against `curl` over one HTTP server on
// 127.0.0.1 that serves a 1 GiB image with byte ranges. Round one downloads the whole image
// (session vs `curl -o`); round two kills each client with SIGKILL once half the image has
// reached its file and times the resume (session resume data vs `curl -C -`), both resuming
// from the same offset. Every client runs as a process of its own (the session through this
// program's --fetch mode), so both sides pay a process start; each result is compared with
// the image byte for byte. Medians of three alternating runs a round. Goal: at most 1.2.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QUrl>

#include "Support/BenchShell.h"
#include "Support/BenchTiming.h"
#include "Support/LocalHttpServer.h"
#include "Support/BenchFiles.h"
#include "Updates/BackgroundDownloadSession.h"

extern char **environ;

namespace
{

constexpr qint64 kImageBytes = qint64(1) << 30;
constexpr int kRounds = 3;

// --fetch mode: one session task to its end. The finished file goes to `dest`; resume data
// is written to `resumeFile` as the session offers it, as the updater keeps it.
class FetchDelegate final : public BackgroundDownloadSession::Delegate
{
public:
    FetchDelegate(QString dest, QString resumeFile)
        : m_dest(std::move(dest))
        , m_resumeFile(std::move(resumeFile))
    {
    }

    void didWriteData(quint64, qint64, qint64, qint64) override
    {
    }
    void didFinishDownloading(quint64, int httpStatus, const QString &location) override
    {
        if (httpStatus < 200 || httpStatus > 299 || location.isEmpty())
            return;
        QFile::remove(m_dest);
        m_ok = QFile::rename(location, m_dest);
    }
    void didComplete(quint64, const std::optional<BackgroundDownloadSession::TaskError> &error) override
    {
        if (error)
            std::fprintf(stderr, "download failed: %s\n", qPrintable(error->description));
        const int code = !error && m_ok ? 0 : 1;
        QMetaObject::invokeMethod(qApp, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
    void didProduceResumeData(quint64, const QByteArray &resumeData) override
    {
        QSaveFile file(m_resumeFile);
        if (file.open(QIODevice::WriteOnly) && file.write(resumeData) == resumeData.size())
            file.commit();
    }

private:
    QString m_dest;
    QString m_resumeFile;
    bool m_ok = false;
};

// bench_update_download --fetch <url> <partial> <dest> <resume file> [--resume]
int fetchMode(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 64;
    FetchDelegate delegate(args[4], args[5]);
    BackgroundDownloadSession session(&delegate);
    std::optional<quint64> task;
    if (args.size() > 6 && args[6] == QStringLiteral("--resume")) {
        QFile resume(args[5]);
        if (!resume.open(QIODevice::ReadOnly))
            return 1;
        task = session.downloadTask(resume.readAll());
    } else {
        task = session.downloadTask(QUrl(args[2]), args[3]);
    }
    if (!task)
        return 1;
    session.resume(*task);
    return app.exec();
}

pid_t spawn(const std::vector<std::string> &argv)
{
    std::vector<char *> raw;
    for (const std::string &arg : argv)
        raw.push_back(const_cast<char *>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) == 0 ? pid : -1;
}

bool exitedCleanly(pid_t pid)
{
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double timed(const std::vector<std::string> &argv)
{
    const auto start = BenchTiming::Clock::now();
    const pid_t pid = spawn(argv);
    if (pid < 0 || !exitedCleanly(pid)) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return BenchTiming::secondsSince(start);
}

qint64 sizeOf(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? qint64(info.st_size) : -1;
}

// Starts `argv`, kills it with SIGKILL once `file` holds half the image, then cuts the file
// back to exactly half, so both clients resume the same number of bytes.
void killAtHalf(const std::vector<std::string> &argv, const std::string &file)
{
    const pid_t pid = spawn(argv);
    if (pid < 0) {
        std::fprintf(stderr, "%s did not start\n", argv[0].c_str());
        std::exit(1);
    }
    while (sizeOf(file) < kImageBytes / 2) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before half the image arrived\n", argv[0].c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (::truncate(file.c_str(), kImageBytes / 2) != 0) {
        std::fprintf(stderr, "could not cut %s back\n", file.c_str());
        std::exit(1);
    }
}

void expectSame(const std::string &file, const std::string &image)
{
    if (std::system(("cmp -s " + BenchShell::quoted(file) + ' ' + BenchShell::quoted(image)).c_str()) != 0) {
        std::fprintf(stderr, "%s differs from the image\n", file.c_str());
        std::exit(1);
    }
    ::unlink(file.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::string(argv[1]) == "--fetch")
        return fetchMode(argc, argv);

    QTemporaryDir dir;
    const auto at = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)).toStdString(); };
    const std::string image = at("Velmora-2.0.0.dmg");
    std::printf("writing a 1 GiB image ...\n");
    if (!dir.isValid() || !BenchFiles::writeIncompressible(image, kImageBytes, 11)) {
        std::fprintf(stderr, "could not write the image\n");
        return 1;
    }
    LocalHttpServer server(LocalHttpServer::Scheme::Http);
    if (!server.isListening()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 1;
    }
    server.setFallback({ .file = QString::fromStdString(image) });
    const std::string url = server.url(QStringLiteral("/Velmora-2.0.0.dmg")).toString().toStdString();
    const std::string self = QFile::decodeName(argv[0]).toStdString();
    const std::string partial = at("ours.dmg.part"), ours = at("ours.dmg"), resume = at("ours.resume");
    const std::string peer = at("curl.dmg");
    const std::vector<std::string> oursFetch { self, "--fetch", url, partial, ours, resume };
    std::vector<std::string> oursResume = oursFetch;
    oursResume.push_back("--resume");
    const std::vector<std::string> curlFetch { "curl", "-sSf", "-o", peer, url };
    const std::vector<std::string> curlResume { "curl", "-sSf", "-C", "-", "-o", peer, url };

    // One untimed run each, so the image is in the page cache for both.
    timed(oursFetch);
    expectSame(ours, image);
    timed(curlFetch);
    expectSame(peer, image);
    std::vector<double> oursWhole, peerWhole, oursResumed, peerResumed;
    for (int round = 0; round < kRounds; ++round) {
        oursWhole.push_back(timed(oursFetch));
        expectSame(ours, image);
        peerWhole.push_back(timed(curlFetch));
        expectSame(peer, image);
    }
    for (int round = 0; round < kRounds; ++round) {
        killAtHalf(oursFetch, partial);
        oursResumed.push_back(timed(oursResume));
        expectSame(ours, image);
        killAtHalf(curlFetch, peer);
        peerResumed.push_back(timed(curlResume));
        expectSame(peer, image);
    }
    std::printf("whole 1 GiB image:\n");
    BenchTiming::printComparison(
        "download session:", BenchTiming::median(oursWhole), "curl -o:", BenchTiming::median(peerWhole), "at most 1.2");
    std::printf("killed at half, resumed (512 MiB):\n");
    BenchTiming::printComparison("session resume:", BenchTiming::median(oursResumed), "curl -C -:",
        BenchTiming::median(peerResumed), "at most 1.2");
    return 0;
}
