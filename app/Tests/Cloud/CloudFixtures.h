#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <QFuture>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include "Cloud/RcloneAuth.h"
#include "Cloud/RemoteFolderBrowserModel.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

// A crumb in a failed check, as label and target. It sits in a header, in the crumb's own
// namespace, as the test framework looks for it there: a test source's own would be in its
// anonymous namespace (and, in a unity batch, the batch's namespace of that source), never found.
inline void PrintTo(const RemoteFolderBrowserModel::Crumb &crumb, std::ostream *os)
{
    *os << '(' << crumb.label.toStdString() << ", " << crumb.target.toStdString() << ')';
}

// A home of its own and a private rclone configuration for one test, with the real rclone
// found where the system keeps it.
class CloudHome
{
public:
    CloudHome();
    ~CloudHome();
    CloudHome(const CloudHome &) = delete;
    CloudHome &operator=(const CloudHome &) = delete;

    QString file(const QString &relative) const;
    QString configPath() const;
    // The lines of a file in the home, empty ones dropped; none when it is missing.
    QStringList lines(const QString &relative) const;
    // A folder inside the home, made on the way.
    QString folder(const QString &relative) const;
    // Runs the real rclone with the test's configuration; its standard output.
    QString rclone(const QStringList &args, int *status = nullptr) const;
    // `rclone lsf` of the location, sorted; the status is expected to be 0.
    QStringList listSorted(const QString &location) const;
    // A program at `path` that runs this shell text (0755).
    static void writeProgram(const QString &path, const QByteArray &body);
    // The bundle's account script, installed where the application runs it.
    static void installHelperScript();
    // A file with this content, its folders made on the way; false when that fails.
    static bool writeFile(const QString &path, const QByteArray &content);

    TempHome home;
    ScopedEnvironment environment;
};

// A test case's name as a test name: letters and digits kept, everything else "_".
template<typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Waits for a future that finishes through the event loop (or a worker), 60 s at most.
template<typename T>
T awaitFuture(QFuture<T> future)
{
    const bool done = QTest::qWaitFor([&future] { return future.isFinished(); }, 60000);
    EXPECT_TRUE(done) << "the operation did not finish within 60 s";
    if constexpr (!std::is_void_v<T>) {
        if (!done || future.resultCount() == 0)
            return T();
        return future.result();
    }
}

// `rclone serve webdav` of a folder on 127.0.0.1, its address read from its log.
class WebDavServer
{
public:
    explicit WebDavServer(const QString &folder);
    ~WebDavServer();
    WebDavServer(const WebDavServer &) = delete;
    WebDavServer &operator=(const WebDavServer &) = delete;

    bool isRunning() const;
    QString url() const;
    // Stops it by its pid (SIGTERM, then SIGKILL).
    void stop();

private:
    QProcess m_process;
    QString m_url;
};

// A sign-in step in test messages: its case number and payloads.
void PrintTo(const RcloneAuth::Step &step, std::ostream *os);

// A real rclone remote "fs" (an alias) whose root is the home's folder "root", and the remote
// metadata store fresh while it lives.
class BrowserHome
{
public:
    BrowserHome();
    ~BrowserHome();
    BrowserHome(const BrowserHome &) = delete;
    BrowserHome &operator=(const BrowserHome &) = delete;

    QString root(const QString &relative = {}) const;
    void makeFolders(const QStringList &relatives) const;
    // The default bucket the metadata store gives `remote`.
    static void setBucket(const QString &remote, const std::optional<QString> &bucket);

    CloudHome home;

private:
    QString m_root;
};

// Every command line of this machine's processes that holds `secret`, sampled until stopped.
class CommandLineSampler
{
public:
    explicit CommandLineSampler(QByteArray secret);
    ~CommandLineSampler();
    CommandLineSampler(const CommandLineSampler &) = delete;
    CommandLineSampler &operator=(const CommandLineSampler &) = delete;

    // Stops sampling; the /proc files that held the secret.
    QStringList stop();
    int rounds() const;

private:
    void sample();

    QByteArray m_secret;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_rounds { 0 };
    QStringList m_seen;
    std::thread m_thread;
};
