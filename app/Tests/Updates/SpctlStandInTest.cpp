#include <gtest/gtest.h>

#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/FixtureApp.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"
#include "Support/UpdateImage.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

struct ToolRun {
    int status = -1;
    QString err;
};

ToolRun run(Tool tool, const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(tool), args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()) };
}

// Items signed under the trusted test root and under another root, ad hoc, unsigned and changed
// after signing, as bundles and as images; only the trusted root's intact items pass.
class SpctlStandIn : public testing::Test
{
protected:
    void SetUp() override
    {
        m_other = m_home.file(u"other.pem"_s);
        ASSERT_TRUE(UpdateImage::writeIdentity(m_other, m_home.file(u"other-root.pem"_s), u"Someone Else"_s));
        m_trusted = UpdateImage::writeTrustedIdentity(m_environment, m_home.path(), u"trusted"_s);
        ASSERT_FALSE(m_trusted.isEmpty());
    }

    QString bundle(const QString &name, const QString &identity)
    {
        FixtureApp::Options options;
        options.name = name;
        options.withFramework = true;
        const FixtureApp app(m_home.file(u"apps"_s), options);
        EXPECT_TRUE(app.isValid());
        QString error;
        if (!identity.isEmpty()) {
            EXPECT_TRUE(app.sign(identity, {}, &error)) << error.toStdString();
        }
        return app.path();
    }

    TempHome m_home;
    ScopedEnvironment m_environment;
    QString m_trusted;
    QString m_other;
};

TEST_F(SpctlStandIn, AcceptsOnlyIntactBundlesOfTheTrustedRoot)
{
    const QString tampered = bundle(u"Tampered"_s, m_trusted);
    ASSERT_TRUE(TreeFiles::writeFile(tampered + u"/Contents/Resources/extra.txt"_s, "added after signing"));
    const QString changed = bundle(u"Changed"_s, m_trusted);
    ASSERT_TRUE(TreeFiles::writeFile(changed + u"/Contents/Info.plist"_s, "<plist version=\"1.0\"><dict/></plist>"));
    const QString trusted = bundle(u"Trusted"_s, m_trusted);
    ASSERT_TRUE(QFile::link(trusted, m_home.file(u"apps/Link.app"_s)));
    struct Case {
        const char *name;
        QString path;
        int status;
    };
    const Case cases[] = {
        { "test root", trusted, 0 },
        { "other root", bundle(u"Other"_s, m_other), 3 },
        { "ad hoc", bundle(u"Adhoc"_s, u"-"_s), 3 },
        { "unsigned", bundle(u"Unsigned"_s, {}), 3 },
        { "file added", tampered, 3 },
        { "file changed", changed, 3 },
        { "link to a trusted bundle", m_home.file(u"apps/Link.app"_s), 3 },
        { "an image as a bundle", m_home.file(u"trusted-root.pem"_s), 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(Tool::Spctl, { u"--assess"_s, u"--type"_s, u"execute"_s, u"-v"_s, c.path });
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(c.path + (c.status == 0 ? u": accepted"_s : u": rejected"_s)))
            << result.err.toStdString();
    }

    // Without the test root nothing this test signed is trusted.
    m_environment.unset("VELMORA_TEST_SIGNING_ROOT_FILE");
    EXPECT_EQ(run(Tool::Spctl, { u"--assess"_s, u"--type"_s, u"execute"_s, trusted }).status, 3);
}

