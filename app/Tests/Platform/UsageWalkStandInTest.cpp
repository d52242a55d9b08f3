// velmora-du, the storage scan's measure: for every kind of tree the scan meets it prints what
// `du -sk` prints and exits as du exits, on the internal disk and on an ext4 drive.
#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "Platform/PlatformPaths.h"
#include "Support/DriveFixture.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

struct Measured {
    int status = -1;
    QByteArray out;
};

Measured measure(const QString &program, const QByteArray &path)
{
    QProcess process;
    process.start(program, { u"-sk"_s, u"--"_s, QFile::decodeName(path) });
    Measured measured;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return measured;
    measured.status = process.exitCode();
    measured.out = process.readAllStandardOutput();
    return measured;
}

QString walker()
{
    return PlatformPaths::toolsPath() + u"/velmora-du"_s;
}

bool write(const QByteArray &path, qint64 size)
{
    return TreeFiles::writeFile(path, QByteArray(size, 'v'));
}

bool hardLink(const QByteArray &from, const QByteArray &to)
{
    return ::link(from.constData(), to.constData()) == 0;
}

// A tree with what du counts its own way: hard links within and across folders and to a file
// outside, a sparse file, a file of zero blocks, links (never followed), odd names (a line
// feed, a tab, quotes, a leading dash, bytes that are not UTF-8), many folders to walk at once
// and a deep branch.
void layOut(const QByteArray &root, const QByteArray &outside)
{
    ASSERT_TRUE(TreeFiles::makeFolder(QFile::decodeName(root + "/wide")));
    for (int folder = 0; folder < 40; ++folder) {
        const QByteArray name = root + "/wide/" + QByteArray::number(folder);
        ASSERT_TRUE(TreeFiles::makeFolder(QFile::decodeName(name)));
        for (int file = 0; file < 30; ++file)
            ASSERT_TRUE(write(name + "/f" + QByteArray::number(file), 100 * file));
        // Each of these files shows up in three folders: counted once.
        if (folder >= 2) {
            ASSERT_TRUE(hardLink(root + "/wide/" + QByteArray::number(folder - 2) + "/f29", name + "/twin-a"));
            ASSERT_TRUE(hardLink(root + "/wide/" + QByteArray::number(folder - 1) + "/f28", name + "/twin-b"));
        }
    }
    ASSERT_TRUE(write(outside, 50000));
    ASSERT_TRUE(hardLink(outside, root + "/from-outside"));
    QFile sparse(QFile::decodeName(root + "/sparse.img"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(256 << 20));
    ASSERT_TRUE(sparse.seek(100 << 20));
    ASSERT_EQ(sparse.write(QByteArray(8192, 's')), 8192);
    sparse.close();
    ASSERT_TRUE(write(root + "/empty", 0));
    for (const QByteArray &odd : { QByteArray("line\nfeed"),
             QByteArray("tab\there"),
             QByteArray("\"q\" 'q' $(x)"),
             QByteArray("-leading"),
             QByteArray("not utf-8 \xff\xfe") }) {
        ASSERT_EQ(::mkdir((root + '/' + odd).constData(), 0755), 0);
        ASSERT_TRUE(write(root + '/' + odd + '/' + odd, 7000));
    }
    ASSERT_TRUE(TreeFiles::makeLink(QFile::decodeName(root + "/wide"), QFile::decodeName(root + "/folder-link")));
    ASSERT_TRUE(TreeFiles::makeLink(u"/nowhere"_s, QFile::decodeName(root + "/dangling")));
    QByteArray deep = root + "/deep";
    for (int level = 0; level < 60; ++level)
        deep += "/level" + QByteArray::number(level);
    ASSERT_TRUE(TreeFiles::makeFolder(QFile::decodeName(deep)));
    ASSERT_TRUE(write(deep + "/bottom", 12345));
}

void expectLikeDu(const QByteArray &root)
{
    for (const QByteArray &path : { root,
             root + "/wide",
             root + "/wide/3",
             root + "/sparse.img",
             root + "/empty",
             root + "/folder-link",
             root + "/dangling",
             root + "/not utf-8 \xff\xfe",
             root + "/-leading",
             root + "/deep",
             root + "/missing" }) {
        SCOPED_TRACE(path.toStdString());
        const Measured du = measure(u"du"_s, path);
        ASSERT_GE(du.status, 0);
        const Measured ours = measure(walker(), path);
        EXPECT_EQ(ours.status, du.status);
        EXPECT_EQ(ours.out, du.out);
    }
}

TEST(UsageWalkStandInTest, MeasuresWhatDuMeasuresOnTheDiskAndOnADrive)
{
    TempHome home;
    const QByteArray onDisk = QFile::encodeName(home.file(u"tree"_s));
    layOut(onDisk, QFile::encodeName(home.file(u"outside.bin"_s)));
    if (HasFatalFailure())
        return;
    expectLikeDu(onDisk);
    // Sizes on a drive of another file system differ from the disk's: compared there too.
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QByteArray onDrive = QFile::encodeName(drive.path() + u"/tree"_s);
    layOut(onDrive, QFile::encodeName(drive.path() + u"/outside.bin"_s));
    if (HasFatalFailure())
        return;
    expectLikeDu(onDrive);
}

// A folder mounted inside itself leads back to where the walk came from: left out, as du
// leaves it out, instead of a walk without end.
TEST(UsageWalkStandInTest, AFolderMountedInsideItselfIsACycleAsForDu)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    TempHome home;
    const QString root = home.file(u"loop"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(root + u"/inner/again"_s));
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/inner/data"_s, QByteArray(9000, 'd')));
    ASSERT_EQ(::mount(QFile::encodeName(root).constData(),
                  QFile::encodeName(root + u"/inner/again"_s).constData(),
                  nullptr,
                  MS_BIND,
                  nullptr),
        0);
    const Measured du = measure(u"du"_s, QFile::encodeName(root));
    const Measured ours = measure(walker(), QFile::encodeName(root));
    ::umount2(QFile::encodeName(root + u"/inner/again"_s).constData(), MNT_DETACH);
    EXPECT_EQ(ours.status, du.status);
    EXPECT_EQ(ours.out, du.out);
}

