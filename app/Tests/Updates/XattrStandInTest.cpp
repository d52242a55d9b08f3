/*
 * Runs the xattr tool as a separate process and checks its work against the attributes the kernel
 * reports, so a wrong write can't hide behind the tool's own printing. One test takes a tree on a
 * small drive through writing, printing and deleting, one uses a file system without such
 * attributes, and one passes malformed arguments. In each, the exit status and the shape of the
 * error text are part of what is checked.
 */
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

// The defaults are also what a run that timed out returns, so its -1 matches no expected status.
struct ToolRun {
    int status = -1;
    QString out;
    QString err;
};

ToolRun xattr(const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(Tool::Xattr), args);
    if (!process.waitForFinished(60000))
        return {};
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError()) };
}

// The user.<name> attribute as the kernel has it; "<none>" when absent.
QByteArray attribute(const QString &path, const char *name)
{
    const QByteArray file = QFile::encodeName(path);
    // Ordinary files take attributes from applications in the "user." namespace, so the tool's "k"
    // is the kernel's "user.k".
    const QByteArray key = QByteArray("user.") + name;
    char value[256];
    // The call with the leading l reads a link itself and doesn't follow it. A value above 256
    // bytes would make it fail and so read as absent; the values used here are far shorter.
    const ssize_t size = ::lgetxattr(file.constData(), key.constData(), value, sizeof value);
    return size < 0 ? QByteArray("<none>") : QByteArray(value, int(size));
}

void writeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(XattrStandIn, WritesPrintsAndDeletesUserAttributesOnExt4)
{
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 16 });
    VELMORA_REQUIRE_DRIVE(drive);
    // The space, the quotes and the dollar sign are part of the test: the path has to reach the
    // files unchanged.
    const QString app = drive.path() + u"/Velmora 'B' $x.app"_s;
    writeFile(app + u"/Contents/Info.plist"_s);
    writeFile(app + u"/Contents/MacOS/Velmora"_s);
    // The target is relative to the folder of the link, so it leads to Contents/MacOS/Velmora.
    ASSERT_TRUE(QFile::link(u"MacOS/Velmora"_s, app + u"/Contents/link"_s));
    const QString plist = app + u"/Contents/Info.plist"_s;

    // One call of the tool with the state expected after it. The steps share one tree, and each
    // builds on what the one before left.
    struct Step {
        const char *name;
        QStringList args;
        int status;
        QString out;
        QByteArray plistAfter; // user.com.apple.quarantine of Info.plist afterwards
        QByteArray bundleAfter; // the same of the bundle folder
    };
    // The first write gives the plist "0081;5f" and leaves the bundle folder alone, the recursive
    // one turns both into "q", and the recursive delete clears both. The next delete and print
    // then fail with 1, because nothing is left; changing the order would change the expected
    // values.
    const Step steps[] = {
        { "write one", { u"-w"_s, u"com.apple.quarantine"_s, u"0081;5f"_s, plist }, 0, {}, "0081;5f", "<none>" },
        { "print one", { u"-p"_s, u"com.apple.quarantine"_s, plist }, 0, u"0081;5f\n"_s, "0081;5f", "<none>" },
        { "write a tree", { u"-r"_s, u"-w"_s, u"com.apple.quarantine"_s, u"q"_s, app }, 0, {}, "q", "q" },
        { "delete a tree", { u"-r"_s, u"-d"_s, u"com.apple.quarantine"_s, app }, 0, {}, "<none>", "<none>" },
        { "delete what is gone", { u"-d"_s, u"com.apple.quarantine"_s, plist }, 1, {}, "<none>", "<none>" },
        { "print what is gone", { u"-p"_s, u"com.apple.quarantine"_s, plist }, 1, {}, "<none>", "<none>" },
        { "missing file", { u"-w"_s, u"a"_s, u"b"_s, drive.path() + u"/missing"_s }, 1, {}, "<none>", "<none>" },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const ToolRun result = xattr(step.args);
        EXPECT_EQ(result.status, step.status) << result.err.toStdString();
        EXPECT_EQ(result.out, step.out);
        EXPECT_EQ(attribute(plist, "com.apple.quarantine"), step.plistAfter);
        EXPECT_EQ(attribute(app, "com.apple.quarantine"), step.bundleAfter);
        // A failure has to explain itself in exactly one line.
        if (step.status != 0)
            EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
    }

    // A named link is followed; a link met in a walk is left alone and is no error.
    EXPECT_EQ(xattr({ u"-w"_s, u"k"_s, u"v"_s, app + u"/Contents/link"_s }).status, 0);
    // Read at the program, which shows that the write through the link went to its target.
    EXPECT_EQ(attribute(app + u"/Contents/MacOS/Velmora"_s, "k"), "v");
    // The MacOS folder itself never got a "k", so this also shows that a recursive delete takes an
    // entry without the attribute as no error, unlike a delete of one named file.
    EXPECT_EQ(xattr({ u"-r"_s, u"-d"_s, u"k"_s, app + u"/Contents/MacOS"_s }).status, 0);
    EXPECT_EQ(attribute(app + u"/Contents/MacOS/Velmora"_s, "k"), "<none>");
}

TEST(XattrStandIn, AVolumeWithoutUserAttributesFails)
{
    // FAT has no place to store extended attributes, so the kernel refuses them here.
    DriveFixture drive(DriveFixture::Options { .sizeMiB = 16, .fileSystem = DriveFixture::FileSystem::Vfat });
    VELMORA_REQUIRE_DRIVE(drive);
    const QString file = drive.path() + u"/Info.plist"_s;
    writeFile(file);

    const ToolRun written = xattr({ u"-w"_s, u"com.apple.quarantine"_s, u"q"_s, file });
    EXPECT_EQ(written.status, 1);
    EXPECT_TRUE(written.err.startsWith(u"xattr: "_s)) << written.err.toStdString();
    // The recursive delete passes over entries that lack the attribute, but it must not take a
    // volume that can't hold any for one with nothing to delete.
    EXPECT_EQ(xattr({ u"-r"_s, u"-d"_s, u"com.apple.quarantine"_s, drive.path() }).status, 1);
}

TEST(XattrStandIn, MalformedArgumentsChangeNothing)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"f"_s);
    writeFile(file);
    // Among these are a call with no arguments, a file without an option, options that are not
    // known, a write without its value and a print without its file.
    const QStringList lines[] = {
        {},
        { file },
        { u"-l"_s, file },
        { u"-w"_s, u"a"_s, file },
        { u"-w"_s, u""_s, u"v"_s, file },
        { u"-wd"_s, u"a"_s, u"v"_s, file },
        { u"-p"_s, u"a"_s },
        { u"-c"_s, file },
    };
    for (const QStringList &line : lines) {
        SCOPED_TRACE(line.join(u' ').toStdString());
        const ToolRun result = xattr(line);
        // The exact status is left open. A tool that didn't run would pass this check too, but it
        // would then fail the next one, having written no error line.
        EXPECT_NE(result.status, 0);
        EXPECT_EQ(result.err.count(u'\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
    // Some of the lines name this file together with the attribute "a", so a partly obeyed call
    // would be seen here.
    EXPECT_EQ(attribute(file, "a"), "<none>");
}

} // namespace