TEST_F(SpctlStandIn, AcceptsOnlyIntactImagesOfTheTrustedRoot)
{
    if (!UpdateImage::toolsPresent())
        GTEST_SKIP() << "needs mksquashfs, squashfuse, fusermount3 and /dev/fuse";
    const QString app = bundle(u"Velmora"_s, {});
    const QString image = m_home.file(u"trusted.dmg"_s);
    QString error;
    ASSERT_TRUE(UpdateImage::make(app, m_trusted, image, &error)) << error.toStdString();
    ASSERT_TRUE(UpdateImage::make(app, m_other, m_home.file(u"other.dmg"_s), &error)) << error.toStdString();
    // The bundle given to the script is copied, never signed in place.
    EXPECT_FALSE(QFile::exists(app + u"/Contents/_CodeSignature"_s));

    const QByteArray bytes = contentOf(image);
    QByteArray flipped = bytes;
    flipped[flipped.size() / 3] = static_cast<char>(flipped[flipped.size() / 3] ^ 0x40);
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"tampered.dmg"_s), flipped));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"truncated.dmg"_s), bytes.left(bytes.size() - 20)));
    QByteArray broken = bytes;
    broken.replace(broken.size() - 16, 8, QByteArray(8, '\x7f'));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"broken-trailer.dmg"_s), broken));
    ASSERT_TRUE(TreeFiles::writeFile(m_home.file(u"html.dmg"_s), "<html><body>Sign in</body></html>"));
    QProcess mksquashfs;
    mksquashfs.start(u"mksquashfs"_s,
        { m_home.file(u"apps"_s), m_home.file(u"unsigned.dmg"_s), u"-quiet"_s, u"-noappend"_s, u"-no-progress"_s });
    ASSERT_TRUE(mksquashfs.waitForFinished(60000));
    // Signed again under the other root: the earlier signature is replaced, not kept beside it.
    QFile::copy(image, m_home.file(u"resigned.dmg"_s));
    EXPECT_EQ(run(Tool::Codesign, { u"--sign"_s, m_other, m_home.file(u"resigned.dmg"_s) }).status, 1);
    EXPECT_EQ(run(Tool::Codesign, { u"--sign"_s, m_other, u"--force"_s, m_home.file(u"resigned.dmg"_s) }).status, 0);
    // (ECDSA signatures differ by a few bytes in length; a second trailer would add kilobytes.)
    EXPECT_LT(std::abs(QFileInfo(m_home.file(u"resigned.dmg"_s)).size() - QFileInfo(image).size()), 64);

    struct Case {
        const char *name;
        QString file;
        int status;
    };
    const Case cases[] = {
        { "test root", u"trusted.dmg"_s, 0 },
        { "other root", u"other.dmg"_s, 3 },
        { "unsigned", u"unsigned.dmg"_s, 3 },
        { "a byte changed", u"tampered.dmg"_s, 3 },
        { "truncated", u"truncated.dmg"_s, 3 },
        { "broken trailer", u"broken-trailer.dmg"_s, 3 },
        { "not an image", u"html.dmg"_s, 3 },
        { "signed again by another root", u"resigned.dmg"_s, 3 },
        { "a bundle as an image", u"apps/Velmora.app"_s, 3 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = m_home.file(c.file);
        const ToolRun result = run(Tool::Spctl, { u"--assess"_s, u"--type"_s, u"install"_s, u"-v"_s, path });
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_TRUE(result.err.startsWith(path + (c.status == 0 ? u": accepted"_s : u": rejected"_s)))
            << result.err.toStdString();
    }
    // Under the other root as the trusted one, its images pass and the test root's do not.
    m_environment.set("VELMORA_TEST_SIGNING_ROOT_FILE", m_home.file(u"other-root.pem"_s));
    EXPECT_EQ(run(Tool::Spctl, { u"--assess"_s, u"--type"_s, u"install"_s, m_home.file(u"resigned.dmg"_s) }).status, 0);
    EXPECT_EQ(run(Tool::Spctl, { u"--assess"_s, u"--type"_s, u"install"_s, image }).status, 3);
}

TEST_F(SpctlStandIn, MalformedArgumentsGiveOneLineAndNoVerdict)
{
    const QString trusted = bundle(u"Trusted"_s, m_trusted);
    const QString image = m_home.file(u"plain.dmg"_s);
    ASSERT_TRUE(TreeFiles::writeFile(image, "not signed"));
    struct Case {
        const char *name;
        Tool tool;
        QStringList args;
        int status;
    };
    const Case cases[] = {
        { "no item", Tool::Spctl, { u"--assess"_s, u"--type"_s, u"execute"_s }, 2 },
        { "two items", Tool::Spctl, { u"--assess"_s, trusted, trusted }, 2 },
        { "no type after --type", Tool::Spctl, { u"--assess"_s, trusted, u"--type"_s }, 2 },
        { "unknown type", Tool::Spctl, { u"--assess"_s, u"--type"_s, u"open"_s, trusted }, 1 },
        { "no --assess", Tool::Spctl, { u"--type"_s, u"execute"_s, trusted }, 1 },
        { "accept-all", Tool::Spctl, { u"--master-disable"_s }, 1 },
        { "adding a rule", Tool::Spctl, { u"--add"_s, trusted }, 1 },
        { "missing item", Tool::Spctl, { u"--assess"_s, m_home.file(u"missing.app"_s) }, 1 },
        { "an image signed ad hoc", Tool::Codesign, { u"--sign"_s, u"-"_s, image }, 1 },
        { "an image signed with no identity", Tool::Codesign, { u"--sign"_s, m_home.file(u"none.pem"_s), image }, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(c.tool, c.args);
        EXPECT_EQ(result.status, c.status) << result.err.toStdString();
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        EXPECT_FALSE(result.err.contains(u"accepted"_s)) << result.err.toStdString();
    }
    EXPECT_EQ(contentOf(image), "not signed");
}

} // namespace
