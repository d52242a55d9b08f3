#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;

namespace
{

struct ToolRun {
    // Stays -1 when the program crashed or didn't finish in time, which matches neither the 0 nor
    // the 1 the tests expect.
    int status = -1;
    QString out;
    QString err;
};

ToolRun hdiutil(const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(Tool::Hdiutil), args);
    if (!process.waitForFinished(60000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// The mount points of the mount table, unescaped.
QStringList mountPoints()
{
    // In mountinfo the mount point is the fifth field, index 4, and a space in it is written as
    // \040, since spaces part the fields. "/run/a\040b" becomes "/run/a b". Other escapes are left
    // as they are.
    QStringList points;
    const QStringList lines = QString::fromUtf8(contentOf(u"/proc/self/mountinfo"_s)).split(u'\n');
    for (const QString &line : lines) {
        const QStringList fields = line.split(u' ');
        if (fields.size() > 4)
            points << QString(fields.at(4)).replace(u"\\040"_s, u" "_s);
    }
    return points;
}

// A failed ASSERT here leaves only this helper; the caller goes on with the file missing.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class HdiutilStandIn : public testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(u"mksquashfs"_s).isEmpty()
            || !QFileInfo::exists(u"/usr/bin/squashfuse"_s) || !QFileInfo::exists(u"/dev/fuse"_s))
            GTEST_SKIP() << "needs mksquashfs, squashfuse and /dev/fuse";
        writeFile(m_dir.filePath(u"tree/Velmora.app/Contents/Info.plist"_s), "<plist/>");
        // Bytes that do not compress, so half the image is half the file system.
        QByteArray executable(300000, Qt::Uninitialized);
        // Fills the buffer in 4-byte steps: 300000 / 4 is 75000 with no rest, so no byte stays
        // uninitialized.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(executable.data()), executable.size() / 4);
        writeFile(m_dir.filePath(u"tree/Velmora.app/Contents/MacOS/Velmora"_s), executable);
        // The space, quotes and dollar sign would be split or expanded by a shell script that
        // forgot to quote the name.
        m_image = m_dir.filePath(u"Velmora 'B' $v.dmg"_s);
        QProcess mksquashfs;
        mksquashfs.start(u"mksquashfs"_s,
            { m_dir.filePath(u"tree"_s), m_image, u"-quiet"_s, u"-noappend"_s, u"-no-progress"_s });
        ASSERT_TRUE(mksquashfs.waitForFinished(60000));
        ASSERT_EQ(mksquashfs.exitCode(), 0) << mksquashfs.readAllStandardError().toStdString();
    }

    // A failed case must not leave a mount behind.
    void TearDown() override
    {
        for (const QString &point : mountPoints()) {
            // The slash keeps out a neighbouring folder whose name merely starts the same. The -z
            // option detaches lazily, so even a busy mount goes.
            if (point.startsWith(m_home.path() + u'/'))
                QProcess::execute(u"/usr/bin/fusermount3"_s, { u"-u"_s, u"-z"_s, point });
        }
    }

    TempHome m_home;
    QTemporaryDir m_dir;
    QString m_image;
};

