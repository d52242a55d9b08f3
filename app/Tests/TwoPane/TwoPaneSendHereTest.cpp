// The send-here sheet: its texts and warnings, the remembered choice, and the confirmation that
// turns a selection into one sync job per item, run for real against a WebDAV account.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Platform/PlatformTools.h"
#include "Platform/UserDefaults.h"
#include "Transfers/PairHistory.h"
#include "Cloud/SyncJob.h"
#include "Transfers/SyncManager.h"
#include "TwoPane/Views/SendHereSheet.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;
using SendOp = SendHereOperation;

// Key under which the confirmed choice is stored. Set-up and tear-down both remove it, so no test
// starts from a choice another one left.
const QString kDefaultKey = QString::fromUtf16(SendHereOperationDefaults::kKey);

// Puts the left pane at a Photos folder of three files plus a trip subfolder, which gives the
// tests both kinds of item: a file that must arrive as a file and a folder that must arrive as a
// folder.
class TwoPaneSendHereSheetTest : public TwoPaneTest
{
protected:
    void SetUp() override
    {
        // Narrows the rclone lookup to this one path while a test runs. TearDown passes nullopt so
        // that the override does not reach later tests.
        PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
        UserDefaults::shared().remove(kDefaultKey);
        m_photos = folder(u"Photos"_s);
        // The content carries the file's own name, so b.jpg holds "photo b.jpg" and the WebDAV
        // test can tell by reading it back that the right file arrived under that name.
        for (const char *name : { "a.jpg", "b.jpg", "c.jpg" })
            ASSERT_TRUE(CloudHome::writeFile(m_photos + u'/' + QLatin1StringView(name), QByteArray("photo ") + name));
        ASSERT_TRUE(CloudHome::writeFile(m_photos + u"/trip/d.jpg"_s, "photo d"));
        TwoPaneWindowModel::Hooks hooks;
        // The hook captures the fixture itself, which is fine because TearDown destroys the model
        // while the counter still exists.
        hooks.openTransfersWindow = [this] { ++m_transfersOpened; };
        m_model = makeModel(std::move(hooks));
        m_model->jump(Side::Left, m_photos);
    }
    void TearDown() override
    {
        // The model goes first, while the shared manager it queued its jobs in still exists.
        // Resetting the manager afterwards drops those jobs, so a test may end without waiting for
        // them.
        m_model.reset();
        SyncManager::resetSharedForTesting();
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
        UserDefaults::shared().remove(kDefaultKey);
    }

    // The three photos and the folder, as they were before a move took them.
    void replantPhotos()
    {
        for (const char *name : { "a.jpg", "b.jpg", "c.jpg" })
            ASSERT_TRUE(CloudHome::writeFile(m_photos + u'/' + QLatin1StringView(name), QByteArray("photo ") + name));
        ASSERT_TRUE(CloudHome::writeFile(m_photos + u"/trip/d.jpg"_s, "photo d"));
        // The pane's listing dates from before the files were put back. Listing it again brings
        // the names back before a test ticks them.
        m_model->reloadLeftPane();
    }

    // Serves a new folder over WebDAV and registers it as the rclone remote "dav", so that a path
    // such as dav:Linked/trip leads to it. A failed ASSERT in here leaves just this helper, which
    // is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void startWebDav()
    {
        m_served = folder(u"served"_s);
        m_server = std::make_unique<WebDavServer>(m_served);
        ASSERT_TRUE(m_server->isRunning());
        m_cloud.rclone(
            { u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + m_server->url(), u"vendor=other"_s });
    }

    // Ticks the names on the left and asks to send them right; the request it made.
    TwoPaneWindowModel::SendHereRequest requestFor(const QStringList &names, const QString &destination)
    {
        // Where the items go is the folder the right pane shows, so the jump has to come before
        // the request. Right-hand ticks left by an earlier round are cleared with it.
        m_model->jump(Side::Right, destination);
        m_model->clearSelection(Side::Right);
        for (const QString &name : names)
            m_model->setSelected(true, name, Side::Left);
        m_model->sendHere(Side::Left, Side::Right);
        // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
        // On failure the status message is printed and an empty request is returned, so the
        // caller's own checks still run.
        EXPECT_TRUE(m_model->sendHereRequest.has_value()) << m_model->statusMessage().value_or(QString()).toStdString();
        return m_model->sendHereRequest.value_or(TwoPaneWindowModel::SendHereRequest {});
    }

