// The remembered pairs: how each kind is drawn, the tests of both sides before a restore
// (missing folders, an unplugged drive, removed and real WebDAV remotes), the restore that
// pairs, and pinning, forgetting and clearing on the real pair history.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "Cloud/RemoteManager.h"
#include "Platform/PlatformTools.h"
#include "Transfers/PairHistory.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Color = TwoPaneWindowModel::ToastColor;
using KindTint = TwoPaneWindowModel::PairTint;

// These are static functions, so no window model is made. Merge, SendHere and Copy share the
// Accent tint, which leaves the symbol and the tooltip to tell them apart.
TEST(TwoPaneRecentPairKindTest, EachKindHasItsSymbolTooltipAndColour)
{
    // The rows are written by hand, so a kind added to PairKind is tested only once it gets a row
    // here.
    const struct {
        PairKind kind;
        const char16_t *symbol;
        const char16_t *tooltip;
        KindTint tint;
    } rows[] = {
        { PairKind::Pair, u"link.circle.fill", u"Manually paired", KindTint::Green },
        { PairKind::Move, u"arrow.right.doc.on.clipboard", u"Last action: Move", KindTint::Red },
        { PairKind::Merge, u"rectangle.stack.fill.badge.plus", u"Last action: Merge", KindTint::Accent },
        { PairKind::Relocate, u"arrow.up.right.square.fill", u"Last action: Relocate", KindTint::Indigo },
        { PairKind::SendHere, u"arrow.right.circle.fill", u"Last action: Send here", KindTint::Accent },
        { PairKind::Copy, u"doc.on.doc.fill", u"Last action: Copy", KindTint::Accent },
        { PairKind::Sync, u"arrow.left.arrow.right.circle.fill", u"Last action: Sync (mirror)", KindTint::Purple },
    };
    for (const auto &row : rows) {
        const TwoPaneWindowModel::PairKindStyle style = TwoPaneWindowModel::pairKindStyle(row.kind);
        EXPECT_EQ(style.symbol, QString::fromUtf16(row.symbol));
        EXPECT_EQ(style.tooltip, QString::fromUtf16(row.tooltip));
        // The tooltip is streamed so that a failure names its row; the loop then goes on to the
        // next one.
        EXPECT_EQ(TwoPaneWindowModel::pairKindTint(row.kind), row.tint) << style.tooltip.toStdString();
    }
}

// Runs the event loop until the restore ends, for up to a minute, because a remote side can call
// the real rclone. The ASSERT leaves only this helper: after a timeout the calling test goes on
// and fails at its own checks.
void restore(TwoPaneWindowModel &model, const PairRecord &record)
{
    QFuture<void> done = model.restorePair(record);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
}

class TwoPaneRecentPairsTest : public TwoPaneTest
{
protected:
    // The candidates are static state of PlatformTools and outlive the test, so they are set
    // before each test and taken back after it. TearDown also runs when an ASSERT ended the test
    // early.
    void SetUp() override { PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s }); }
    void TearDown() override { PlatformTools::setRcloneCandidatesForTesting(std::nullopt); }

    // Remotes the model lists, from an account script that reports them.
    static void offerRemotes(const QByteArray &json)
    {
        // The quotes around the first EOF keep the shell from expanding anything in the JSON. The
        // closing EOF must stand alone on its line, hence the line breaks around the text.
        CloudHome::writeProgram(RemoteManager::helperScriptPath(),
            "case \"$1\" in remotes-list) cat <<'EOF'\n" + json + "\nEOF\n;; remote-types) echo '[]';; esac");
        // Waits for the new list, because a restore tells a configured remote from a removed one
        // by the names listed.
        awaitFuture(RemoteManager::shared().refresh());
    }
    // The record is not put into the history: restorePair takes it as an argument, so a test can
    // restore a pair that the history doesn't hold.
    static PairRecord pair(const QString &left, const QString &right, PairKind kind = PairKind::Move)
    {
        return PairRecord { left, right, QDateTime::currentDateTimeUtc(), false, kind };
    }
};

