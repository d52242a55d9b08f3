#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

// One velmora-tool update process, as the end-to-end cases start it.
ToolRun velmoraTool(const QStringList &arguments, const QString &applicationsRoot = {})
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!applicationsRoot.isEmpty())
        environment.insert(u"VELMORA_TEST_APPLICATIONS_ROOT"_s, applicationsRoot);
    tool.setProcessEnvironment(environment);
    tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s, QStringList { u"update"_s } + arguments);
    if (!tool.waitForFinished(120000))
        return {};
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
        QString::fromUtf8(tool.readAllStandardOutput()), QString::fromUtf8(tool.readAllStandardError()) };
}

TEST(UpdateCommands, Sha256AgreesWithSha256sum)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"velmora 'B' $x.dmg"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int i = 0; i < 3000; ++i)
        file.write(QByteArray(1000, char('a' + i % 26)));
    file.close();
    QProcess sha256sum;
    sha256sum.start(u"sha256sum"_s, { path });
    ASSERT_TRUE(sha256sum.waitForFinished(60000));

    const ToolRun ours = velmoraTool({ u"sha256"_s, path });

    EXPECT_EQ(ours.status, 0) << ours.err.toStdString();
    EXPECT_EQ(ours.out, QString::fromUtf8(sha256sum.readAllStandardOutput()));
    const ToolRun missing = velmoraTool({ u"sha256"_s, dir.filePath(u"missing.dmg"_s) });
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_EQ(missing.err.count(u'\n'), 1) << missing.err.toStdString();
}

TEST(UpdateCommands, MalformedCommandLinesChangeNothing)
{
    const QStringList lines[] = {
        {},
        { u"install"_s, u"https://127.0.0.1:1/v.dmg"_s },
        { u"install"_s, u"file:///etc/passwd"_s, u"00"_s },
        { u"install"_s, u"https://127.0.0.1:1/v.dmg"_s, u"00"_s, u"--bundle"_s },
        { u"install-dmg"_s },
        { u"install-mounted"_s, u"a"_s, u"b"_s },
        { u"sha256"_s, u"a"_s, u"--bundle"_s, u"b"_s },
        { u"upgrade"_s },
    };
    for (const QStringList &line : lines) {
        SCOPED_TRACE(line.join(u' ').toStdString());
        const ToolRun result = velmoraTool(line);
        EXPECT_EQ(result.status, 64);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
    }
}

// The named bundle is not in the applications folder: each entry fails at once, exit 1.
TEST(UpdateCommands, ABundleOutsideTheApplicationsFolderFails)
{
    TempHome home;
    const QString applications = home.file(u"Applications"_s);
    const QString bundle = home.file(u"Downloads/Velmora.app"_s);
    QDir().mkpath(applications);
    QDir().mkpath(bundle + u"/Contents"_s);
    struct Case {
        QStringList arguments;
        QString line;
    };
    const Case cases[] = {
        { { u"install"_s, u"https://127.0.0.1:1/v.dmg"_s, QString(64, u'0'), u"--bundle"_s, bundle },
            u"failed: Velmora must be installed in /Applications before auto-update can run. Drag the new DMG to "
            "/Applications and relaunch.\n"_s },
        { { u"install-dmg"_s, home.file(u"v.dmg"_s), u"--bundle"_s, bundle },
            u"failed: Velmora must be installed in /Applications before it can update itself.\n"_s },
        { { u"install-mounted"_s, bundle, u"--bundle"_s, bundle },
            u"failed: Velmora must be installed in /Applications before it can update itself.\n"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.first().toStdString());
        const ToolRun result = velmoraTool(c.arguments, applications);
        EXPECT_EQ(result.status, 1) << result.err.toStdString();
        EXPECT_EQ(result.out, c.line);
    }
    EXPECT_TRUE(QDir(bundle + u"/Contents"_s).exists());
}

} // namespace
