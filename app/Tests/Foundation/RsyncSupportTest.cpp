#include "Foundation/RsyncSupport.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "Foundation/ShellQuote.h"
#include "Platform/PlatformPaths.h"
#include "Platform/ProcessEngine.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kRsyncSupportWaitMs = 30000;
const QString kGnu327 = u"rsync  version 3.2.7  protocol version 31\nCopyright (C) 1996-2022 by Andrew Tridgell\n"_s;

// A temporary bundle and candidate folder; the type-level state and the candidate table
// start fresh and come back to the build's after each test.
class RsyncSupportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RsyncSupport::resetForTesting();
        RsyncSupport::setSystemCandidatesForTesting(QStringList {});
        PlatformPaths::setBundlePath(m_home.file(u"Velmora.app"_s));
        ASSERT_TRUE(QDir().mkpath(PlatformPaths::resourcesPath()));
    }

    void TearDown() override
    {
        RsyncSupport::setSystemCandidatesForTesting(std::nullopt);
        RsyncSupport::resetForTesting();
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    // A candidate that records each run in runs.log and prints `versionText`.
    QString candidate(const QString &name, const QString &versionText, unsigned mode = 0755)
    {
        const QString path = m_home.file(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString text = path + u".txt"_s;
        EXPECT_TRUE(TreeFiles::writeFile(text, versionText.toUtf8()));
        const QString script =
            u"#!/bin/sh\necho %1 >> %2\ncat %3\n"_s.arg(shellQuote(name), shellQuote(runLog()), shellQuote(text));
        EXPECT_TRUE(TreeFiles::writeFile(path, script.toUtf8(), mode));
        return path;
    }

    QString bundledCandidate(const QString &versionText, unsigned mode = 0755)
    {
        return candidate(u"Velmora.app/Contents/Resources/bin/rsync"_s, versionText, mode);
    }

    QString runLog() const
    {
        return m_home.file(u"runs.log"_s);
    }

    QStringList runs() const
    {
        QFile file(runLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    TempHome m_home;
};

struct InspectCase {
    const char *name;
    const char *versionText;
    bool accepted;
    const char *versionLine;
    RsyncSupport::Version version;
    bool lacksCrtimes;
    bool lacksAcls = false;
    friend void PrintTo(const InspectCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

const InspectCase kInspectCases[] = {
    { "Gnu327",
        "rsync  version 3.2.7  protocol version 31\nCapabilities: atimes\n",
        true,
        "rsync  version 3.2.7  protocol version 31",
        { 3, 2, 7 },
        false },
    { "NoCrtimesListed",
        "rsync  version 3.2.7  protocol version 31\n    ACLs, xattrs,\n    no crtimes\n",
        true,
        "rsync  version 3.2.7  protocol version 31",
        { 3, 2, 7 },
        true },
    { "NoAclsListed",
        "rsync  version 3.2.7  protocol version 31\n    no ACLs, xattrs,\n    no crtimes\n",
        true,
        "rsync  version 3.2.7  protocol version 31",
        { 3, 2, 7 },
        true,
        true },
    { "OpenrsyncRefusedDespiteVersion3",
        "openrsync: protocol version 29\nrsync version 3.2.7 compatible\n",
        false,
        "",
        {},
        false },
    { "Rsync269Refused", "rsync  version 2.6.9  protocol version 29\n", false, "", {}, false },
    { "NotRsyncAtAll", "frobnicator version 3.1.0\n", false, "", {}, false },
    { "EmptyOutput", "", false, "", {}, false },
    { "FirstLineTrimmedOfBlanksAndTabs",
        "\r\n \t rsync  version 4.0.0  protocol version 32\t \r\nmore\n",
        true,
        "rsync  version 4.0.0  protocol version 32",
        { 4, 0, 0 },
        false },
    { "UnreadableVersionIs300",
        "GNU rsync, version 3.x (built from git)\n",
        true,
        "GNU rsync, version 3.x (built from git)",
        { 3, 0, 0 },
        false },
    { "NoThirdNumber",
        "rsync version 3.4 protocol version 32\n",
        true,
        "rsync version 3.4 protocol version 32",
        { 3, 4, 0 },
        false },
};

class RsyncInspectTest : public RsyncSupportTest, public ::testing::WithParamInterface<InspectCase>
{
};

TEST_P(RsyncInspectTest, ReadsTheVersionText)
{
    const InspectCase &c = GetParam();
    const QString path = candidate(u"rsync"_s, QString::fromUtf8(c.versionText));
    const std::optional<RsyncSupport> record = RsyncSupport::inspect(path);
    ASSERT_EQ(record.has_value(), c.accepted);
    if (!record)
        return;
    EXPECT_EQ(record->path, path);
    EXPECT_EQ(record->versionLine, QString::fromUtf8(c.versionLine));
    EXPECT_EQ(record->version, c.version);
    EXPECT_EQ(record->lacksCrtimes, c.lacksCrtimes);
    EXPECT_EQ(record->lacksAcls, c.lacksAcls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RsyncInspectTest, ::testing::ValuesIn(kInspectCases), [](const ::testing::TestParamInfo<InspectCase> &info) {
        return std::string(info.param.name);
    });

TEST(RsyncParseVersionTest, FirstMatchAndItsGroups)
{
    struct Case {
        const char *line;
        std::optional<RsyncSupport::Version> expected;
    };
    const Case cases[] = {
        { "rsync  version 3.2.7  protocol version 31", RsyncSupport::Version { 3, 2, 7 } },
        { "rsync VERSION\t3.4", RsyncSupport::Version { 3, 4, 0 } },
        { "version 3.1.3 then version 4.0.0", RsyncSupport::Version { 3, 1, 3 } },
        { "version 99999999999.1.0", std::nullopt },
        { "version 3.2.99999999999", RsyncSupport::Version { 3, 2, 0 } },
        { "rsync version three", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RsyncSupport::parseVersion(QString::fromUtf8(c.line)), c.expected);
    }
}

TEST(RsyncArgumentsTest, TimeOptionsFollowTheVersionAndTheBuild)
{
    struct Case {
        RsyncSupport::Version version;
        bool lacksCrtimes;
        QStringList timeOptions;
    };
    const Case cases[] = {
        { { 3, 2, 6 }, false, {} },
        { { 3, 2, 7 }, false, { u"--crtimes"_s, u"--atimes"_s } },
        { { 3, 3, 0 }, false, { u"--crtimes"_s, u"--atimes"_s } },
        { { 4, 0, 0 }, false, { u"--crtimes"_s, u"--atimes"_s } },
        { { 3, 2, 7 }, true, { u"--atimes"_s } },
        { { 3, 2, 6 }, true, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.version.major << '.' << c.version.minor << '.' << c.version.patch
                                        << (c.lacksCrtimes ? " no crtimes" : ""));
        RsyncSupport record { u"/usr/bin/rsync"_s, u"rsync"_s, c.version, c.lacksCrtimes };
        const QStringList expected = QStringList { u"-aHEX"_s, u"-A"_s, u"-v"_s, u"--info=progress2"_s, u"--no-inc-recursive"_s }
            + c.timeOptions
            + QStringList { u"--sparse"_s, u"--update"_s, u"/Users/a/Music/"_s, u"/Volumes/NVMe/Music/"_s };
        EXPECT_EQ(record.arguments(u"/Users/a/Music"_s, u"/Volumes/NVMe/Music"_s, false, true), expected);
    }
}

TEST(RsyncArgumentsTest, ACLsGoAlongUnlessTheBuildCannotKeepThem)
{
    RsyncSupport record { u"/usr/bin/rsync"_s, u"rsync"_s, { 3, 2, 7 }, true };
    EXPECT_EQ(record.arguments(u"/a"_s, u"/b"_s, false, false).mid(0, 3),
        (QStringList { u"-aHEX"_s, u"-A"_s, u"-v"_s }));
    record.lacksAcls = true;
    EXPECT_EQ(record.arguments(u"/a"_s, u"/b"_s, false, false).mid(0, 2), (QStringList { u"-aHEX"_s, u"-v"_s }));
}

TEST(RsyncArgumentsTest, ExactlyOneOfInplaceAndSparse)
{
    const RsyncSupport record { u"/usr/bin/rsync"_s, u"rsync"_s, { 3, 1, 0 }, false };
    EXPECT_EQ(record.arguments(u"/a"_s, u"/b"_s, true, false),
        (QStringList {
            u"-aHEX"_s, u"-A"_s, u"-v"_s, u"--info=progress2"_s, u"--no-inc-recursive"_s, u"--inplace"_s, u"/a/"_s, u"/b/"_s }));
    // The slash is appended even when the path already ends in one.
    EXPECT_EQ(
        record.arguments(u"/a/"_s, u"/b"_s, false, false).mid(5), (QStringList { u"--sparse"_s, u"/a//"_s, u"/b/"_s }));
}

TEST(RsyncArgumentsTest, AFileSourceIsCopiedWithoutSlashes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(TreeFiles::writeFile(dir.path() + u"/note.txt"_s, "n\n"));
    ASSERT_TRUE(TreeFiles::makeLink(dir.path() + u"/note.txt"_s, dir.path() + u"/link"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(dir.path() + u"/folder"_s));
    ASSERT_TRUE(TreeFiles::makeLink(dir.path() + u"/folder"_s, dir.path() + u"/folder-link"_s));
    const RsyncSupport record { u"/usr/bin/rsync"_s, u"rsync"_s, { 3, 1, 0 }, false };
    const struct Case {
        QString source;
        bool slashes;
    } cases[] = { { u"/note.txt"_s, false }, { u"/link"_s, false }, { u"/folder"_s, true }, { u"/folder-link"_s, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QString source = dir.path() + c.source;
        const QStringList expected
            = c.slashes ? QStringList { source + u'/', u"/d/x/"_s } : QStringList { source, u"/d/x"_s };
        EXPECT_EQ(record.arguments(source, u"/d/x"_s, false, false).mid(6), expected);
    }
}

TEST_F(RsyncSupportTest, BundledProgramComesFirstAndLaterCandidatesNeverRun)
{
    const QString bundled = bundledCandidate(kGnu327);
    const QString first = candidate(u"first/rsync"_s, kGnu327);
    const QString second = candidate(u"second/rsync"_s, kGnu327);
    RsyncSupport::setSystemCandidatesForTesting(QStringList { first, second });

    std::optional<RsyncSupport> chosen = RsyncSupport::probe();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, bundled);
    EXPECT_EQ(runs(), QStringList { u"Velmora.app/Contents/Resources/bin/rsync"_s });

    ASSERT_TRUE(QFile::remove(bundled));
    chosen = RsyncSupport::probe();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, first);
    EXPECT_EQ(runs().mid(1), QStringList { u"first/rsync"_s });
}

TEST_F(RsyncSupportTest, NonExecutableAndRefusedCandidatesAreSkipped)
{
    bundledCandidate(kGnu327, 0644);
    const QString openrsync = candidate(u"open/rsync"_s, u"openrsync: protocol version 29\nversion 3.\n"_s);
    const QString missing = m_home.file(u"nowhere/rsync"_s);
    const QString usable = candidate(u"usable/rsync"_s, kGnu327);
    RsyncSupport::setSystemCandidatesForTesting(QStringList { missing, openrsync, usable });

    EXPECT_EQ(RsyncSupport::candidates(), (QStringList { missing, openrsync, usable }));
    const std::optional<RsyncSupport> chosen = RsyncSupport::probe();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->path, usable);
    EXPECT_EQ(runs(), (QStringList { u"open/rsync"_s, u"usable/rsync"_s }));
}

TEST_F(RsyncSupportTest, PrewarmProbesOnceAndFindsNothingWhenNothingFits)
{
    const QString old = candidate(u"old/rsync"_s, u"rsync  version 2.6.9  protocol version 29\n"_s);
    RsyncSupport::setSystemCandidatesForTesting(QStringList { old });

    EXPECT_FALSE(RsyncSupport::hasProbed());
    RsyncSupport::prewarm();
    RsyncSupport::prewarm();
    ASSERT_TRUE(QTest::qWaitFor([] { return RsyncSupport::hasProbed(); }, kRsyncSupportWaitMs));
    EXPECT_FALSE(RsyncSupport::current().has_value());
    // A third call after the result: still no second probe. A refresh queued behind it
    // proves the worker has nothing else pending.
    RsyncSupport::prewarm();
    bool refreshed = false;
    RsyncSupport::refresh([&] { refreshed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, kRsyncSupportWaitMs));
    EXPECT_EQ(runs(), (QStringList { u"old/rsync"_s, u"old/rsync"_s }));
}

TEST_F(RsyncSupportTest, RefreshStoresOnTheMainThreadWithoutMarkingThePrewarm)
{
    const QString usable = candidate(u"usable/rsync"_s, kGnu327);
    RsyncSupport::setSystemCandidatesForTesting(QStringList { usable });

    bool called = false;
    bool onMainThread = false;
    RsyncSupport::refresh([&] {
        called = true;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, kRsyncSupportWaitMs));
    EXPECT_TRUE(onMainThread);
    ASSERT_TRUE(RsyncSupport::current().has_value());
    EXPECT_EQ(RsyncSupport::current()->path, usable);
    EXPECT_FALSE(RsyncSupport::hasProbed());

    // The last store wins: the program is gone and the next refresh stores absent.
    ASSERT_TRUE(QFile::remove(usable));
    called = false;
    RsyncSupport::refresh([&] { called = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return called; }, kRsyncSupportWaitMs));
    EXPECT_FALSE(RsyncSupport::current().has_value());
}

// A candidate that never answers --version keeps only the probe thread busy.
TEST_F(RsyncSupportTest, HangingCandidateBlocksNoCaller)
{
    const QString pidFile = m_home.file(u"hanging.pid"_s);
    const QString hanging = m_home.file(u"hanging/rsync"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(hanging).absolutePath()));
    ASSERT_TRUE(TreeFiles::writeFile(
        hanging, u"#!/bin/sh\necho $$ > %1\nexec sleep 600\n"_s.arg(shellQuote(pidFile)).toUtf8(), 0755));
    const QString usable = candidate(u"usable/rsync"_s, kGnu327);
    RsyncSupport::setSystemCandidatesForTesting(QStringList { hanging, usable });

    RsyncSupport::prewarm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(pidFile).size() > 0; }, kRsyncSupportWaitMs));
    // Returns at once, with nothing stored, while the probe waits on the candidate.
    EXPECT_FALSE(RsyncSupport::current().has_value());
    EXPECT_FALSE(RsyncSupport::hasProbed());
    RsyncSupport::prewarm();
    EXPECT_FALSE(RsyncSupport::hasProbed());

    const pid_t pid = FileChecks::contentOf(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return RsyncSupport::hasProbed(); }, kRsyncSupportWaitMs));
    ASSERT_TRUE(RsyncSupport::current().has_value());
    EXPECT_EQ(RsyncSupport::current()->path, usable);
}

