/*
 * Runs the generated updater scripts under bash with working command-line tools, against signed
 * bundles and a built image in a temporary home. The fixture installs one signed bundle and keeps
 * a digest of it; a test then makes an offer, turns it into script text and runs that while a
 * short-lived process plays the parent. The exit status, the log, the tree at the destination and
 * the mount table tell the outcome. The signing identity has to exist before a bundle is made, and
 * the digest is taken after signing, so that later comparisons see the finished bundle.
 */
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/FixtureApp.h"
#include "Support/HomeProcesses.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/UpdateImage.h"
#include "Updates/UpdaterScripts.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

// Every character a path may hold that a shell could act on.
const QString kOddName = u"a 'q' \"d\" $HOME `id`"_s;

// Every file below `root` with its bytes, by path; the CMS signatures left out, since an image
// is made from a fresh signature of the same seal.
QString treeText(const QString &root)
{
    // The paths come out relative to the working directory, so two equal trees at different places
    // give the same text. find promises no order, hence the sort; the NUL-separated forms keep
    // names with spaces or quotes whole.
    QProcess digest;
    digest.setWorkingDirectory(root);
    digest.start(u"/bin/bash"_s,
        { u"-c"_s, u"find . -type f ! -name CodeSignature -print0 | sort -z | xargs -0 -n 64 sha256sum 2>&1"_s });
    digest.waitForFinished(60000);
    // A missing folder gets its own word, so it can't compare equal to a bundle that is there or
    // to an empty folder.
    return QFileInfo(root).isDir() ? QString::fromUtf8(digest.readAllStandardOutput()) : u"<missing>"_s;
}

// The helper scripts with the real stand-ins (hdiutil over squashfuse, ditto, spctl anchored at
// a test root, xattr, open) and a sleeping child as the parent the script waits for. Public,
// so the cases' arrange steps can reach the layout.
class UpdaterScriptStandIns : public testing::Test
{
public:
    // A skip or a failed assertion here keeps the test body from running, but TearDown still runs,
    // and then with no bundles made.
    void SetUp() override
    {
        if (!UpdateImage::toolsPresent())
            GTEST_SKIP() << "needs mksquashfs, squashfuse, fusermount3 and /dev/fuse";
        // app() signs with this identity, so it comes before the first bundle; an empty result
        // counts as a failure.
        m_trusted = UpdateImage::writeTrustedIdentity(m_environment, m_home.path(), u"trusted"_s);
        ASSERT_FALSE(m_trusted.isEmpty());
        m_folder = m_home.file(kOddName);
        m_installed = app(u"installed"_s, u"1.0"_s, m_trusted);
        // Taken once, right after signing: the state each refusal is measured against.
        m_before = treeText(m_installed->path());
        m_dest = m_installed->path();
    }

    void TearDown() override
    {
        // Either bundle may have been relaunched by a script, so both are asked. The pointers are
        // null when SetUp skipped or when a case made no offer.
        for (const FixtureApp *started : { m_installed.get(), m_offered.get() }) {
            if (started) {
                if (const std::optional<qint32> pid = started->waitUntilStarted(0))
                    HomeProcesses::signal(*pid, SIGKILL, m_home.path());
            }
        }
    }

    // The bundle lies below the folder with the odd name, so the script has to quote its source
    // and destination paths correctly. The version is what sets the offered tree apart from the
    // installed one. The checks are EXPECT and not ASSERT because a fatal assertion can't be used
    // in a function that returns a value.
    std::unique_ptr<FixtureApp> app(const QString &where, const QString &version, const QString &identity)
    {
        FixtureApp::Options options;
        options.name = u"Velmora"_s;
        options.shortVersion = version;
        options.withFramework = true;
        auto made = std::make_unique<FixtureApp>(m_folder + u'/' + where, options);
        EXPECT_TRUE(made->isValid());
        QString error;
        EXPECT_TRUE(made->sign(identity, {}, &error)) << error.toStdString();
        return made;
    }

    QString image(const FixtureApp &offered, const QString &identity)
    {
        // The odd name stands in the path twice, once as the folder and once within the file name.
        const QString path = m_folder + u"/Velmora "_s + kOddName + u".dmg"_s;
        QString error;
        EXPECT_TRUE(UpdateImage::make(offered.path(), identity, path, &error)) << error.toStdString();
        return path;
    }