// The figure line of merged output: the error lines around it are each tool's own.
QByteArray figureLine(const QByteArray &output, const QByteArray &path)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.endsWith('\t' + path))
            return line;
    }
    return {};
}

// A folder the user may not read is counted by itself, with an error and exit status 1, as du
// counts it; the rest of the tree is still measured.
TEST(UsageWalkStandInTest, AnUnreadableFolderCountsByItselfAndFailsAsForDu)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    ASSERT_TRUE(home.isValid());
    const QByteArray root = QFile::encodeName(home.file(u"tree"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(QFile::decodeName(root + "/closed/inner")));
    ASSERT_TRUE(write(root + "/closed/inner/hidden", 40000));
    ASSERT_TRUE(write(root + "/open", 30000));
    ASSERT_EQ(::system(("chown -R " + QByteArray::number(user.uid()) + " '" + root + "'").constData()), 0);
    ASSERT_EQ(::chmod((root + "/closed").constData(), 0), 0);
    const TestUser::Outcome du = user.run(u"du"_s, { u"-sk"_s, QFile::decodeName(root) }, home);
    const TestUser::Outcome ours = user.run(walker(), { u"-sk"_s, QFile::decodeName(root) }, home);
    ASSERT_TRUE(du.finished && ours.finished);
    EXPECT_EQ(du.exitCode, 1);
    EXPECT_EQ(ours.exitCode, du.exitCode);
    EXPECT_FALSE(figureLine(du.output, root).isEmpty()) << du.output.toStdString();
    EXPECT_EQ(figureLine(ours.output, root), figureLine(du.output, root)) << ours.output.toStdString();
}

// A figure that cannot be written (a full disk behind the output) is a failure, as for du, never
// an empty answer with exit status 0.
TEST(UsageWalkStandInTest, AFigureThatCannotBeWrittenFailsAsForDu)
{
    TempHome home;
    const QByteArray root = QFile::encodeName(home.file(u"tree"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(QFile::decodeName(root + "/inner")));
    ASSERT_TRUE(write(root + "/inner/data", 30000));
    for (const QString &program : { u"du"_s, walker() }) {
        SCOPED_TRACE(program.toStdString());
        QProcess process;
        process.setStandardOutputFile(u"/dev/full"_s);
        process.start(program, { u"-sk"_s, u"--"_s, QFile::decodeName(root) });
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("write error")) << process.readAllStandardError().toStdString();
    }
}

TEST(UsageWalkStandInTest, RefusesWhatItDoesNotDo)
{
    for (const QStringList &args : { QStringList { u"-s"_s, u"/"_s },
             QStringList { u"-sh"_s, u"/"_s },
             QStringList { u"-sk"_s },
             QStringList { u"-sk"_s, u"/a"_s, u"/b"_s } }) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess process;
        process.start(walker(), args);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(process.readAllStandardError().contains("not available on this system"));
    }
}

} // namespace
