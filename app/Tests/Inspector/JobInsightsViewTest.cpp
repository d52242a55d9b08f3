// The Job Insights window over the real background-job store and its file in the test's home.
#include "Inspector/Views/JobInsightsView.h"

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/StateFiles.h"
#include "Foundation/Views/MakeWindow.h"
#include "Foundation/Views/RebuiltWindowContent.h"
#include "Inspector/Views/JobInsightCardView.h"
#include "InspectorTestSupport.h"
#include "Support/HiddenWindowsReleased.h"
#include "Support/QtPrinters.h"
#include "Support/RealPeer.h"
#include "Support/RootWindowPixels.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The view is given no clock of its own to use, so the records are dated back from the real time,
// taken once at program start.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

BackgroundIssue issue(const QString &signature,
    const QString &message,
    qint64 count,
    qint64 secondsAgo,
    std::optional<QString> item = std::nullopt)
{
    BackgroundIssue out;
    out.signature = signature;
    out.feature = TransferService::AutoSync;
    out.message = message;
    out.itemName = item;
    out.count = count;
    out.firstSeen = kNow.addSecs(-7200).toUTC();
    out.lastSeen = kNow.addSecs(-secondsAgo).toUTC();
    // A QTime built from hour, minute and second drops the milliseconds. This can only move the
    // moment back, by less than a second, so an issue dated 60 seconds ago never reads as younger
    // than a minute.
    out.firstSeen.setTime(
        QTime(out.firstSeen.time().hour(), out.firstSeen.time().minute(), out.firstSeen.time().second()));
    out.lastSeen.setTime(QTime(out.lastSeen.time().hour(), out.lastSeen.time().minute(), out.lastSeen.time().second()));
    return out;
}

// A record with runs is dated 300 seconds back, which the card shows as "ran 5 min. ago"; with 0
// runs the date stays as fresh() left it.
BackgroundJob record(JobKind kind, std::optional<JobOutcome> outcome, qint64 runs, qint64 succeeded, qint64 failed)
{
    BackgroundJob job = BackgroundJob::fresh(kind);
    job.lastOutcome = outcome;
    job.totalRuns = runs;
    job.succeeded = succeeded;
    job.failed = failed;
    if (runs > 0) {
        QDateTime ran = kNow.addSecs(-300).toUTC();
        ran.setTime(QTime(ran.time().hour(), ran.time().minute(), ran.time().second()));
        job.lastRunAt = ran;
    }
    return job;
}

QString labelText(const QWidget *card, const QString &name)
{
    const auto *label = card->findChild<QLabel *>(name);
    return label ? label->text() : u"<none>"_s;
}