// The platform's own table on this machine: Debian's GNU rsync is found, read and never
// asked for --crtimes, which its build refuses.
TEST(RsyncSystemTest, DebianRsyncIsReadAsItIs)
{
    TempHome home;
    const std::optional<RsyncSupport> record = RsyncSupport::inspect(u"/usr/bin/rsync"_s);
    ASSERT_TRUE(record.has_value()) << "GNU rsync is expected at /usr/bin/rsync";
    QString firstLine;
    ASSERT_TRUE(TreeFiles::run(u"/usr/bin/rsync"_s, { u"--version"_s }, &firstLine));
    firstLine = firstLine.section(u'\n', 0, 0).trimmed();
    EXPECT_EQ(record->versionLine, firstLine);
    EXPECT_GE(record->version, (RsyncSupport::Version { 3, 0, 0 }));
    EXPECT_TRUE(record->lacksCrtimes);
    EXPECT_FALSE(record->arguments(u"/a"_s, u"/b"_s, false, false).contains(u"--crtimes"_s));
    EXPECT_TRUE(RsyncSupport::candidates().contains(u"/usr/bin/rsync"_s));

    const std::optional<RsyncSupport> probed = RsyncSupport::probe();
    ASSERT_TRUE(probed.has_value());
    EXPECT_TRUE(probed->path == u"/usr/local/bin/rsync"_s || probed->path == u"/usr/bin/rsync"_s);
}