    // Reads the job list back from disk instead of asking the manager, which shows that the jobs
    // were written out. Accepts either a bare array or an object with a "jobs" array. A file that
    // can't be opened gives an empty array, which the caller's size check then catches.
    static QJsonArray storedJobs()
    {
        QFile file(QDir::homePath() + u"/.velmora/sync/jobs.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isArray())
            return document.array();
        return document.object().value(u"jobs"_s).toArray();
    }

    // Runs the event loop for up to 120 s until the jobs have stopped. Failed and canceled jobs
    // count as ended too, so a caller that needs success must check the states itself. An empty
    // job list returns true at once, since all_of holds for no elements.
    static bool awaitJobsEnded()
    {
        return QTest::qWaitFor(
            [] {
                const auto jobs = SyncManager::shared().jobs();
                return std::all_of(jobs.begin(), jobs.end(), [](const auto &job) {
                    const JobState state = job->state();
                    return state == JobState::Completed || state == JobState::Failed || state == JobState::Canceled;
                });
            },
            120000);
    }

    QString m_photos;
    QString m_served;
    // Null unless a test calls startWebDav. It is released with the fixture, after TearDown has
    // dropped the model and the shared manager, so it outlives the jobs that talk to it.
    std::unique_ptr<WebDavServer> m_server;
    std::unique_ptr<TwoPaneWindowModel> m_model;
    int m_transfersOpened = 0;
};

TEST_F(TwoPaneSendHereSheetTest, HeadlineCountsItemsAndPathsJoinWithOneSlash)
{
    TwoPaneWindowModel::SendHereRequest request;
    request.itemNames = { u"a"_s };
    // One item takes the singular "item"; the request of three below takes the plural.
    EXPECT_EQ(TwoPaneWindowModel::sendHereHeadline(request), u"Send 1 item — choose how"_s);
    request.itemNames = { u"a"_s, u"b"_s, u"c"_s };
    EXPECT_EQ(TwoPaneWindowModel::sendHereHeadline(request), u"Send 3 items — choose how"_s);
    // A trailing slash on the folder is not doubled, and "/" alone gives "/x.jpg". A bare remote
    // also gets a slash here: "dav:" becomes "dav:/x.jpg", whereas opening an entry at a remote's
    // root gives "r:both" without one.
    const struct {
        QString folder;
        QString joined;
    } rows[] = {
        { u"/Users/me/Photos"_s, u"/Users/me/Photos/x.jpg"_s },
        { u"/Users/me/Photos/"_s, u"/Users/me/Photos/x.jpg"_s },
        { u"/"_s, u"/x.jpg"_s },
        { u"dav:Album"_s, u"dav:Album/x.jpg"_s },
        { u"dav:Album/"_s, u"dav:Album/x.jpg"_s },
        { u"dav:"_s, u"dav:/x.jpg"_s },
    };
    for (const auto &row : rows)
        EXPECT_EQ(TwoPaneWindowModel::sendHereJoin(row.folder, u"x.jpg"_s), row.joined) << row.folder.toStdString();
}

TEST_F(TwoPaneSendHereSheetTest, TheStoredDefaultIsPreselected)
{
    // A stored value counts when it is exactly one of the raw values. Nothing stored, another
    // letter case ("Move_Merge"), an unknown word ("move") and a number (3) fall back to
    // CopyMerge.
    const struct {
        std::optional<QVariant> stored;
        SendOp expected;
    } rows[] = {
        { std::nullopt, SendOp::CopyMerge },
        { QVariant(u"move_merge"_s), SendOp::MoveMerge },
        { QVariant(u"copy_overwrite"_s), SendOp::CopyOverwrite },
        { QVariant(u"Move_Merge"_s), SendOp::CopyMerge },
        { QVariant(u"move"_s), SendOp::CopyMerge },
        { QVariant(3), SendOp::CopyMerge },
    };
    const QString destination = folder(u"Out"_s);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored ? row.stored->toString().toStdString() : "nothing");
        if (row.stored)
            UserDefaults::shared().setValue(kDefaultKey, *row.stored);
        else
            UserDefaults::shared().remove(kDefaultKey);
        // Puts the model on an operation other than the expected one, so the check below can't
        // pass on a value that was there before. With the present rows this is MoveOverwrite each
        // time; the other branch serves a row that expects MoveOverwrite.
        m_model->sendHereOperation = SendOp::MoveOverwrite == row.expected ? SendOp::CopyMerge : SendOp::MoveOverwrite;
        requestFor({ u"a.jpg"_s }, destination);
        EXPECT_EQ(m_model->sendHereOperation, row.expected);
        // The request and the tick are both dropped, so the next row asks again from a clean
        // state.
        m_model->cancelSendHere();
        m_model->clearSelection(Side::Left);
    }
}