// findChildren goes through the object tree in child order, so the list also shows the order in
// which a card holds its rows. An empty list means that the card has no such label.
QStringList labelTexts(const QWidget *card, const QString &name)
{
    QStringList out;
    for (const QLabel *label : card->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

// Writes a jobs file, loads it through a real store and shows the view on it, so a test body
// starts with drawn cards. The four records cover different states: failed with issues, partial,
// succeeded with an earlier failure, and succeeded with an issue left over.
class JobInsightsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BackgroundJob autoSync = record(JobKind::AutoSync, JobOutcome::Failed, 3, 2, 1);
        // The older issue comes first here, so the newest-first order on the card has to come from
        // sorting. Its count of 3 is also what brings up the "keep failing" sentence.
        autoSync.issues = {
            issue(u"auto-old"_s, u"Couldn't move a file that was open."_s, 3, 3600, u"Report – final.pdf"_s),
            issue(u"auto-new"_s, u"The drive was busy."_s, 1, 60)
        };
        // Partial and without issues: the badge reads Attention, but the job is not counted in the
        // subtitle and its card stays closed.
        BackgroundJob fileMoves = record(JobKind::FileMoves, JobOutcome::Partial, 1, 1, 0);
        fileMoves.lastSummary = u"Moved 3 of 4 files."_s;
        BackgroundJob apps = record(JobKind::AppsRelocator, JobOutcome::Ok, 13, 12, 1);
        apps.bytesHandled = 3200000000;
        apps.itemsHandled = 12;
        // The last outcome is Ok, so the issue alone makes this job need attention; dismissing it
        // leaves a healthy record.
        BackgroundJob transfers = record(JobKind::CloudTransfers, JobOutcome::Ok, 2, 2, 0);
        transfers.issues = { issue(
            u"cloud-one"_s, u"A name had characters the cloud refuses."_s, 2, 120, u"a:b?.txt"_s) };
        QByteArray lines;
        for (const BackgroundJob &job : { autoSync, fileMoves, apps, transfers })
            lines += QByteArray::fromStdString(job.toJson().dump()) + '\n';
        // An unknown kind and a line that is not JSON: loading must get past both and still yield
        // the four records before them.
        lines += "{\"kind\":\"not_a_kind\"}\nnot json\n";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(jobsFile()).path()));
        ASSERT_TRUE(TreeFiles::writeFile(jobsFile(), lines, 0600));
        // The file has to be complete before this point, as the store loads it from here on, and
        // the load ends later, which is why the view waits for it.
        store = std::make_unique<BackgroundJobsStore>(BackgroundJobsStore::Options::standard());
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->initialLoadComplete(); }, 10000));
        view = std::make_unique<JobInsightsView>(*store);
        view->resize(600, 900);
        view->setWindowTitle(u"Velmora — Job Insights"_s);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The test bodies look for cards straight away, so the cards are brought up to date here.
        view->renderNow();
    }

    QString jobsFile() const
    {
        return home.file(u".velmora/state/background-jobs.ndjson"_s);
    }
    // Looked up by object name on each call, so that the result stays right when a render replaces
    // the cards. Don't keep the pointer across a click or a store change.
    JobInsightCardView *card(JobKind kind) const
    {
        return view->findChild<JobInsightCardView *>(u"card-"_s + rawValue(kind));
    }
    // The status word is read from the badge's accessible name, which also pins what a screen
    // reader is told.
    QString badge(JobKind kind) const
    {
        const auto *label = card(kind)->findChild<QLabel *>(u"statusBadge"_s);
        return label ? label->accessibleName() : QString();
    }
    // A failed assertion in here leaves only this helper, and the calling test carries on. The
    // short wait at the end lets the event loop deliver the redraw that the click causes.
    void clickDetails(JobKind kind)
    {
        auto *button = card(kind)->findChild<QPushButton *>(u"detailsButton"_s);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return card(kind) != nullptr; }, 2000));
        QTest::qWait(20);
    }

    // Members are destroyed in reverse order: first the view, then the store it refers to, then
    // the home with the store's file. Keep this order when adding members.
    TempHome home;
    std::unique_ptr<BackgroundJobsStore> store;
    std::unique_ptr<JobInsightsView> view;
};

} // namespace