TEST_F(HdiutilStandIn, AttachPrintsTheVolumeLineAndDetachUnmounts)
{
    // A signature appended after the file system does not disturb it.
    QFile image(m_image);
    ASSERT_TRUE(image.open(QIODevice::Append));
    image.write("-----BEGIN CMS-----\ntrailer\n");
    image.close();

    const ToolRun attached = hdiutil({ u"attach"_s, u"-nobrowse"_s, u"-noautoopen"_s, m_image });
    ASSERT_EQ(attached.status, 0) << attached.err.toStdString();
    const QString mountPoint = attached.out.section(u'\t', 2).trimmed();
    // The whole output is compared, so one extra line or a changed separator fails. Here the first
    // field is the image's own path.
    EXPECT_EQ(attached.out, m_image + u"\tsquashfs\t"_s + mountPoint + u'\n');
    // The volume is named after the image without ".dmg". Only containment is checked, which
    // leaves room for a suffix that keeps two mounts apart.
    EXPECT_TRUE(mountPoint.contains(u"/velmora/Volumes/Velmora 'B' $v"_s)) << mountPoint.toStdString();
    EXPECT_TRUE(mountPoints().contains(mountPoint));
    EXPECT_EQ(contentOf(mountPoint + u"/Velmora.app/Contents/Info.plist"_s), "<plist/>");

    // A second attach of the same image gets a mount point of its own.
    const ToolRun again = hdiutil({ u"attach"_s, m_image });
    ASSERT_EQ(again.status, 0) << again.err.toStdString();
    const QString second = again.out.section(u'\t', 2).trimmed();
    EXPECT_NE(second, mountPoint);
    // The second mount goes first, while the first is still in place, so each detach has to act on
    // the path it was given.
    EXPECT_EQ(hdiutil({ u"detach"_s, second, u"-force"_s }).status, 0);

    const ToolRun detached = hdiutil({ u"detach"_s, mountPoint, u"-force"_s });
    EXPECT_EQ(detached.status, 0) << detached.err.toStdString();
    EXPECT_FALSE(mountPoints().contains(mountPoint));
    EXPECT_FALSE(mountPoints().contains(second));
    // Detaching has to remove the mount folder as well, not just empty it.
    EXPECT_FALSE(QFileInfo::exists(mountPoint));
}

TEST_F(HdiutilStandIn, RefusesWhatIsNoWholeImageAndMalformedArguments)
{
    const QByteArray bytes = contentOf(m_image);
    // The first half keeps the squashfs header, so a look at the header alone would take this file
    // for a good image.
    writeFile(m_dir.filePath(u"truncated.dmg"_s), bytes.left(bytes.size() / 2));
    writeFile(m_dir.filePath(u"html.dmg"_s), "<html><body>Sign in</body></html>");
    writeFile(m_dir.filePath(u"empty.dmg"_s), "");
    struct Case {
        const char *name;
        QStringList args;
    };
    // Covers bad files, a wrong number of images, an option that isn't known, and verbs that are
    // missing or wrong. The rows with a good image show that the arguments alone are enough for a
    // refusal.
    const Case cases[] = {
        { "truncated", { u"attach"_s, m_dir.filePath(u"truncated.dmg"_s) } },
        { "not squashfs", { u"attach"_s, m_dir.filePath(u"html.dmg"_s) } },
        { "empty", { u"attach"_s, m_dir.filePath(u"empty.dmg"_s) } },
        { "missing", { u"attach"_s, m_dir.filePath(u"missing.dmg"_s) } },
        { "a folder", { u"attach"_s, m_dir.filePath(u"tree"_s) } },
        { "no image", { u"attach"_s, u"-nobrowse"_s } },
        { "two images", { u"attach"_s, m_image, m_image } },
        { "unknown option", { u"attach"_s, u"-readwrite"_s, m_image } },
        { "detach of no mount", { u"detach"_s, m_dir.path(), u"-force"_s } },
        { "detach of nothing", { u"detach"_s } },
        { "unknown verb", { u"convert"_s, m_image } },
        { "no verb", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = hdiutil(c.args);
        // Each refusal looks the same: status 1, nothing on standard output that could be read as
        // a mount point, and a single error line.
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(result.err.startsWith(u"hdiutil: "_s)) << result.err.toStdString();
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    }
    // Other programs mount and unmount meanwhile: only this home's runtime folder counts.
    EXPECT_TRUE(mountPoints().filter(m_home.path()).isEmpty()) << mountPoints().filter(m_home.path()).join(u' ').toStdString();
    // A refused attach must not leave an empty mount folder behind. A Volumes folder that was
    // never made passes too, as its listing is empty.
    EXPECT_TRUE(QDir(m_home.file(u".run/velmora/Volumes"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