struct stat statOf(const QString &path)
{
    struct stat st {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

QByteArray userAttribute(const QString &path, const char *name)
{
    char value[256] = {};
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, size);
}

// The list copies for real, with Debian's rsync, from one drive mount to another, and the
// copy keeps what its options promise: hard links, extended attributes, modes, times, links
// and holes.
TEST(RsyncCopyTest, ArgumentListCopiesBetweenTwoDrives)
{
    TempHome home;
    DriveFixture source;
    VELMORA_REQUIRE_DRIVE(source);
    DriveFixture target;
    VELMORA_REQUIRE_DRIVE(target);
    const std::optional<RsyncSupport> rsync = RsyncSupport::inspect(u"/usr/bin/rsync"_s);
    ASSERT_TRUE(rsync.has_value());

    const QString from = source.path() + u"/Music"_s;
    const QString to = target.path() + u"/Music"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(from + u"/Album"_s));
    ASSERT_TRUE(TreeFiles::writeFile(from + u"/Album/song.txt"_s, "la la la\n", 0640));
    ASSERT_EQ(::link(QFile::encodeName(from + u"/Album/song.txt"_s).constData(),
                  QFile::encodeName(from + u"/again.txt"_s).constData()),
        0);
    ASSERT_EQ(::lsetxattr(QFile::encodeName(from + u"/Album/song.txt"_s).constData(), "user.velmora", "kept", 4, 0), 0);
    ASSERT_TRUE(TreeFiles::writeFile(from + u"/tool.sh"_s, "#!/bin/sh\n", 0755));
    ASSERT_TRUE(TreeFiles::makeLink(u"Album/song.txt"_s, from + u"/song-link"_s));
    {
        QFile sparse(from + u"/sparse.img"_s);
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        ASSERT_TRUE(sparse.seek(32 * 1024 * 1024));
        ASSERT_EQ(sparse.write("end"), 3);
    }
    const timespec times[2] = { { 1700000000, 123456789 }, { 1600000000, 987654321 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(from + u"/Album/song.txt"_s).constData(), times, 0), 0);