// One bad side gives an orange toast that names the side and the reason; two bad sides give a red
// one with a line for each. In both cases nothing else may change.
TEST_F(TwoPaneRecentPairsTest, RefusedSidesLeaveThePanesAndTheHistory)
{
    const QString photos = folder(u"Photos"_s);
    const QString gone = QDir::homePath() + u"/Gone/Photos"_s;
    // Only the name `dav` is offered. The rows that name a remote use `old` or `DAV`, so they are
    // refused by name alone and no server is needed.
    offerRemotes(R"([{"name":"dav","type":"webdav"}])");
    // A side counts as remote when a name stands before its colon. `:dav:Photos` has an empty name
    // and `Photos` has no colon, so both are looked up as local folders and reported as missing,
    // not as unknown remotes.
    const struct {
        const char *name;
        QString left;
        QString right;
        QString toast;
        Color color;
    } rows[] = {
        { "right folder gone", photos, gone,
            u"Can't restore this pair — right side unavailable: folder no longer exists at this path"_s, Color::Orange },
        { "left folder gone", gone, photos,
            u"Can't restore this pair — left side unavailable: folder no longer exists at this path"_s, Color::Orange },
        { "a leading colon is a local path", photos, u":dav:Photos"_s,
            u"Can't restore this pair — right side unavailable: folder no longer exists at this path"_s, Color::Orange },
        { "no colon, no slash: local", u"Photos"_s, photos,
            u"Can't restore this pair — left side unavailable: folder no longer exists at this path"_s, Color::Orange },
        { "both on a removed remote", u"old:Photos"_s, u"old:Backup/Photos"_s,
            u"Can't restore this pair — both sides unavailable:\n"
            u"• Left: remote `old` is no longer configured (Preferences → Accounts)\n"
            u"• Right: remote `old` is no longer configured (Preferences → Accounts)"_s,
            Color::Red },
        { "names compare exactly", photos, u"DAV:Photos"_s,
            u"Can't restore this pair — right side unavailable: remote `DAV` is no longer configured (Preferences → Accounts)"_s,
            Color::Orange },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that the check for an empty history at the end of the loop
        // speaks of this row alone.
        PairHistory::shared().setRecords({});
        auto model = makeModel();
        const QString leftBefore = model->leftPath();
        const QString rightBefore = model->rightPath();
        restore(*model, pair(row.left, row.right));
        EXPECT_EQ(model->statusMessage(), row.toast);
        EXPECT_EQ(model->statusColor(), row.color);
        // In the first row the left folder exists, yet the left pane must not open it: both sides
        // are tested before either pane moves.
        EXPECT_EQ(model->leftPath(), leftBefore);
        EXPECT_EQ(model->rightPath(), rightBefore);
        EXPECT_FALSE(model->isPaired());
        // A restore that pairs writes to the history, as the next test shows, so an empty history
        // proves that the refusal came before that step.
        EXPECT_TRUE(PairHistory::shared().records().isEmpty());
    }
}

