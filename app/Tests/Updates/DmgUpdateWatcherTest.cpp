/*
 * Checks how version strings are ordered and what is decided about each volume that appears. The
 * fixture installs Velmora 1.9 under a temporary HOME; image() builds a signed disk image and
 * attach() mounts it, which is what sets a started watcher going. The outcome comes back through
 * the decided signal, whose first argument is the mount point and whose second is the decision.
 * For an install the test follows the trail further, from the recorded launch to the helper script
 * and its text. Tool paths, bundle path and quit request are process-wide, so TearDown has to put
 * them back for later tests.
 */
#include "Updates/DmgUpdateWatcher.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/Relauncher.h"
#include "Platform/PlatformPaths.h"
#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/FixtureApp.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/UpdateImage.h"
#include "Updates/AutoUpdater.h"

using namespace Qt::StringLiterals;
using Decision = DmgUpdateWatcher::Decision;

namespace
{

// An upper bound only: the waits end as soon as their condition holds, so a passing run doesn't
// take this long.
constexpr int kDmgUpdateWatcherWaitMs = 60000;
// The tools SetUp pins and TearDown releases. Bash is left out because it is pointed at a recorder
// instead.
constexpr Tool kTools[] = { Tool::Codesign, Tool::Spctl, Tool::Hdiutil, Tool::Ditto, Tool::Xattr, Tool::Open };

TEST(DmgVersionOrder, DigitRunsCompareAsNumbers)
{
    // The order is compared for equality, so compareNumeric has to return exactly -1, 0 or 1, not
    // just a value of the right sign.
    struct Case {
        const char *a;
        const char *b;
        int order;
    };
    // As text "1.10" sorts before "1.9", but as numbers 10 beats 9. Leading zeros carry no weight,
    // so "1.02" equals "1.2", and digits after a letter count as a number too, which puts b2
    // before b10. The twenty-digit run is larger than 64 bits can hold, yet the .1 against .0
    // behind it must still decide.
    const Case cases[] = {
        { "1.10", "1.9", 1 },
        { "1.9", "1.10", -1 },
        { "2.0", "2.0", 0 },
        { "2.0.1", "2.0", 1 },
        { "1.02", "1.2", 0 },
        { "10", "9", 1 },
        { "1.0b2", "1.0b10", -1 },
        { "1.0", "1.0a", -1 },
        { "", "1", -1 },
        { "99999999999999999999.1", "99999999999999999999.0", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(DmgUpdateWatcher::compareNumeric(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order);
    }
}

// The running Velmora 1.9 in a HOME's /Applications; signed images mounted through the hdiutil
// stand-in, seen by the real mount watcher and assessed by the real spctl stand-in; the
// helper's start recorded by a bash of the test's own instead of run.
class DmgWatcher : public testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp at once, but googletest still calls TearDown, which therefore has
        // to work on a fixture that was only partly set up.
        if (!UpdateImage::toolsPresent())
            GTEST_SKIP() << "needs mksquashfs, squashfuse, fusermount3 and /dev/fuse";
        m_trusted = UpdateImage::writeTrustedIdentity(m_environment, m_home.path(), u"trusted"_s);
        ASSERT_FALSE(m_trusted.isEmpty());
        // This second identity is written to files only and never handed to the environment, so
        // images signed with it come from a root that is not the trusted one.
        m_other = m_home.file(u"other.pem"_s);
        ASSERT_TRUE(UpdateImage::writeIdentity(m_other, m_home.file(u"other-root.pem"_s), u"Someone Else"_s));
        // The stand-ins stay those of the build's bundle while the running bundle is the test's.
        for (const Tool tool : kTools)
            PlatformTools::setToolPathForTesting(tool, PlatformTools::path(tool));
        m_environment.set("VELMORA_TEST_APPLICATIONS_ROOT", m_home.file(u"Applications"_s));
        FixtureApp::Options running;
        running.name = u"Velmora"_s;
        running.shortVersion = u"1.9"_s;
        const FixtureApp app(m_home.file(u"Applications"_s), running);
        ASSERT_TRUE(app.isValid());
        m_bundle = app.path();
        // Comes after the tools are pinned, since each pin stores the path that was valid under
        // the build's bundle.
        PlatformPaths::setBundlePath(m_bundle);
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"bash"_s),
            "#!/bin/sh\necho \"$1\" >> '" + m_home.file(u"launched"_s).toUtf8() + "'\n"));
        // The file is started as a program, so it needs the execute bit on top of its content.
        QFile::setPermissions(m_home.file(u"bash"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ExeOwner);
        PlatformTools::setToolPathForTesting(Tool::Bash, m_home.file(u"bash"_s));
        // Counts quit requests instead of ending the test process. The lambda holds this fixture,
        // so it must be removed before the fixture is destroyed.
        Relauncher::setQuitRequest([this] { ++m_quits; });
    }

    void TearDown() override
    {
        Relauncher::setQuitRequest({});
        // Unmounts while the hdiutil path is still pinned, and before the members remove the
        // temporary HOME that the images lie in.
        for (const QString &point : m_mounts)
            QProcess::execute(PlatformTools::path(Tool::Hdiutil), { u"detach"_s, point, u"-force"_s });
        PlatformTools::setToolPathForTesting(Tool::Bash, std::nullopt);
        for (const Tool tool : kTools)
            PlatformTools::setToolPathForTesting(tool, std::nullopt);
        PlatformPaths::setBundlePath(QStringLiteral(VELMORA_BUNDLE_DIR));
    }

    // A signed image holding Velmora.app of `version` (raw Info.plist bytes when given).
    QString image(const QString &name, const QString &version, const QString &identity,
        const std::optional<QByteArray> &rawInfo = std::nullopt)
    {
        // Each name gets its own build folder and its own .dmg, so one test can make several
        // images without overwriting an earlier one. A failure is reported with EXPECT because
        // ASSERT cannot be used in a function that returns a value; the path comes back even then.
        FixtureApp::Options options;
        options.name = u"Velmora"_s;
        options.shortVersion = version;
        options.rawInfoPlist = rawInfo;
        const FixtureApp app(m_home.file(u"build/"_s + name), options);
        EXPECT_TRUE(app.isValid());
        const QString path = m_home.file(u"images/"_s + name + u".dmg"_s);
        QDir().mkpath(QFileInfo(path).path());
        QString error;
        EXPECT_TRUE(UpdateImage::make(app.path(), identity, path, &error)) << error.toStdString();
        return path;
    }

    // The mount point of the attached image.
    QString attach(const QString &imagePath)
    {
        QProcess hdiutil;
        hdiutil.start(PlatformTools::path(Tool::Hdiutil), { u"attach"_s, u"-nobrowse"_s, imagePath });
        EXPECT_TRUE(hdiutil.waitForFinished(kDmgUpdateWatcherWaitMs));
        // The output is one line of three fields parted by tabs. Taking everything from field 2 on
        // turns "/dev/loop9<TAB>squashfs<TAB>/run/x" into "/run/x", and trimming drops the line
        // end.
        const QString point = QString::fromUtf8(hdiutil.readAllStandardOutput()).section(u'\t', 2).trimmed();
        EXPECT_FALSE(point.isEmpty()) << hdiutil.readAllStandardError().toStdString();
        // Remembered at once, so that a test failing later still gets its volume detached in
        // TearDown.
        m_mounts << point;
        return point;
    }

    // Declared first and so destroyed last, after the environment whose values point into it.
    TempHome m_home;
    ScopedEnvironment m_environment;
    QString m_trusted;
    QString m_other;
    QString m_bundle;
    QStringList m_mounts;
    int m_quits = 0;
};