TEST_F(TwoPaneSendHereSheetTest, WarningsFollowTheChoiceAndTheDestination)
{
    // The overwrite warning depends on the operation alone, the cloud-move warning on a move and a
    // cloud destination together. MoveOverwrite to the cloud therefore shows both, and CopyMerge
    // shows neither wherever it goes.
    const struct {
        SendOp operation;
        bool cloud;
        bool overwrite;
        bool cloudMove;
    } rows[] = {
        { SendOp::CopyOverwrite, false, true, false },
        { SendOp::CopyOverwrite, true, true, false },
        { SendOp::CopyMerge, false, false, false },
        { SendOp::CopyMerge, true, false, false },
        { SendOp::MoveOverwrite, false, true, false },
        { SendOp::MoveOverwrite, true, true, true },
        { SendOp::MoveMerge, false, false, false },
        { SendOp::MoveMerge, true, false, true },
    };
    for (const auto &row : rows) {
        const QString raw = SendHereOperations::rawValue(row.operation);
        SCOPED_TRACE(raw.toStdString() + (row.cloud ? " to the cloud" : " locally"));
        // The request is filled in by hand instead of through sendHere, so the cloud rows need no
        // server and no remote called "dav".
        TwoPaneWindowModel::SendHereRequest request;
        request.id = QUuid::createUuid();
        request.sourcePath = m_photos;
        request.destinationPath = row.cloud ? u"dav:Album"_s : folder(u"Out"_s);
        request.destinationIsCloud = row.cloud;
        request.itemNames = { u"a.jpg"_s, u"b.jpg"_s };
        m_model->sendHereRequest = request;
        // Back to CopyMerge for each row, or the pick from the row before would carry over into
        // the new sheet.
        m_model->sendHereOperation = SendOp::CopyMerge;
        SendHereSheet sheet(*m_model, request, nullptr);
        // The option buttons are found by the operation's raw value, so changing a raw value also
        // changes the object names that tests look up.
        sheet.findChild<QPushButton *>(u"sendHereOption_"_s + raw)->click();
        EXPECT_EQ(m_model->sendHereOperation, row.operation);
        // The sheet is not shown in this test, so isVisible would be false for its children
        // whatever the choice. isHidden tells whether the warning itself was hidden.
        EXPECT_EQ(!sheet.findChild<QWidget *>(u"overwriteWarning"_s)->isHidden(), row.overwrite);
        EXPECT_EQ(!sheet.findChild<QWidget *>(u"cloudMoveWarning"_s)->isHidden(), row.cloudMove);
        EXPECT_EQ(sheet.findChild<QPushButton *>(u"sendHereConfirm"_s)->text(), SendHereOperations::title(row.operation));
        EXPECT_EQ(sheet.findChild<QLabel *>(u"sendHereHeadline"_s)->text(), u"Send 2 items — choose how"_s);
        EXPECT_EQ(sheet.findChild<QLabel *>(u"sendHereDestination"_s)->text(), request.destinationPath);
        // Picking is not confirming: nothing is stored, nothing queued.
        EXPECT_FALSE(UserDefaults::shared().value(kDefaultKey).isValid());
        EXPECT_TRUE(SyncManager::shared().jobs().isEmpty());
    }
}

