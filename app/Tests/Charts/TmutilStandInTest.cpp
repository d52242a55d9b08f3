// The tmutil stand-in run as a real program: its honest answers without snapper, and snapper's
// snapshots on a btrfs image as local snapshots.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

#include "Charts/SnapperVolume.h"
#include "Charts/ToolRun.h"
#include "Platform/PlatformPaths.h"

using namespace Qt::StringLiterals;

namespace
{

// Runs the tmutil program from the tools directory as a child process and compares its exit
// status, output and error text with what is expected. The configuration name laid into the
// environment decides which system the program sees: the first test passes a random name from
// absentSnapperConfig, the second the name of its SnapperVolume. The second test is one ordered
// sequence: it creates snapshots, lists them, tries to thin, tries to delete an update snapshot,
// then deletes by date twice. The later steps compare against the first listing, so they cannot be
// reordered.
ToolRun tmutil(const QStringList &args, const QString &snapperConfig)
{
    QProcessEnvironment extra;
    extra.insert(u"VELMORA_TEST_SNAPPER_CONFIG"_s, snapperConfig);
    return runTool(PlatformPaths::toolsPath() + u"/tmutil"_s, args, extra);
}

// The heading stays in as element 0, so snapshots start at index 1. A failing status is recorded
// without stopping, and the caller still gets whatever was printed.
QStringList listed(const QString &config)
{
    const ToolRun answer = tmutil({ u"listlocalsnapshots"_s, u"/"_s }, config);
    EXPECT_EQ(answer.status, 0) << answer.err.toStdString();
    return QString::fromUtf8(answer.out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(TmutilStandIn, WithoutSnapperItListsNothingAndHasNoDestination)
{
    const QString none = absentSnapperConfig();
    // Both streams are compared whole, so an empty string demands silence. A well-formed date
    // without a snapshot and the bare number 3 get different errors, and the newline in "a\nb"
    // must come back as a backslash and an n, which keeps the error on one line.
    const RunCase cases[] = {
        { { u"listlocalsnapshots"_s, u"/"_s }, 0, "Snapshots for disk /:\n", "" },
        { { u"thinlocalsnapshots"_s, u"/"_s, u"999999999"_s, u"4"_s }, 0, "", "" },
        { { u"thinlocalsnapshots"_s, u"/"_s, u"lots"_s, u"4"_s },
            1,
            "",
            "tmutil: thinlocalsnapshots is not available on this system\n" },
        { { u"destinationinfo"_s }, 1, "No destinations configured.\n", "" },
        { { u"latestbackup"_s, u"-d"_s, u"/Volumes/Backups"_s }, 1, "", "" },
        { { u"deletelocalsnapshots"_s, u"2024-05-01-093000"_s },
            1,
            "",
            "tmutil: no local snapshot has the date 2024-05-01-093000\n" },
        { { u"deletelocalsnapshots"_s, u"3"_s }, 1, "", "tmutil: 3 is not the date of a deletable local snapshot\n" },
        { { u"deletelocalsnapshots"_s, u"a\nb"_s },
            1,
            "",
            "tmutil: a\\nb is not the date of a deletable local snapshot\n" },
        { { u"enable"_s }, 1, "", "tmutil: enable is not available on this system\n" },
        { { u"startbackup"_s, u"--block"_s }, 1, "", "tmutil: startbackup is not available on this system\n" },
        { {}, 1, "", "tmutil: this command is not available on this system\n" },
    };
    for (const auto &c : cases) {
        // expectRun reports only the values that differ, so the trace adds the arguments that tell
        // which row failed.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        expectRun(tmutil(c.args, none), c);
    }
}

TEST(TmutilStandIn, SnapperSnapshotsOnBtrfsAreListedDeletedByDateAndNeverThinned)
{
    SnapperVolume volume;
    VELMORA_REQUIRE_SNAPPER(volume);
    const QString config = volume.config();

    // Two single snapshots in different seconds, then a pre/post pair (numbers 3 and 4).
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_GT(volume.create(u"single"_s, u"first"_s), 0);
    // Read after the first snapshot exists, so waiting for the clock to pass this second gives the
    // next one a later stamp. Stamps resolve to whole seconds, and two equal ones would make
    // deletion by date ambiguous.
    const qint64 firstSecond = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDateTime::currentSecsSinceEpoch() > firstSecond; }, 3000));
    ASSERT_GT(volume.create(u"single"_s, u"second"_s), 0);
    // The number serves twice: it links the post snapshot to this one, and it is the suffix
    // expected in the listing.
    const QString pre = QString::number(volume.create(u"pre"_s, u"update"_s));
    ASSERT_EQ(volume.snapper({ u"create"_s, u"-t"_s, u"post"_s, u"--pre-number"_s, pre }), 0);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QStringList names = listed(config);
    // Five lines are the heading, two dated snapshots and the two halves of the update pair. The
    // fixed indexes below depend on this count.
    ASSERT_EQ(names.size(), 5) << names.join(u'\n').toStdString();
    EXPECT_EQ(names[0], u"Snapshots for disk /:"_s);
    static const QRegularExpression machine(u"^com\\.apple\\.TimeMachine\\.(\\d{4}-\\d{2}-\\d{2}-\\d{6})\\.local$"_s);
    QStringList stamps;
    for (const QString &name : names.mid(1, 2)) {
        const QRegularExpressionMatch match = machine.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        const QDateTime taken = QDateTime::fromString(match.captured(1), u"yyyy-MM-dd-HHmmss"_s);
        // A stamp has no milliseconds, so the lower bound is cut to its whole second: a bound of
        // 10:00:05.700 becomes 10:00:05.000 and a stamp of 10:00:05 passes.
        EXPECT_TRUE(taken >= before.addMSecs(-before.time().msec()) && taken <= after) << name.toStdString();
        stamps << match.captured(1);
    }
    // The digits have fixed widths from year down to second, so comparing the text also compares
    // the times.
    EXPECT_LT(stamps[0], stamps[1]);
    EXPECT_EQ(names[3], u"com.apple.os.update-"_s + pre);
    // The post snapshot was created directly after its pre snapshot, so it takes the next number:
    // 4 when pre is 3.
    EXPECT_EQ(names[4], u"com.apple.os.update-"_s + QString::number(pre.toInt() + 1));

    // Thinning frees nothing here and keeps every snapshot.
    const ToolRun thin = tmutil({ u"thinlocalsnapshots"_s, u"/"_s, u"999999999999"_s, u"4"_s }, config);
    EXPECT_EQ(thin.status, 0);
    EXPECT_EQ(listed(config), names);

    // A system-update snapshot is never deleted, by its number or otherwise.
    const ToolRun update = tmutil({ u"deletelocalsnapshots"_s, pre }, config);
    EXPECT_EQ(update.status, 1);
    EXPECT_EQ(listed(config), names);

    // Deleting by date removes that one only.
    const ToolRun deleted = tmutil({ u"deletelocalsnapshots"_s, stamps[0] }, config);
    EXPECT_EQ(deleted.status, 0) << deleted.err.toStdString();
    QStringList rest = names;
    // Index 1 is the snapshot dated stamps[0], since the heading holds index 0.
    rest.removeAt(1);
    EXPECT_EQ(listed(config), rest);
    const ToolRun again = tmutil({ u"deletelocalsnapshots"_s, stamps[0] }, config);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tmutil: no local snapshot has the date " + stamps[0].toUtf8() + "\n");
}