TEST_F(JobInsightsViewTest, CardsShowStatusCountsSentencesAndIssues)
{
    EXPECT_EQ(view->minimumSize(), QSize(600, 520));
    // The two are auto-sync, which failed, and cloud transfers, which has an issue. File moves was
    // only partial and does not count.
    EXPECT_EQ(view->subtitleText(), u"2 jobs need a look."_s);
    // Four kinds have a record in the file, so the other nine cards stand for kinds without one;
    // the unknown kind adds no card.
    EXPECT_EQ(view->findChildren<JobInsightCardView *>().size(), 13);

    const JobInsightCardView *autoSync = card(JobKind::AutoSync);
    EXPECT_EQ(badge(JobKind::AutoSync), u"Needs attention"_s);
    EXPECT_EQ(labelText(autoSync, u"lastRun"_s), u"ran 5 min. ago"_s);
    EXPECT_EQ(labelText(autoSync, u"counts"_s), u"2 successful · 1 didn't finish"_s);
    EXPECT_EQ(autoSync->findChild<QPushButton *>(u"detailsButton"_s)->text(), u"2 issues · details"_s);
    // Opened by itself: its sentences and its issues, newest first, with the repeat badge.
    EXPECT_EQ(labelTexts(autoSync, u"sentence"_s),
        (QStringList { u"Some files keep failing and are being skipped — your originals are safe."_s,
            u"Most runs succeed; 1 didn't finish."_s }));
    EXPECT_EQ(labelTexts(autoSync, u"issueMessage"_s),
        (QStringList { u"The drive was busy."_s, u"Couldn't move a file that was open."_s }));
    // The two issues have counts of 3 and 1, and one badge is expected: a count of 1 shows none.
    EXPECT_EQ(labelTexts(autoSync, u"countBadge"_s), QStringList { u"×3"_s });
    EXPECT_EQ(labelTexts(autoSync, u"lastSeen"_s), (QStringList { u"1 min. ago"_s, u"1 hr. ago"_s }));
    EXPECT_EQ(autoSync->findChild<QPushButton *>(u"dismissButton"_s)->toolTip(),
        u"Dismiss this notice. Your files aren't affected."_s);

    EXPECT_EQ(badge(JobKind::FileMoves), u"Attention"_s);
    EXPECT_EQ(labelText(card(JobKind::FileMoves), u"summary"_s), u"Moved 3 of 4 files."_s);
    EXPECT_EQ(card(JobKind::FileMoves)->findChild<QPushButton *>(u"detailsButton"_s)->text(), u"Details"_s);
    // The Details button is there because the record has a sentence to tell, but a closed card
    // creates no sentence labels.
    EXPECT_TRUE(labelTexts(card(JobKind::FileMoves), u"sentence"_s).isEmpty());

    // One failure among 13 runs does not matter here: the badge follows the last outcome, which
    // was Ok.
    EXPECT_EQ(badge(JobKind::AppsRelocator), u"Healthy"_s);
    EXPECT_EQ(labelText(card(JobKind::AppsRelocator), u"counts"_s), u"12 successful · 1 didn't finish"_s);
    EXPECT_TRUE(labelTexts(card(JobKind::AppsRelocator), u"sentence"_s).isEmpty());

    EXPECT_EQ(badge(JobKind::CloudTransfers), u"Attention"_s);
    EXPECT_EQ(labelTexts(card(JobKind::CloudTransfers), u"countBadge"_s), QStringList { u"×2"_s });
    EXPECT_EQ(labelTexts(card(JobKind::CloudTransfers), u"itemName"_s), QStringList { u"a:b?.txt"_s });

    // A kind with no record in the file: its card has a title and a schedule, but neither a counts
    // label nor a Details button, as there is nothing to open.
    const JobInsightCardView *collab = card(JobKind::CollabSync);
    EXPECT_EQ(badge(JobKind::CollabSync), u"Ready"_s);
    EXPECT_EQ(labelText(collab, u"lastRun"_s), u"Hasn't run yet"_s);
    EXPECT_EQ(labelText(collab, u"title"_s), u"Collab Sync"_s);
    EXPECT_EQ(
        labelText(collab, u"schedule"_s), u"Mirrors the moment a file changes, and when the other Mac reconnects"_s);
    EXPECT_EQ(labelText(collab, u"counts"_s), u"<none>"_s);
    EXPECT_EQ(collab->findChild<QPushButton *>(u"detailsButton"_s), nullptr);

    EXPECT_TRUE(collab->isVisible());
    QTest::qWait(100);
    EXPECT_FALSE(InspectorTestSupport::saveScreenshot(*view, u"JobInsights"_s).isEmpty());

    // A kind reported as running says so, whatever its record says; the window follows the store.
    store->insertRunningKind(JobKind::AutoSync);
    // The change reaches the window through the event loop, so the badge is polled. The card may
    // be replaced meanwhile, and badge() looks it up again on each poll.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge(JobKind::AutoSync) == u"Working…"_s; }, 2000));
    store->removeRunningKind(JobKind::AutoSync);
    // Once the kind is no longer running, the failed outcome in its record decides the badge
    // again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return badge(JobKind::AutoSync) == u"Needs attention"_s; }, 2000));
}