    ProcessEngine::Request request;
    request.launchPath = rsync->path;
    request.args = rsync->arguments(from, to, false, false);
    request.timeoutSeconds = 120;
    const ProcessEngine::Finished copy = ProcessEngine::shared().runToEnd(std::move(request));
    ASSERT_TRUE(copy.launched);
    ASSERT_EQ(copy.status, 0) << copy.output.toStdString();

    // Before anything reads the copy, which would move its access time.
    const struct stat song = statOf(to + u"/Album/song.txt"_s);
    EXPECT_EQ(FileChecks::contentOf(to + u"/Album/song.txt"_s), "la la la\n");
    EXPECT_EQ(FileChecks::modeOf(to + u"/Album/song.txt"_s), 0640);
    EXPECT_EQ(FileChecks::modeOf(to + u"/tool.sh"_s), 0755);
    EXPECT_EQ(song.st_ino, statOf(to + u"/again.txt"_s).st_ino) << "hard link split";
    EXPECT_EQ(song.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(song.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(song.st_atim.tv_sec, 1700000000) << "access time not kept";
    EXPECT_EQ(userAttribute(to + u"/Album/song.txt"_s, "user.velmora"), "kept");
    EXPECT_EQ(QFile::symLinkTarget(to + u"/song-link"_s), to + u"/Album/song.txt"_s);
    EXPECT_TRUE(S_ISLNK(statOf(to + u"/song-link"_s).st_mode));
    const struct stat sparse = statOf(to + u"/sparse.img"_s);
    EXPECT_EQ(sparse.st_size, 32 * 1024 * 1024 + 3);
    EXPECT_LT(sparse.st_blocks * 512, 1024 * 1024) << "the hole was filled";
}

} // namespace