TEST_F(DmgWatcher, OnlyANewerCopyOfOurOwnReleaseInstallsFromAMount)
{
    // One mounted volume and the state of the running app. otherRoot picks the untrusted identity,
    // rawInfo replaces the whole property list, and the two flags after it move the updater's
    // bundle path away from the installed copy.
    struct Case {
        const char *name;
        QString version;
        bool otherRoot;
        std::optional<QByteArray> rawInfo;
        bool runFromVolume;
        bool outsideApplications;
        Decision decision;
    };
    // The four rows with an obstacle other than age ask for version 2.0, which is newer than 1.9,
    // so an old version cannot be what stopped them. In the row without a short version the raw
    // list hides the 2.0.
    const Case cases[] = {
        { "newer, our release", u"2.0"_s, false, std::nullopt, false, false, Decision::Installing },
        { "1.10 against 1.9", u"1.10"_s, false, std::nullopt, false, false, Decision::Installing },
        { "the same version", u"1.9"_s, false, std::nullopt, false, false, Decision::NotNewer },
        { "older", u"1.8.9"_s, false, std::nullopt, false, false, Decision::NotNewer },
        { "no short version", u"2.0"_s, false,
            QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
                       "<string>Velmora</string></dict></plist>"),
            false, false, Decision::NoVersion },
        { "signed under another root", u"2.0"_s, true, std::nullopt, false, false, Decision::Rejected },
        { "running from the volume", u"2.0"_s, false, std::nullopt, true, false, Decision::RunningFromVolume },
        { "running outside /Applications", u"2.0"_s, false, std::nullopt, false, true, Decision::NotInApplications },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder appends and the HOME is shared by the whole loop, so a launch left from the
        // row before would be taken for one of this row.
        QFile::remove(m_home.file(u"launched"_s));
        m_quits = 0;
        const QString imagePath
            = image(u"case%1"_s.arg(index++), c.version, c.otherRoot ? m_other : m_trusted, c.rawInfo);
        AutoUpdater updater;
        DmgUpdateWatcher watcher(updater);
        // Started twice on purpose: a second start must not make a volume be reported twice, which
        // the count of one further down would show.
        watcher.start();
        watcher.start();
        QSignalSpy decided(&watcher, &DmgUpdateWatcher::decided);

        const QString point = attach(imagePath);
        ASSERT_FALSE(point.isEmpty());
        // The volume's path is known only after attaching. Nothing between the attach and the wait
        // below runs this thread's event loop, so a mount reported through that loop is handled
        // with the new bundle path.
        if (c.runFromVolume)
            updater.setBundlePath(point + u"/Velmora.app"_s);
        if (c.outsideApplications)
            updater.setBundlePath(m_home.file(u"Desktop/Velmora.app"_s));
        // Volumes of earlier rows stay mounted until TearDown and other programs may mount their
        // own, so only a signal naming this mount point ends the wait.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QList<QVariant> &d : decided) {
                    if (d.at(0).toString() == point)
                        return true;
                }
                return false;
            },
            kDmgUpdateWatcherWaitMs));
        QList<Decision> forVolume;
        for (const QList<QVariant> &d : decided) {
            if (d.at(0).toString() == point)
                forVolume << d.at(1).value<Decision>();
        }
        ASSERT_EQ(forVolume.size(), 1);
        EXPECT_EQ(forVolume.first(), c.decision) << DmgUpdateWatcher::describe(forVolume.first()).toStdString();
        EXPECT_FALSE(watcher.isBusy());
        if (c.decision != Decision::Installing) {
            // Ignored silently: the updater shows nothing and nothing starts.
            EXPECT_EQ(updater.phase(), AutoUpdater::Phase {});
            EXPECT_FALSE(QFileInfo::exists(m_home.file(u"launched"_s)));
            continue;
        }
        // Read without waiting: by the time the decision is seen, the updater's own work must be
        // over.
        EXPECT_EQ(updater.phase().kind, AutoUpdater::Phase::Kind::Done) << updater.phase().message.toStdString();
        // The helper is a separate process, so its record can appear later than the decision.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFileInfo::exists(m_home.file(u"launched"_s)); }, kDmgUpdateWatcherWaitMs));
        // The record holds the path of the script, not its text, so a second read fetches the
        // text. It has to name both the copy on the volume and the installed bundle it replaces.
        const QString script = QString::fromUtf8(FileChecks::contentOf(m_home.file(u"launched"_s))).trimmed();
        const QString text = QString::fromUtf8(FileChecks::contentOf(script));
        EXPECT_TRUE(text.contains(point + u"/Velmora.app"_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(m_bundle)) << text.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_quits == 1; }, kDmgUpdateWatcherWaitMs));
    }
}

