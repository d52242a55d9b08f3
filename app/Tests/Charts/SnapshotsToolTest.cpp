// `velmora-tool snapshots`: the snapshot manager without a window, over the real tmutil stand-in.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>
#include <QUuid>

#include "Charts/SnapperVolume.h"
#include "Charts/ToolRun.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// The tool as the bundle's, so the stand-ins beside it are the ones it runs.
ToolRun snapshotsTool(const QStringList &args)
{
    // These variables are handed to runTool for the child process; the test's own environment is
    // not changed by them.
    QProcessEnvironment extra;
    // The bundle folder is a macro fixed at build time and must expand to a string literal, while
    // the build folder below is read from the environment at run time.
    extra.insert(u"VELMORA_BUNDLE_DIR"_s, QStringLiteral(VELMORA_BUNDLE_DIR));
    return runTool(qEnvironmentVariable("VELMORA_BUILD_DIR") + u"/bin/velmora-tool"_s,
        QStringList { u"snapshots"_s } + args,
        extra);
}

} // namespace

TEST(SnapshotsTool, WithoutSnapperEveryCommandAnswersHonestly)
{
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_SNAPPER_CONFIG", absentSnapperConfig());
    // A row holds the arguments, the exit status, then standard output and standard error. Status
    // 0 covers having nothing to do, 1 a well-formed request that can't be met, and 64 a bad
    // command line: "lots" is no byte count, so it ends in the usage line just as the unknown
    // command does.
    const RunCase cases[] = {
        { { u"list"_s }, 0, "destination: none\nreclaimable: none\n", "" },
        { { u"thin"_s, u"0"_s, u"9"_s }, 0, "", "" },
        { { u"delete-backed-up"_s }, 0, "Nothing to delete — no snapshots are already backed up.\n", "" },
        { { u"delete"_s, u"com.apple.TimeMachine.2024-05-01-093000.local"_s },
            1,
            "",
            "No local snapshot is named com.apple.TimeMachine.2024-05-01-093000.local.\n" },
        { { u"thin"_s, u"lots"_s, u"4"_s },
            64,
            "",
            "usage: velmora-tool snapshots list | delete <name> | delete-backed-up | thin <bytes> <urgency>\n" },
        { { u"wipe"_s },
            64,
            "",
            "usage: velmora-tool snapshots list | delete <name> | delete-backed-up | thin <bytes> <urgency>\n" },
    };
    for (const auto &c : cases) {
        // The joined arguments name the failing command in the output.
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        expectRun(snapshotsTool(c.args), c);
    }
}

TEST(SnapshotsTool, ListsAndDeletesSnapperSnapshotsByName)
{
    // Declared first and so destroyed last, after the environment that points at its config has
    // been put back.
    SnapperVolume volume;
    VELMORA_REQUIRE_SNAPPER(volume);
    TempHome home;
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_SNAPPER_CONFIG", volume.config());
    ASSERT_GT(volume.create(u"single"_s, u"kept"_s), 0);
    // The number snapper gives this snapshot comes back in its listed name, so it is kept for the
    // checks below.
    const QString pre = QString::number(volume.create(u"pre"_s, u"update"_s));

    const ToolRun listed = snapshotsTool({ u"list"_s });
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QStringList lines = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
    // Two snapshots plus the destination and reclaimable lines. The check must stop the test,
    // since the lines are indexed afterwards.
    ASSERT_EQ(lines.size(), 4) << listed.out.toStdString();
    // A snapshot line has three tab-separated fields: backup state, stamp and full name. The full
    // name wraps the stamp in a fixed prefix and suffix.
    const QStringList first = lines[0].split(u'\t');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], u"notBackedUp"_s);
    EXPECT_EQ(first[2], u"com.apple.TimeMachine."_s + first[1] + u".local"_s);
    // For a system-update snapshot the middle field is the number instead of a date: number 2
    // gives requiredByMacOS, 2 and com.apple.os.update-2.
    EXPECT_EQ(lines[1], u"requiredByMacOS\t"_s + pre + u"\tcom.apple.os.update-"_s + pre);
    EXPECT_EQ(lines.mid(2), (QStringList { u"destination: none"_s, u"reclaimable: none"_s }));

    // The system-update one is refused with the manager's message; the other goes.
    const ToolRun refused = snapshotsTool({ u"delete"_s, u"com.apple.os.update-"_s + pre });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        refused.err, "Snapshot com.apple.os.update-" + pre.toUtf8() + " is required by macOS and can't be removed.\n");
    // The name is passed exactly as the list printed it, so list output can be fed straight to
    // delete.
    const ToolRun deleted = snapshotsTool({ u"delete"_s, first[2] });
    EXPECT_EQ(deleted.status, 0) << deleted.err.toStdString();
    EXPECT_EQ(deleted.out, "Deleted " + first[2].toUtf8() + "\n");
    const ToolRun after = snapshotsTool({ u"list"_s });
    // The three other lines must come back unchanged, which also shows that the refused delete
    // removed nothing.
    EXPECT_EQ(
        QString::fromUtf8(after.out).split(u'\n', Qt::SkipEmptyParts), (QStringList { lines[1], lines[2], lines[3] }));
}