// Opens a card that is closed by default and closes one that is open by default, then hides and
// shows the same view, which must keep both choices.
TEST_F(JobInsightsViewTest, OpenedAndClosedCardsSurviveReopening)
{
    clickDetails(JobKind::AppsRelocator);
    EXPECT_EQ(labelTexts(card(JobKind::AppsRelocator), u"sentence"_s),
        (QStringList { u"Freed about 3.2 GB by moving 12 files so far."_s, u"Most runs succeed; 1 didn't finish."_s }));
    clickDetails(JobKind::AutoSync);
    EXPECT_TRUE(labelTexts(card(JobKind::AutoSync), u"issueMessage"_s).isEmpty());
    // The two sets hold the user's departures from the default. Cloud transfers is open too, but
    // by itself, so it is in neither set.
    EXPECT_EQ(view->expandedKinds(), std::set<JobKind> { JobKind::AppsRelocator });
    EXPECT_EQ(view->collapsedKinds(), std::set<JobKind> { JobKind::AutoSync });

    view->close();
    QTest::qWait(20);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    view->renderNow();
    EXPECT_EQ(labelTexts(card(JobKind::AppsRelocator), u"sentence"_s).size(), 2);
    EXPECT_TRUE(labelTexts(card(JobKind::AutoSync), u"issueMessage"_s).isEmpty());
    // A further click opens the card again, so a closed card is not stuck that way.
    clickDetails(JobKind::AutoSync);
    EXPECT_EQ(labelTexts(card(JobKind::AutoSync), u"issueMessage"_s).size(), 2);
}