// What a signed image cannot hold, on volumes that are plain folders (a writable disk).
TEST_F(DmgWatcher, VanishedVolumesAndUnreadableListsAreIgnored)
{
    const QString plist = u"/Velmora.app/Contents/Info.plist"_s;
    for (const char *volume : { "NotXml", "Unreadable", "NumberVersion" })
        QDir().mkpath(m_home.file(u"Volumes/"_s + QString::fromLatin1(volume) + u"/Velmora.app/Contents"_s));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"Volumes/NotXml"_s + plist), "not a property list {"));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"Volumes/Unreadable"_s + plist),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
        "<string>9.0</string></dict></plist>"));
    // An empty set takes every permission bit away, so opening the file fails for an ordinary
    // user.
    QFile::setPermissions(m_home.file(u"Volumes/Unreadable"_s + plist), {});
    // A number where a string belongs. If 9 were accepted as a version it would pass for newer
    // than 1.9, so the row shows that the type matters too.
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"Volumes/NumberVersion"_s + plist),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
        "<integer>9</integer></dict></plist>"));
    struct Case {
        const char *volume;
        Decision decision;
    };
    // "Gone" is never created and stands for a volume that vanished before it was looked at. Root
    // gets through to version 9.0 in the unreadable list, and then the bundle, which holds nothing
    // but that list, is turned down.
    const Case cases[] = {
        { "Volumes/Gone", Decision::NoApp },
        { "Volumes/NotXml", Decision::NoVersion },
        { "Volumes/NumberVersion", Decision::NoVersion },
        // Root reads what the mode forbids.
        { "Volumes/Unreadable", ::geteuid() == 0 ? Decision::Rejected : Decision::NoVersion },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        AutoUpdater updater;
        DmgUpdateWatcher watcher(updater);
        QSignalSpy decided(&watcher, &DmgUpdateWatcher::decided);
        // Called directly and without start(), because plain folders never show up as mounts.
        watcher.handleMountedVolume(m_home.file(QString::fromLatin1(c.volume)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return decided.size() == 1; }, kDmgUpdateWatcherWaitMs));
        EXPECT_EQ(decided.first().at(1).value<Decision>(), c.decision);
        EXPECT_EQ(updater.phase(), AutoUpdater::Phase {});
        EXPECT_FALSE(QFileInfo::exists(m_home.file(u"launched"_s)));
    }
}

} // namespace