    // Runs the script while a child of this test sleeps as its parent; the exit status.
    int run(const QString &text)
    {
        // The same file is written anew for each run, so the runs of one test must follow each
        // other.
        const QString script = m_home.file(u"helper.sh"_s);
        EXPECT_TRUE(TreeFiles::writeFile(script, text.toUtf8(), 0700));
        QProcess bash;
        bash.start(u"/bin/bash"_s, { script });
        EXPECT_TRUE(bash.waitForFinished(120000));
        // A script ended by a signal gives -1, which matches neither the 0 of a success nor the 1
        // of a refusal.
        return bash.exitStatus() == QProcess::NormalExit ? bash.exitCode() : -1;
    }

    // Detached, so it is reaped as soon as it ends, as a quitting application is.
    qint64 sleepingParent()
    {
        // The pid stays in m_parent, so a test can ask later with signal 0, which sends nothing,
        // whether the process is gone.
        EXPECT_TRUE(QProcess::startDetached(u"/bin/sleep"_s, { u"1"_s }, {}, &m_parent));
        return m_parent;
    }

    QString log() const
    {
        return QString::fromUtf8(contentOf(m_log));
    }

    // Declared first because the initializer of m_log uses it, and members are set up in this
    // order. They are destroyed in reverse, so the bundles go before the home they lie in.
    TempHome m_home;
    ScopedEnvironment m_environment;
    qint64 m_parent = 0;
    QString m_trusted;
    QString m_folder;
    QString m_dest;
    QString m_before;
    QString m_log = m_home.file(u"updater "_s + kOddName + u".log"_s);
    std::unique_ptr<FixtureApp> m_installed;
    std::unique_ptr<FixtureApp> m_offered;
};

TEST_F(UpdaterScriptStandIns, ImageInstallReplacesTheBundleAfterTheParentQuits)
{
    m_offered = app(u"offered"_s, u"2.0"_s, m_trusted);
    const QString dmg = image(*m_offered, m_trusted);
    // The two closing values switch on the deletion of the image and the check of the copy.
    UpdaterScripts::ImageInstall values { m_log, sleepingParent(), dmg, m_dest, true, true };

    ASSERT_EQ(run(UpdaterScripts::imageInstallText(values, UpdaterScripts::Tools::platform())), 0) << log().toStdString();

    // The parent had ended before anything was touched.
    EXPECT_NE(::kill(static_cast<pid_t>(m_parent), 0), 0);
    EXPECT_TRUE(log().contains(u"Updater started, parent PID "_s + QString::number(m_parent))) << log().toStdString();
    // Equal digests mean that version 2.0 now stands whole at the installed path, with no file of
    // 1.0 left among it.
    EXPECT_EQ(treeText(m_dest), treeText(m_offered->path()));
    EXPECT_FALSE(QFileInfo::exists(m_dest + u".new"_s));
    EXPECT_FALSE(QFileInfo::exists(m_dest + u".old"_s));
    EXPECT_FALSE(QFileInfo::exists(dmg));
    // A mount still held below the test's home would show that path here.
    EXPECT_FALSE(contentOf(u"/proc/self/mountinfo"_s).contains(m_home.path().toUtf8()));
    // B's program runs from the installed path.
    const std::optional<qint32> pid = m_offered->waitUntilStarted();
    // Fatal, since the next check reads the pid.
    ASSERT_TRUE(pid.has_value());
    // The exe link names the file the process was started from. The same program started from the
    // offered folder or from the mount would have another target.
    EXPECT_EQ(QFileInfo(u"/proc/"_s + QString::number(*pid) + u"/exe"_s).symLinkTarget(),
        m_dest + u"/Contents/MacOS/Velmora"_s);
    // The newline in the expected text shows that the path ends the line, with its quotes and
    // dollar signs unexpanded.
    EXPECT_TRUE(log().contains(u"Replaced "_s + m_dest + u'\n')) << log().toStdString();
}

