/*
 * Checks adding and removing file-provider domains from the outside: by the error and thread of
 * the completion, the mount table, the recorded pid and the process itself. The tests go through a
 * full life with the real extension, additions that cannot mount, and a removal that has nothing
 * but a record file to go by. Each sets up a home, then a bundle, then the clean-up, and that
 * order matters because destruction runs backwards: the clean-up still needs the other two.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "CloudFixtures.h"
#include "CloudMountFixtures.h"
#include "FileProviderDomainFixtures.h"
#include "Platform/FileProviderDomain.h"
#include "Platform/PlatformPaths.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

DomainOutcome addDomain(const QString &identifier, const QString &displayName)
{
    // Capturing by reference is fine here, because awaitDomain calls the operation before it
    // returns.
    return awaitDomain([&](FileProviderDomain::Completion done) {
        FileProviderDomain::add(identifier, displayName, std::move(done));
    });
}

DomainOutcome removeDomain(const QString &identifier)
{
    return awaitDomain([&](FileProviderDomain::Completion done) { FileProviderDomain::remove(identifier, std::move(done)); });
}

// Gives 0 when there is no record, and also when the record holds no usable pid, so 0 stands for
// "nothing recorded" in the tests.
qint64 recordedPid(const QString &identifier)
{
    QFile record(FileProviderDomain::recordsFolder() + u'/' + identifier + u".json"_s);
    if (!record.open(QIODevice::ReadOnly))
        return 0;
    return QJsonDocument::fromJson(record.readAll()).object().value(u"pid"_s).toInteger();
}

TEST(FileProviderDomainTest, TheRealExtensionMountsAndOnlyItsOwnIdentifierRemovesIt)
{
    VELMORA_REQUIRE_FUSE();
    CloudHome home;
    ExtensionBundle bundle(ExtensionBundle::Extension::Real);
    DomainCleanup cleanup;
    const QString point = home.file(u"Library/CloudStorage/Velmora"_s);
    // The mount folder is named after the display name, the record after the identifier. That is
    // why "Velmora" and "VelmoraDrive" are kept apart throughout this test.
    EXPECT_EQ(FileProviderDomain::mountPoint(u"Velmora"_s), point);
    EXPECT_EQ(FileProviderDomain::recordsFolder(), qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/velmora/file-provider"_s);

    const DomainOutcome added = addDomain(u"VelmoraDrive"_s, u"Velmora"_s);
    // Checked before the error: after a time-out the outcome is empty and would otherwise look
    // like a success.
    ASSERT_TRUE(added.completed);
    ASSERT_FALSE(added.error) << added.error->description.toStdString();
    EXPECT_FALSE(added.onMainThread);
    EXPECT_EQ(mountTypeAt(point), u"fuse.velmora"_s);
    const qint64 pid = recordedPid(u"VelmoraDrive"_s);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processRuns(pid));
    // In a session of its own: a signal to ours never reaches it.
    EXPECT_EQ(::getsid(pid_t(pid)), pid_t(pid));

    // Adding it again keeps the one mount and program.
    ASSERT_FALSE(addDomain(u"VelmoraDrive"_s, u"Velmora"_s).error);
    // An equal pid shows that no second program took the place of the first.
    EXPECT_EQ(recordedPid(u"VelmoraDrive"_s), pid);

    // Same display name, never added: refused, and the mount stays.
    const DomainOutcome other = removeDomain(u"Velmora"_s);
    ASSERT_TRUE(other.completed);
    ASSERT_TRUE(other.error);
    EXPECT_EQ(other.error->domain, u"FileProviderDomain"_s);
    EXPECT_EQ(other.error->code, FileProviderDomain::kNotRegistered);
    EXPECT_EQ(other.error->description, u"The domain “Velmora” is not registered."_s);
    EXPECT_FALSE(other.onMainThread);
    EXPECT_EQ(mountTypeAt(point), u"fuse.velmora"_s);
    EXPECT_TRUE(processRuns(pid));

    const DomainOutcome removed = removeDomain(u"VelmoraDrive"_s);
    ASSERT_TRUE(removed.completed);
    EXPECT_FALSE(removed.error);
    // Nothing is polled from here on: when the completion runs, the mount, the process, the folder
    // and the record must already be gone.
    EXPECT_EQ(mountTypeAt(point), std::nullopt);
    EXPECT_FALSE(processRuns(pid));
    EXPECT_FALSE(QFileInfo::exists(point));
    EXPECT_EQ(recordedPid(u"VelmoraDrive"_s), 0);
    EXPECT_EQ(removeDomain(u"VelmoraDrive"_s).error->code, FileProviderDomain::kNotRegistered);
}

// Needs no FUSE, since none of the three cases gets as far as a mount.
TEST(FileProviderDomainTest, AnAdditionThatCannotMountFailsAndLeavesNothing)
{
    // The expected code is the extension's own exit status when it ended early, 1 in the first
    // case, and otherwise one of the FileProviderDomain constants. %1 in a description stands for
    // the mount point, known only once the case has its home.
    struct Case {
        const char *name;
        ExtensionBundle::Extension extension;
        int code;
        QString description;
    } cases[] = {
        { "ExitsOne", ExtensionBundle::Extension::ExitsOne, 1,
            u"The file-provider extension ended with status 1 before its mount showed: cannot mount %1: refused by the test"_s },
        { "NeverMounts", ExtensionBundle::Extension::NeverMounts, FileProviderDomain::kTimedOut,
            u"The file-provider extension did not mount %1 within 30 seconds."_s },
        { "NotBundled", ExtensionBundle::Extension::None, FileProviderDomain::kCannotStart,
            u"The file-provider extension is not in the application bundle."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Home, bundle and clean-up are made anew in each round, so no record or mount of one case
        // can reach the next.
        CloudHome home;
        // The 30-s limit shortened to 1.5 s.
        home.environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
        ExtensionBundle bundle(c.extension);
        DomainCleanup cleanup;
        // Has to exist before the addition, whose log line is checked below.
        SystemLog::Capture log;
        const QString point = home.file(u"Library/CloudStorage/Velmora"_s);
        const DomainOutcome added = addDomain(u"VelmoraDrive"_s, u"Velmora"_s);
        ASSERT_TRUE(added.completed);
        ASSERT_TRUE(added.error);
        EXPECT_EQ(added.error->domain, u"FileProviderDomain"_s);
        EXPECT_EQ(added.error->code, c.code);
        // The third text has no %1, and arg() on a string without a place marker prints a warning,
        // hence the test. The time-out text still says 30 seconds although the scaled wait is
        // shorter.
        EXPECT_EQ(added.error->description, c.description.contains(u"%1"_s) ? c.description.arg(point) : c.description);
        EXPECT_FALSE(added.onMainThread);
        EXPECT_TRUE(log.contains(u"Velmora: FileProviderDomain add VelmoraDrive at %1: FAILED (%2) "_s.arg(point).arg(c.code)))
            << log.lines().join(u'\n').toStdString();
        EXPECT_EQ(mountTypeAt(point), std::nullopt);
        EXPECT_EQ(recordedPid(u"VelmoraDrive"_s), 0);
        // A failed addition must not leave the domain registered, so removing it is refused as for
        // one never added.
        EXPECT_EQ(removeDomain(u"VelmoraDrive"_s).error->code, FileProviderDomain::kNotRegistered);
    }
}

TEST(FileProviderDomainTest, ADomainAnEarlierProcessAddedIsRemovedByItsRecord)
{
    VELMORA_REQUIRE_FUSE();
    CloudHome home;
    ExtensionBundle bundle(ExtensionBundle::Extension::Real);
    DomainCleanup cleanup;
    const QString point = home.file(u"Library/CloudStorage/Velmora"_s);
    // The extension as an earlier run left it: mounted, recorded, not our child.
    ASSERT_TRUE(QDir().mkpath(point));
    const QString program = FileProviderDomain::programPath();
    qint64 pid = 0;
    // Started detached, so it is no child of this process, and the removal cannot rely on holding
    // a process object for it.
    ASSERT_TRUE(QProcess::startDetached(program, { point }, {}, &pid));
    // The mount has to be up before the record is written and the removal begins; otherwise there
    // might be nothing to unmount yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mountTypeAt(point) == u"fuse.velmora"_s; }, 30000));
    ASSERT_TRUE(QDir().mkpath(FileProviderDomain::recordsFolder()));
    // Written by hand in the place of the earlier process: file name from the identifier, content
    // with pid, mount point and program. If the record format changes, this has to follow.
    ASSERT_TRUE(CloudHome::writeFile(FileProviderDomain::recordsFolder() + u"/VelmoraDrive.json"_s,
        QJsonDocument(QJsonObject { { u"pid"_s, pid }, { u"mountPoint"_s, point }, { u"program"_s, program } }).toJson()));

    EXPECT_FALSE(removeDomain(u"VelmoraDrive"_s).error);
    EXPECT_EQ(mountTypeAt(point), std::nullopt);
    // Polled, unlike in the first test: the program is not our child, so its end may show a little
    // after the completion.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, 30000));
}

} // namespace