TEST_F(JobInsightsViewTest, DismissingAnIssueRewritesTheStoreFileWithoutIt)
{
    const auto *row = card(JobKind::CloudTransfers)->findChild<QWidget *>(u"issueRow"_s);
    ASSERT_NE(row, nullptr);
    // Makes sure that the row about to be dismissed is the one whose signature is looked for in
    // the file below.
    ASSERT_EQ(row->property("signature").toString(), u"cloud-one"_s);
    QTest::mouseClick(row->findChild<QPushButton *>(u"dismissButton"_s), Qt::LeftButton);
    // The subtitle drops from two jobs to one, because the issue was the only reason this job
    // needed attention.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->subtitleText() == u"1 job need a look."_s; }, 2000));
    EXPECT_TRUE(card(JobKind::CloudTransfers)->findChildren<QWidget *>(u"issueRow"_s).isEmpty());
    EXPECT_EQ(badge(JobKind::CloudTransfers), u"Healthy"_s);
    // A card that opened by itself closes with its last issue.
    EXPECT_TRUE(labelTexts(card(JobKind::CloudTransfers), u"sentence"_s).isEmpty());

    // A file that can't be opened reads as empty. The wait below also asks for the job's kind, so
    // an empty read is not mistaken for a file without the issue.
    const auto fileText = [&] {
        QFile file(jobsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The window has already changed while the file still holds the issue: the store writes later
    // than it updates the view. This also proves that the wait below sees a real rewrite.
    ASSERT_TRUE(fileText().contains("cloud-one"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray text = fileText();
            return text.contains("cloud_transfers") && !text.contains("cloud-one");
        },
        5000));
    const QByteArray text = fileText();
    // The rewrite must drop the one issue and keep those of the other jobs.
    EXPECT_TRUE(text.contains("auto-old"));
    EXPECT_TRUE(text.contains("auto-new"));
    EXPECT_TRUE(text.contains("cloud_transfers"));
}

// The two widgets differ in the Window colour of their palettes, 240 against 30, so a different
// amber can only come from how dark the background is.
TEST(JobInsightsColours, AmberFollowsADarkPalette)
{
    QWidget light;
    QPalette palette = light.palette();
    palette.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setPalette(palette);
    QWidget dark;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setPalette(palette);
    EXPECT_EQ(JobInsightCardView::statusColour(JobInsights::Status::Attention, &light),
        QColor::fromRgbF(0.60f, 0.40f, 0.00f));
    EXPECT_EQ(
        JobInsightCardView::statusColour(JobInsights::Status::Attention, &dark), QColor::fromRgbF(0.96f, 0.74f, 0.24f));
    // The other status colours do not change with the palette.
    for (const JobInsights::Status status : { JobInsights::Status::Working,
             JobInsights::Status::NeedsAttention,
             JobInsights::Status::Healthy,
             JobInsights::Status::Ready }) {
        EXPECT_EQ(JobInsightCardView::statusColour(status, &light), JobInsightCardView::statusColour(status, &dark));
    }
    // Without this, one colour shared by all the statuses would pass the loop above.
    EXPECT_NE(JobInsightCardView::statusColour(JobInsights::Status::NeedsAttention, &light),
        JobInsightCardView::statusColour(JobInsights::Status::Healthy, &light));
}

// In a window that makes its view anew once it is released while hidden, the cards the user
// opened and closed come back opened and closed, drawn on the screen itself.
TEST_F(JobInsightsViewTest, AViewMadeAnewAfterAReleaseKeepsTheOpenedAndClosedCards)
{
    // The last check reads what the X server shows, so the test needs the xcb platform and, below,
    // the xwd program.
    if (QGuiApplication::platformName() != u"xcb"_s)
        GTEST_SKIP() << "needs the X display of the widget tests";
    REQUIRE_REAL_PEER(RealPeer::missingProgram("xwd"));
    const HiddenWindowsReleased released;
    // The fixture's own view goes first, so that the window's view is the one left on the store.
    view.reset();
    // What the user opened and closed is held outside the view, so it outlives the view that is
    // deleted. It is declared before the window, and so destroyed after it, because the factory
    // below captures it by reference.
    auto disclosure = std::make_shared<JobInsightsView::Disclosure>();
    const std::unique_ptr<QWidget> window(makeWindow(WindowSpec { u"Velmora — Job Insights"_s, QSize(600, 900) }, nullptr));
    // The factory runs again for each new view, and passing the same disclosure object is what
    // carries the choices over.
    RebuiltWindowContent::install(window.get(), [&] { return new JobInsightsView(*store, disclosure); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A QPointer turns null when its object is deleted, which is how the test later learns that
    // the view is gone.
    QPointer<JobInsightsView> first = window->findChild<JobInsightsView *>();
    ASSERT_NE(first, nullptr);
    const auto cardIn = [](const QWidget *shown, JobKind kind) {
        return shown->findChild<JobInsightCardView *>(u"card-"_s + rawValue(kind));
    };
    // Apps opened, auto-sync (open by default, as it needs attention) closed.
    first->toggle(JobKind::AppsRelocator);
    first->toggle(JobKind::AutoSync);
    first->renderNow();
    ASSERT_EQ(labelTexts(cardIn(first, JobKind::AppsRelocator), u"sentence"_s).size(), 2);
    ASSERT_TRUE(labelTexts(cardIn(first, JobKind::AutoSync), u"issueMessage"_s).isEmpty());

    window->close();
    // Both must happen: the view deleted and the native window released. Otherwise showing the
    // window again could bring back the old view and prove nothing about a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && !window->windowHandle(); }, 10000))
        << "the hidden window still holds its view";

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *again = window->findChild<JobInsightsView *>();
    ASSERT_NE(again, nullptr);
    again->renderNow();
    EXPECT_EQ(again->expandedKinds(), std::set<JobKind> { JobKind::AppsRelocator });
    EXPECT_EQ(again->collapsedKinds(), std::set<JobKind> { JobKind::AutoSync });
    EXPECT_EQ(labelTexts(cardIn(again, JobKind::AppsRelocator), u"sentence"_s),
        (QStringList { u"Freed about 3.2 GB by moving 12 files so far."_s, u"Most runs succeed; 1 didn't finish."_s }));
    EXPECT_TRUE(labelTexts(cardIn(again, JobKind::AutoSync), u"issueMessage"_s).isEmpty());
    // This card was never toggled, so the new view must open it by the default rule.
    EXPECT_EQ(labelTexts(cardIn(again, JobKind::CloudTransfers), u"issueMessage"_s).size(), 1);
    // Read after the window is shown again, as the native window was released and the earlier id
    // no longer applies.
    const auto id = quint32(window->winId());
    QString why;
    EXPECT_TRUE(QTest::qWaitFor([&] { return RootWindowPixels::shownPainted(id, &why); }, 10000)) << why.toStdString();
}