// The last path components decide. Photos with Backup/Pictures is only opened, while Photos with
// Backup/Photos is opened and paired.
TEST_F(TwoPaneRecentPairsTest, ARestoreWithMatchingNamesPairsAndOtherwiseOnlyOpens)
{
    const QString photos = folder(u"Photos"_s);
    const QString backup = folder(u"Backup/Photos"_s);
    const QString pictures = folder(u"Backup/Pictures"_s);
    plant(photos, { u"a.jpg"_s });
    PairHistory &history = PairHistory::shared();
    history.record(photos, pictures, PairKind::Move);
    history.record(photos, backup, PairKind::Merge);
    // The history lists the newest pair first, so this pins Photos with Backup/Photos. It is still
    // first after the restore of the other pair below, where first() is used again.
    history.setPinned(history.records().first(), true);
    auto model = makeModel();

    restore(*model, pair(photos, pictures));
    EXPECT_EQ(model->leftPath(), photos);
    EXPECT_EQ(model->rightPath(), pictures);
    EXPECT_FALSE(model->isPaired());
    EXPECT_EQ(model->statusMessage(), u"Loaded paths, but basenames differ — pair manually if you still want this pairing."_s);
    EXPECT_EQ(model->statusColor(), Color::Accent);

    // The left folder stays the same in the second restore, so an empty selection afterwards comes
    // from the restore itself. The ASSERT makes sure that there was something to clear.
    model->setSelected(true, u"a.jpg"_s, TwoPaneWindowModel::Side::Left);
    ASSERT_FALSE(model->leftSelection().isEmpty());
    restore(*model, history.records().first());
    EXPECT_EQ(model->rightPath(), backup);
    EXPECT_TRUE(model->isPaired());
    EXPECT_EQ(model->leftPairRoot(), photos);
    EXPECT_EQ(model->rightPairRoot(), backup);
    EXPECT_TRUE(model->leftSelection().isEmpty());
    EXPECT_EQ(model->statusColor(), Color::Green);
    // Checked without another wait: the future ends only once the pane has its listing.
    EXPECT_EQ(names(model->leftEntries()), QStringList { u"a.jpg"_s });
    // The pinned record keeps its pin and becomes a pairing.
    ASSERT_EQ(history.records().size(), 2);
    // Still two records, so the restore updated the one with the same two paths instead of adding
    // a third. Its kind went from Merge to Pair.
    EXPECT_EQ(history.records().first().rightPath, backup);
    EXPECT_TRUE(history.records().first().isPinned);
    EXPECT_EQ(history.records().first().kind, PairKind::Pair);
}

// Here the remote exists and answers, so a side can fail on its folder and not just on its name.
TEST_F(TwoPaneRecentPairsTest, ARealRemoteSideIsProbed)
{
    const QString served = folder(u"served"_s);
    ASSERT_TRUE(CloudHome::writeFile(served + u"/Album/a.jpg"_s, "a"));
    // Declared before the model and so destroyed after it: the server can answer for as long as
    // the model lives.
    WebDavServer server(served);
    ASSERT_TRUE(server.isRunning());
    // The remote has to be known in two places: in rclone's configuration, which the probe uses,
    // and in the list from the account script, which the test of the name uses.
    m_cloud.rclone({ u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + server.url(), u"vendor=other"_s });
    offerRemotes(R"([{"name":"dav","type":"webdav"}])");
    const QString album = folder(u"Album"_s);
    auto model = makeModel();
    // The remote's root: the name and a colon only.
    EXPECT_EQ(awaitFuture(model->restoreProblem(u"dav:"_s)), std::nullopt);
    // restoreProblem gives nullopt for a side that can be opened, or else the reason. The toast
    // puts that same text after "right side unavailable:".
    EXPECT_EQ(awaitFuture(model->restoreProblem(u"dav:Gone"_s)), u"folder no longer exists at this path"_s);

    // The last component of `dav:Album` is Album, as on the local side, so the restore also pairs.
    restore(*model, pair(album, u"dav:Album"_s));
    EXPECT_EQ(model->rightPath(), u"dav:Album"_s);
    EXPECT_TRUE(model->isPaired());
    restore(*model, pair(album, u"dav:Gone"_s));
    EXPECT_EQ(model->statusMessage(),
        u"Can't restore this pair — right side unavailable: folder no longer exists at this path"_s);
    // The refused restore leaves the right pane on the folder that the earlier one opened.
    EXPECT_EQ(model->rightPath(), u"dav:Album"_s);
}