TEST_F(TwoPaneSendHereSheetTest, CancelKeepsTheStoredDefaultAndQueuesNothing)
{
    // The stored default, the pick made in the sheet and the plain fallback are three different
    // operations here, so the checks below can tell which of them was used.
    saveSendHereDefault(SendOp::MoveMerge);
    const TwoPaneWindowModel::SendHereRequest request = requestFor({ u"a.jpg"_s }, folder(u"Out"_s));
    {
        // The braces end the sheet's life before the second request further down is made.
        SendHereSheet sheet(*m_model, request, nullptr);
        sheet.choose(SendOp::CopyOverwrite);
        sheet.findChild<QPushButton *>(u"sendHereCancel"_s)->click();
    }
    EXPECT_FALSE(m_model->sendHereRequest.has_value());
    EXPECT_EQ(UserDefaults::shared().value(kDefaultKey).toString(), u"move_merge"_s);
    EXPECT_TRUE(SyncManager::shared().jobs().isEmpty());
    // Cancelling leaves the tick in place, so the user can ask again without selecting anew.
    EXPECT_EQ(m_model->leftSelection(), (QSet<QString> { u"a.jpg"_s }));
    EXPECT_EQ(m_transfersOpened, 0);
    // The next sheet starts from the stored default, not from the pick.
    m_model->sendHere(Side::Left, Side::Right);
    EXPECT_EQ(m_model->sendHereOperation, SendOp::MoveMerge);
}

TEST_F(TwoPaneSendHereSheetTest, ConfirmingQueuesOneJobPerItemAndReports)
{
    // Four operations are spread over three job modes. Both overwrite operations run as
    // sync_one_way, and the move differs by its purgeSource step after success. MoveMerge uses the
    // mode "move" and needs no such step.
    const struct {
        SendOp operation;
        const char *mode;
        const char *after;
        QString title;
    } rows[] = {
        { SendOp::CopyOverwrite, "sync_one_way", "none", u"Copy (Overwrite)"_s },
        { SendOp::CopyMerge, "copy", "none", u"Copy (Merge)"_s },
        { SendOp::MoveOverwrite, "sync_one_way", "purgeSource", u"Move (Overwrite)"_s },
        { SendOp::MoveMerge, "move", "none", u"Move (Merge)"_s },
    };
    int opened = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.mode);
        // Drops the jobs of the row before, so the count of 3 below covers this row's jobs alone.
        SyncManager::shared().setJobs({});
        // A destination of its own for each operation, so files delivered by one row are not
        // already there for the next.
        const QString destination = folder(u"Out/"_s + SendHereOperations::rawValue(row.operation));
        replantPhotos();
        const TwoPaneWindowModel::SendHereRequest request
            = requestFor({ u"a.jpg"_s, u"trip"_s, u"b.jpg"_s }, destination);
        SendHereSheet sheet(*m_model, request, nullptr);
        sheet.choose(row.operation);
        sheet.findChild<QPushButton *>(u"sendHereConfirm"_s)->click();
        // Confirming is what stores the choice as the new default, unlike picking an option.
        EXPECT_EQ(UserDefaults::shared().value(kDefaultKey).toString(), SendHereOperations::rawValue(row.operation));
        EXPECT_EQ(m_model->statusMessage(), row.title + u" — 3 items — see Transfers for progress."_s);
        EXPECT_EQ(m_model->statusColor(), Color::Accent);
        EXPECT_TRUE(m_model->leftSelection().isEmpty());
        EXPECT_FALSE(m_model->sendHereRequest.has_value());
        // The expected count goes up by one per row: a confirmation opens the Transfers window
        // once, not once per item.
        EXPECT_EQ(m_transfersOpened, ++opened);
        // The newest pair is at the front of the records.
        const PairRecord &pair = m_model->pairHistory().records().front();
        EXPECT_EQ(pair.kind, PairKind::SendHere);
        EXPECT_EQ(pair.leftPath, m_photos);
        EXPECT_EQ(pair.rightPath, destination);
        const QJsonArray stored = storedJobs();
        // ASSERT, because the loop below would check nothing if the list came back empty.
        ASSERT_EQ(stored.size(), 3);
        QStringList sources;
        for (const QJsonValue &value : stored) {
            const QJsonObject job = value.toObject();
            EXPECT_EQ(job.value(u"mode"_s).toString(), QLatin1StringView(row.mode));
            EXPECT_EQ(job.value(u"postSuccessAction"_s).toString(), QLatin1StringView(row.after));
            // The item is recognised by its source path, so the check does not depend on the order
            // in which the jobs were stored; the names are sorted before they are compared.
            const QString name = QFileInfo(job.value(u"source"_s).toString()).fileName();
            sources.append(name);
            EXPECT_EQ(job.value(u"source"_s).toString(), m_photos + u'/' + name);
            EXPECT_EQ(job.value(u"destination"_s).toString(), destination + u'/' + name);
            // The folder "trip" must not be marked as a file item, and the two photos must be.
            EXPECT_EQ(job.value(u"isFileItem"_s).toBool(), name != u"trip"_s) << name.toStdString();
        }
        sources.sort();
        EXPECT_EQ(sources, (QStringList { u"a.jpg"_s, u"b.jpg"_s, u"trip"_s }));
        // The next row empties the job list and plants the photos again, which must not happen
        // under jobs that are still running.
        ASSERT_TRUE(awaitJobsEnded());
    }
}

