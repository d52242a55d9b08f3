/*
 * Drives the restore-points commands of the command-line tool and holds their output and exit
 * codes against the points found on the drive. The single test is one long sequence: it records a
 * point of two folders, records an app move, reloads, lists and asks for a checkpoint, then tries
 * refused arguments, and last repeats the commands with the drive unplugged. The steps can't be
 * reordered, because the point counts expected later rest on what earlier steps recorded.
 */
#include <QDir>

#include "RestorePoints/RestorePointStore.h"
#include "RestorePointsFixture.h"

using namespace Qt::StringLiterals;

namespace
{

class RestorePointToolTest : public RestorePointsFixture
{
protected:
    // The tool's lines for the drive's points, newest first.
    QByteArray listing() const
    {
        // Read from the drive at every call, so the tool's output is compared with what is stored
        // and not with anything this process remembers.
        QByteArray lines;
        for (const RestorePoint &point : onDrive())
            lines += uuidText(point.id).toUtf8() + '\t' + rawValue(point.status).toUtf8() + '\t'
                + rawValue(point.trigger).toUtf8() + '\t' + QByteArray::number(qsizetype(point.items.size())) + '\t'
                + point.summary.toUtf8() + '\n';
        return lines;
    }
};

TEST_F(RestorePointToolTest, RecordListCheckpointAndReload)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    const QString music = perMac() + u"/Moved/Music"_s;
    const QString photos = perMac() + u"/Moved/Photos"_s;
    ASSERT_TRUE(QDir().mkpath(music));
    ASSERT_TRUE(QDir().mkpath(photos));

    // The part after --then describes a second item of the same call, so both folders end up in
    // one point. Only the first item is given a size.
    const MoverTests::ToolRun recorded = MoverTests::velmoraTool({ u"restore-points"_s,
        u"record"_s,
        home.file(u"Music"_s),
        music,
        u"--kind"_s,
        u"folder"_s,
        u"--trigger"_s,
        u"tier"_s,
        u"--size-kb"_s,
        u"12"_s,
        u"--then"_s,
        home.file(u"Photos"_s),
        photos,
        u"--kind"_s,
        u"folder"_s,
        u"--trigger"_s,
        u"tier"_s });
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err.toStdString();
    const std::vector<RestorePoint> points = onDrive();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].items.size(), 2u);
    EXPECT_EQ(points[0].items[0].sizeKB, 12);
    EXPECT_EQ(
        recorded.out, uuidText(points[0].id).toUtf8() + "\tactive\ttier\t2\tMoved 2 folders to your fast drive\n");

    // A second run of another trigger is a point of its own; the lost copy is seen at reload.
    const MoverTests::ToolRun second = MoverTests::velmoraTool({ u"restore-points"_s,
        u"record"_s,
        u"/Applications/Editor.app"_s,
        perMac() + u"/Apps/Editor.app"_s,
        u"--kind"_s,
        u"app"_s,
        u"--trigger"_s,
        u"appMove"_s });
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(onDrive().size(), 2u);
    const MoverTests::ToolRun reloaded = MoverTests::velmoraTool({ u"restore-points"_s, u"reload"_s });
    ASSERT_EQ(reloaded.exitCode, 0) << reloaded.err.toStdString();
    const MoverTests::ToolRun listed = MoverTests::velmoraTool({ u"restore-points"_s, u"list"_s });
    ASSERT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out, listing());
    EXPECT_EQ(reloaded.out, listing());
    EXPECT_EQ(listed.out.count('\n'), 2);
    // Music and Photos were created on the drive above, but nothing creates Apps/Editor.app there,
    // so the reload marks that item as not reversible. The point is picked by its trigger, which
    // keeps the check independent of how the two points sort.
    for (const RestorePoint &point : onDrive()) {
        if (point.trigger == RestoreTrigger::AppMove)
            EXPECT_FALSE(point.items[0].reversible);
    }

    // Nothing relocated: no checkpoint.
    const MoverTests::ToolRun checkpoint = MoverTests::velmoraTool({ u"restore-points"_s, u"checkpoint"_s });
    ASSERT_EQ(checkpoint.exitCode, 0) << checkpoint.err.toStdString();
    EXPECT_EQ(checkpoint.out, "0\n");
    EXPECT_EQ(onDrive().size(), 2u);

    // 64 is expected for arguments the tool refuses: a record with no destination, a kind of
    // "file", an unknown subcommand. Well-formed commands that can't run without the drive give 1
    // further down.
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"record"_s, u"/a"_s }).exitCode, 64);
    EXPECT_EQ(
        MoverTests::velmoraTool(
            { u"restore-points"_s, u"record"_s, u"/a"_s, u"/b"_s, u"--kind"_s, u"file"_s, u"--trigger"_s, u"tier"_s })
            .exitCode,
        64);
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"sweep"_s }).exitCode, 64);

    ASSERT_TRUE(drive->unplug());
    for (const QString &sub : { u"list"_s, u"reload"_s, u"checkpoint"_s }) {
        const MoverTests::ToolRun run = MoverTests::velmoraTool({ u"restore-points"_s, sub });
        EXPECT_EQ(run.exitCode, 1) << sub.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    EXPECT_EQ(
        MoverTests::velmoraTool(
            { u"restore-points"_s, u"record"_s, u"/a"_s, u"/b"_s, u"--kind"_s, u"folder"_s, u"--trigger"_s, u"tier"_s })
            .exitCode,
        1);
    // A record that went ahead without the drive would have left its files under the empty mount
    // path.
    EXPECT_TRUE(QDir(drive->path()).isEmpty());
}

} // namespace