// These folders need not exist: pinning, forgetting and clearing work on the stored records and
// don't test the paths.
TEST_F(TwoPaneRecentPairsTest, PinForgetAndClearWorkOnTheStoredHistory)
{
    PairHistory &history = PairHistory::shared();
    history.record(u"/a"_s, u"/b"_s, PairKind::Move);
    history.record(u"/c"_s, u"/d"_s, PairKind::Pair);
    history.record(u"/e"_s, u"/f"_s, PairKind::SendHere);
    const PairRecord ab = history.records().last();
    // Pinning moves the oldest record from the end to the front. first() is therefore /a with /b
    // when it is forgotten below, which leaves /e with /f, then /c with /d.
    history.setPinned(ab, true);
    auto model = makeModel();
    // Forgetting works on a pinned pair too.
    model->forgetPair(history.records().first());
    ASSERT_EQ(history.records().size(), 2);
    EXPECT_EQ(history.records().first().id(), u"/e|/f"_s);
    // Pinning a pair that is gone changes nothing.
    history.setPinned(ab, true);
    EXPECT_EQ(history.records().size(), 2);
    // With /e and /f pinned, clearing drops /c with /d and the newly recorded /g with /h. An id is
    // the left and right paths joined by a bar.
    history.setPinned(history.records().first(), true);
    history.record(u"/g"_s, u"/h"_s, PairKind::Merge);
    history.clearUnpinned();
    ASSERT_EQ(history.records().size(), 1);
    EXPECT_EQ(history.records().first().id(), u"/e|/f"_s);
    // Saved (times to the second): a history read afresh from the files holds the same pair.
    PairHistory reread(PairHistory::Options::standard());
    // A second object shares no memory with shared(), so it knows only what was saved. Nothing
    // waits in between: the changes must be on disk when the calls above return.
    ASSERT_EQ(reread.records().size(), 1);
    EXPECT_EQ(reread.records().first().id(), u"/e|/f"_s);
    EXPECT_TRUE(reread.records().first().isPinned);
    EXPECT_EQ(reread.records().first().kind, PairKind::SendHere);
}

// Adds nothing to the drive fixture but a suite name. The pair() helper belongs to the other
// fixture, so the records are written out in full here.
class TwoPaneRecentPairsDriveTest : public TwoPaneDriveTest
{
};

TEST_F(TwoPaneRecentPairsDriveTest, AnUnpluggedDriveIsNamedAndAMissingFolderOnItIsNot)
{
    // The parent of the drive's folder is made the volume root, so that the folder counts as a
    // mount point under it. The folder's own name, NVMe, is what the toast shows.
    m_env.set("VELMORA_TEST_VOLUME_ROOTS", QFileInfo(m_drive.path()).path());
    const QString photos = folder(u"Photos"_s);
    // Projects is not on the drive, so the same path gives two reasons: a missing folder while the
    // drive is mounted, and a missing drive once it is not.
    const QString onDrive = m_drive.path() + u"/Projects"_s;
    auto model = makeModel();
    restore(*model, PairRecord { photos, onDrive, QDateTime::currentDateTimeUtc(), false, PairKind::Move });
    EXPECT_EQ(model->statusMessage(),
        u"Can't restore this pair — right side unavailable: folder no longer exists at this path"_s);
    // Unplugged, the drive leaves its empty folder behind: the drive is what is missing.
    ASSERT_TRUE(m_drive.unplug());
    // The mount folder must still exist here, or the test would not show that an existing folder
    // is not enough for the drive to count as mounted.
    ASSERT_TRUE(QFileInfo(m_drive.path()).isDir());
    EXPECT_EQ(TwoPaneWindowModel::localRestoreProblem(onDrive), u"drive `NVMe` isn't mounted"_s);
    restore(*model, PairRecord { photos, onDrive, QDateTime::currentDateTimeUtc(), false, PairKind::Move });
    EXPECT_EQ(model->statusMessage(), u"Can't restore this pair — right side unavailable: drive `NVMe` isn't mounted"_s);
    EXPECT_EQ(model->statusColor(), Color::Orange);
    ASSERT_TRUE(m_drive.replug());
}

} // namespace