TEST_F(UpdaterScriptStandIns, EveryRefusalKeepsTheInstalledBundle)
{
    struct Case {
        const char *name;
        // Makes the offer and gives the script text.
        std::function<QString(UpdaterScriptStandIns &)> arrange;
        // Text the log has to hold after the run; it tells at which step the script stopped.
        QString line;
    };
    // Starts a new sleeping parent for each script, as the one of the case before has ended.
    const auto imageScript = [](UpdaterScriptStandIns &t, const QString &dmg) {
        UpdaterScripts::ImageInstall values { t.m_log, t.sleepingParent(), dmg, t.m_dest, true, true };
        return UpdaterScripts::imageInstallText(values, UpdaterScripts::Tools::platform());
    };
    const Case cases[] = {
        { "an image of another root's app",
            [&](UpdaterScriptStandIns &t) {
                // App and image are both signed by this one identity, so the offer agrees with
                // itself and the attach goes through. The refusal comes at the copy, because the
                // identity is not the trusted one.
                const QString other = t.m_home.file(u"other.pem"_s);
                EXPECT_TRUE(UpdateImage::writeIdentity(other, {}, u"Someone Else"_s));
                t.m_offered = t.app(u"offered"_s, u"2.0"_s, other);
                return imageScript(t, t.image(*t.m_offered, other));
            },
            u"Refused the copy at "_s },
        { "a truncated image",
            [&](UpdaterScriptStandIns &t) {
                t.m_offered = t.app(u"offered"_s, u"2.0"_s, t.m_trusted);
                const QString dmg = t.image(*t.m_offered, t.m_trusted);
                // Keeps the first half, 500 bytes of 1000 for example, so the attach itself fails
                // and no copy is tried.
                const QByteArray bytes = contentOf(dmg);
                EXPECT_TRUE(TreeFiles::writeFile(dmg, bytes.left(bytes.size() / 2)));
                return imageScript(t, dmg);
            },
            u"hdiutil attach failed:\nhdiutil: "_s },
        { "an image with no app",
            [&](UpdaterScriptStandIns &t) {
                // An empty folder makes an image that can be attached but holds no bundle.
                // m_offered stays null in this case.
                const QString dmg = t.m_home.file(u"empty.dmg"_s);
                QDir().mkpath(t.m_home.file(u"empty"_s));
                QProcess::execute(u"mksquashfs"_s,
                    { t.m_home.file(u"empty"_s), dmg, u"-quiet"_s, u"-noappend"_s, u"-no-progress"_s });
                return imageScript(t, dmg);
            },
            u"No .app found inside DMG."_s },
        { "a mounted app changed after its check",
            [&](UpdaterScriptStandIns &t) {
                t.m_offered = t.app(u"offered"_s, u"2.0"_s, t.m_trusted);
                // Added after app() has signed the bundle, so the file is not covered by the seal.
                EXPECT_TRUE(TreeFiles::writeFile(t.m_offered->path() + u"/Contents/Resources/late.txt"_s, "planted"));
                UpdaterScripts::MountedInstall values { t.m_log, t.sleepingParent(), t.m_offered->path(), t.m_dest };
                return UpdaterScripts::mountedInstallText(values, UpdaterScripts::Tools::platform());
            },
            u"Refused the copy at "_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first and the last case expect the same line, so a log left from the first would
        // satisfy the last.
        QFile::remove(m_log);
        EXPECT_EQ(run(c.arrange(*this)), 1) << log().toStdString();
        EXPECT_TRUE(log().contains(c.line)) << log().toStdString();
        // All cases share the one installed bundle; a case that changed it would make the later
        // ones fail here as well.
        EXPECT_EQ(treeText(m_dest), m_before);
        EXPECT_FALSE(QFileInfo::exists(m_dest + u".new"_s));
        EXPECT_FALSE(QFileInfo::exists(m_dest + u".old"_s));
        EXPECT_FALSE(contentOf(u"/proc/self/mountinfo"_s).contains(m_home.path().toUtf8())) << c.name;
        // A failed script relaunches nothing.
        EXPECT_FALSE(m_installed->waitUntilStarted(0).has_value());
        if (m_offered) {
            EXPECT_FALSE(m_offered->waitUntilStarted(0).has_value());
        }
        // The next case makes its bundle at the same path and must start from an empty folder.
        m_offered.reset();
        QDir(m_folder + u"/offered"_s).removeRecursively();
    }
}

} // namespace
