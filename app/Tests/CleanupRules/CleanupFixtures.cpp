/*
 * Gives the cleanup tests real folders and scripts on disk, contexts with a fixed clock, and ways
 * to run bash, du or the current test in another process. Most helpers report failure through
 * their return value, so the caller has to check it; rerunAsTestUser records GoogleTest failures
 * itself.
 */
#include "CleanupFixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>

#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace CleanupFixtures
{

const QDateTime kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

bool allocatedFolder(const QString &folder, qint64 bytes, const QString &fileName)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(folder + u'/' + fileName);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Reserves real blocks, because du counts allocated space and a sparse file would measure
    // close to nothing. posix_fallocate rejects a length of 0, so an empty file skips it, and it
    // returns the error number itself.
    const bool allocated = bytes == 0 || ::posix_fallocate(fd, 0, bytes) == 0;
    ::close(fd);
    return allocated;
}

qint64 duBytes(const QString &path)
{
    QProcess du;
    du.start(u"du"_s, { u"-sk"_s, path });
    if (!du.waitForFinished(60000))
        return -1;
    bool ok = false;
    // du prints the size in KiB, a tab and the path, so 2048 before the tab becomes 2097152 bytes.
    // Output without a number gives -1.
    const qint64 kilobytes = QString::fromUtf8(du.readAllStandardOutput()).section(u'\t', 0, 0).toLongLong(&ok);
    return ok ? kilobytes * 1024 : -1;
}

Sourced sourceInBash(const QString &config, const QString &home, const QString &code)
{
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home);
    environment.insert(u"X"_s, u"EXPANDED"_s);
    bash.setProcessEnvironment(environment);
    bash.setProcessChannelMode(QProcess::MergedChannels);
    // The config path travels as $1, so spaces in it need no quoting. The code runs in the same
    // shell and sees what the config defined; exit code 99 marks a failed source.
    bash.start(u"/bin/bash"_s, { u"-c"_s, u"source \"$1\" || exit 99\n"_s + code, u"bash"_s, config });
    if (!bash.waitForFinished(60000))
        return {};
    return { bash.exitCode(), QString::fromUtf8(bash.readAll()) };
}

bool writeScript(const QString &path, const QString &body)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("#!/bin/bash\n" + body.toUtf8() + '\n');
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool writeFrameScript(const QString &home, const QByteArray &frames, const QString &after)
{
    QFile file(home + u"/frames"_s);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(frames);
    file.close();
    // The frames go through a file and cat, so their bytes need no shell quoting. The script finds
    // them only if HOME is this home when it runs.
    return writeScript(home + u"/.velmora/velmora.sh"_s, u"cat \"$HOME/frames\"\n"_s + after);
}

CleanupDiscovery::Context context(const QString &home)
{
    return { home, CleanupDiscovery::effectiveDevCacheTable(home), [] { return kNow; }, {} };
}

CleanupDiscovery::Context contextWithSizes(const QString &home, const QMap<QString, qint64> &sizes)
{
    CleanupDiscovery::Context result = context(home);
    // Captures the map by value, so the function may outlive the argument. A path not in the map
    // counts as 0 bytes.
    result.diskUsage = [sizes](const QString &path) {
        return sizes.value(path, 0);
    };
    return result;
}

QStringList pathsOf(const QList<CleanupSource> &sources)
{
    QStringList paths;
    for (const CleanupSource &source : sources)
        paths << source.path;
    return paths;
}

// The result points into the list, so it is valid only while that list lives unchanged.
const CleanupSource *find(const QList<CleanupSource> &sources, const QString &path)
{
    for (const CleanupSource &source : sources) {
        if (source.path == path)
            return &source;
    }
    return nullptr;
}

void rerunAsTestUser()
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const TestUser::Outcome out = user.runCurrentTest(home);
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.exitCode, 0) << out.output.toStdString();
}

} // namespace CleanupFixtures