TEST_F(TwoPaneSendHereSheetTest, FromTheRightPaneThePairIsRecordedBySide)
{
    const QString out = folder(u"Out"_s);
    // Written before the jump, so that the listing the jump makes already holds z.txt and the tick
    // finds it.
    ASSERT_TRUE(CloudHome::writeFile(out + u"/z.txt"_s, "z"));
    m_model->jump(Side::Right, out);
    m_model->setSelected(true, u"z.txt"_s, Side::Right);
    m_model->sendHere(Side::Right, Side::Left);
    ASSERT_TRUE(m_model->sendHereRequest.has_value());
    // Calls the model directly with the operation, without a sheet in between.
    m_model->performSendHere(*m_model->sendHereRequest, SendOp::CopyMerge);
    const PairRecord &pair = m_model->pairHistory().records().front();
    // The record follows the panes, not the direction of the transfer: although the items go from
    // right to left, Photos stays the left path and Out the right one.
    EXPECT_EQ(pair.leftPath, m_photos);
    EXPECT_EQ(pair.rightPath, out);
    EXPECT_TRUE(m_model->rightSelection().isEmpty());
    EXPECT_EQ(m_model->statusMessage(), u"Copy (Merge) — 1 item — see Transfers for progress."_s);
}

TEST_F(TwoPaneSendHereSheetTest, ToastsClearOnlyWhenUnchanged)
{
    // The expiry runs on the test's m_timers, so the times below are exact and no real waiting
    // takes place.
    m_model->showToast(u"first"_s, Color::Green);
    m_timers.advance(std::chrono::milliseconds(2000));
    m_model->showToast(u"second"_s, Color::Orange);
    // The clock is now at 4500 ms: "first" would be 4500 ms old and "second" is 2500 ms old. The
    // expiry of "first" has come due and must leave the other text alone.
    m_timers.advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(m_model->statusMessage(), u"second"_s);
    // At 6000 ms "second" is 4000 ms old and has expired.
    m_timers.advance(std::chrono::milliseconds(1500));
    EXPECT_FALSE(m_model->statusMessage().has_value());
    // Expiry clears the text and leaves the colour as it was.
    EXPECT_EQ(m_model->statusColor(), Color::Orange);
    // The same text twice: the first showing's expiry clears it.
    m_model->showToast(u"same"_s, Color::Blue);
    m_timers.advance(std::chrono::milliseconds(1000));
    m_model->showToast(u"same"_s, Color::Blue);
    // The second showing is 3000 ms old here and the first 4000 ms. Expiry compares the text, so
    // it can't tell the two showings apart.
    m_timers.advance(std::chrono::milliseconds(3000));
    EXPECT_FALSE(m_model->statusMessage().has_value());
}

TEST_F(TwoPaneSendHereSheetTest, EveryOperationDeliversFilesAsFilesToWebDav)
{
    ASSERT_NO_FATAL_FAILURE(startWebDav());
    const struct {
        SendOp operation;
        bool removesSource;
    } rows[] = {
        { SendOp::CopyOverwrite, false },
        { SendOp::CopyMerge, false },
        { SendOp::MoveOverwrite, true },
        { SendOp::MoveMerge, true },
    };
    for (const auto &row : rows) {
        const QString raw = SendHereOperations::rawValue(row.operation);
        SCOPED_TRACE(raw.toStdString());
        SyncManager::shared().setJobs({});
        replantPhotos();
        // Each operation gets its own folder on the remote, such as dav:move_merge, so the
        // listings below hold what this row delivered and nothing else.
        const QString album = u"dav:"_s + raw;
        const TwoPaneWindowModel::SendHereRequest request
            = requestFor({ u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"trip"_s }, album);
        // The jump to a cloud folder lists it in the background; the transfer starts once that
        // listing has ended.
        ASSERT_TRUE(waitForRightPane(*m_model));
        m_model->performSendHere(request, row.operation);
        ASSERT_EQ(SyncManager::shared().jobs().size(), 4);
        ASSERT_TRUE(awaitJobsEnded());
        // A failed job prints its whole log, which is where the reason given by the transfer is to
        // be found.
        for (const auto &job : SyncManager::shared().jobs())
            EXPECT_EQ(job->state(), JobState::Completed) << job->log().join(u'\n').toStdString();
        // Files arrive as files (a folder would list as "a.jpg/"), the folder as a folder.
        EXPECT_EQ(m_cloud.listSorted(album), (QStringList { u"a.jpg"_s, u"b.jpg"_s, u"c.jpg"_s, u"trip/"_s }));
        EXPECT_EQ(m_cloud.listSorted(album + u"/trip"_s), QStringList { u"d.jpg"_s });
        // Reading the content back shows that the file arrived with its own bytes, not just under
        // its name.
        EXPECT_EQ(m_cloud.rclone({ u"cat"_s, album + u"/b.jpg"_s }), u"photo b.jpg"_s);
        // MoveOverwrite alone removes its source in a separate step after the copy, so "Completed"
        // does not yet mean that the photos are gone. Without this wait the checks below could run
        // too early.
        if (row.operation == SendOp::MoveOverwrite) {
            // The removal follows the completed job: wait for its line in each job's log.
            ASSERT_TRUE(QTest::qWaitFor(
                [] {
                    const auto jobs = SyncManager::shared().jobs();
                    return std::all_of(jobs.begin(), jobs.end(), [](const auto &job) {
                        return job->log().filter(u"Source purge"_s).size() > 0;
                    });
                },
                60000));
        }
        for (const char *name : { "a.jpg", "b.jpg", "c.jpg", "trip/d.jpg" })
            EXPECT_EQ(QFileInfo::exists(m_photos + u'/' + QLatin1StringView(name)), !row.removesSource) << name;
        // A move takes its folder along: no emptied folder stays behind.
        EXPECT_EQ(QFileInfo::exists(m_photos + u"/trip"_s), !row.removesSource);
    }
}

TEST_F(TwoPaneSendHereSheetTest, AFolderHoldingALinkKeepsItsSourceAfterAMove)
{
    ASSERT_NO_FATAL_FAILURE(startWebDav());
    // The link is an item that the transfer leaves behind: the remote ends up with d.jpg alone.
    // Purging the source folder would then delete something that was not delivered.
    ASSERT_TRUE(QFile::link(m_photos + u"/a.jpg"_s, m_photos + u"/trip/link.jpg"_s));
    m_model->reloadLeftPane();
    const TwoPaneWindowModel::SendHereRequest request = requestFor({ u"trip"_s }, u"dav:Linked"_s);
    m_model->performSendHere(request, SendOp::MoveOverwrite);
    // The text "Source purge" begins the skipped line as well, so this wait ends whichever way the
    // purge went. The check for "skipped: " below tells the outcomes apart.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const auto jobs = SyncManager::shared().jobs();
            return jobs.size() == 1 && jobs.front()->log().filter(u"Source purge"_s).size() > 0;
        },
        120000));
    const auto job = SyncManager::shared().jobs().front();
    // Skipping the purge does not turn the job into a failure, since the copy itself succeeded.
    EXPECT_EQ(job->state(), JobState::Completed);
    EXPECT_FALSE(job->log().filter(u"Source purge skipped: "_s).isEmpty()) << job->log().join(u'\n').toStdString();
    // Both the delivered file and the link must still be there; the folder is kept whole, not
    // thinned out.
    EXPECT_TRUE(QFileInfo::exists(m_photos + u"/trip/d.jpg"_s));
    EXPECT_TRUE(QFileInfo(m_photos + u"/trip/link.jpg"_s).isSymLink());
    EXPECT_EQ(m_cloud.listSorted(u"dav:Linked/trip"_s), QStringList { u"d.jpg"_s });
}

} // namespace
