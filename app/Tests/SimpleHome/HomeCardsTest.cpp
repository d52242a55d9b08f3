// The care card's content and the two cards beside it, over a real status model reading a
// seeded status file and a real jobs store: the Full Disk Access card in place of the note,
// the paused card's one resume at a time, the drive card's two ways on, the gauges' figures
// and the activity line.
#include <gtest/gtest.h>

#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>

#include "Assistant/AssistantChatStore.h"
#include "Assistant/KnowledgeIndex.h"
#include "Foundation/BackgroundJobsStore.h"
#include "Foundation/FullDiskAccess.h"
#include "Notifications/NotificationCenterStore.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/ActivityPill.h"
#include "SimpleHome/Views/CareCardContent.h"
#include "SimpleHome/Views/CareNoteView.h"
#include "SimpleHome/Views/PausedCard.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleHome/Views/StorageGauge.h"
#include "Support/HeldScriptRun.h"
#include "Support/HomeJobsOptions.h"
#include "Support/ManualCareClock.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/WidgetChecks.h"
#include "TestCareRunner.h"
#include "TestHomeHost.h"
#include "TestHomeStatus.h"

using namespace Qt::StringLiterals;

namespace
{

// This is an upper limit and no delay: qWaitFor polls while it runs the event loop and returns as
// soon as its condition holds, so the full time is spent only when a check is about to fail.
constexpr int kCardsWaitMs = 30000;

// The drive's path is one no test mounts: a drive bound at the default path (the drive tests'
// own) would be measured in place of the record's figures.
QByteArray cardsStatus(const char *mounted, const char *markerOk, const char *paused, const char *nvmeFree = "null",
    const char *nvmeTotal = "null", const char *internalFree = "7", const char *internalTotal = "8")
{
    // The arguments are spliced in as bare JSON tokens, so each must already be valid JSON:
    // "true", "100" or "null", without quotes of its own. With the defaults the drive's free and
    // total figures are null, even for a mounted drive.
    return QByteArray(R"({"timestamp":"2026-03-02T10:00:00Z","version":2,"nvme_path":"/Volumes/Cards NVMe","mounted":)") + mounted
        + R"(,"marker_ok":)" + markerOk + R"(,"nvme_free_gb":)" + nvmeFree + R"(,"nvme_total_gb":)" + nvmeTotal
        + R"(,"internal_free_gb":)" + internalFree + R"(,"internal_total_gb":)" + internalTotal
        + R"(,"idle_secs":0,"quiet_hours":false,"paused":)" + paused
        + R"(,"auto_enabled":true,"last_run":null,"last_event":null,
            "low_space_warn_gb":50,"low_space_critical_gb":20,"auto_relocate_hour":3,"quiet_hours_blocked":"",
            "rule_count":0,"app_cache_path_count":0})";
}

// Every label's text under `widget`, in creation order.
QStringList labelTexts(const QWidget &widget)
{
    // The search goes through all descendants and takes hidden labels too, so finding a text here
    // doesn't prove it can be seen; visibility is checked apart, through shows().
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// Holds everything the home view works with. The view is built on the first call of view(), not in
// SetUp, so that a test can first set the access flag or seed a status.
class HomeCardsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(m_home.file(u".velmora/state"_s));
        m_care.measurements({ 1, 1, 1, 1, 1, 1 });
        // The services take addresses of fixture members and own none of them. The members
        // therefore have to outlive the view, which TearDown ensures by dropping the view first.
        m_services.runner = &m_care.runner();
        m_services.model = &m_model;
        m_services.clock = &m_clock;
        m_services.notifications = &m_centre;
        m_services.knowledge = &m_knowledge;
        m_services.chatStore = &m_chat;
        m_services.jobs = &m_jobs;
        // The flag is read at each probe, not copied here, so a test can change the result by
        // setting m_granted after SetUp.
        m_services.probeFullDiskAccess = [this] { return m_granted; };
    }

    void TearDown() override
    {
        // The order matters. The view goes first, so the change of the shared access flag below
        // can't reach it. The flag is process-wide and would otherwise carry a test's false into
        // the next one. Work left in the global pool must end before the fixture's members are
        // destroyed, which happens right after TearDown.
        m_view.reset();
        FullDiskAccess::shared().setGranted(true);
        QThreadPool::globalInstance()->waitForDone();
    }

    void seedStatus(const QByteArray &record) { seedHomeStatus(m_home, m_status, record); }

    SimpleHomeView &view()
    {
        // Built once, with whatever m_services holds at that moment; later calls return the same
        // view. The fixed size keeps layout and pictures alike from test to test.
        if (!m_view) {
            m_view = std::make_unique<SimpleHomeView>(&m_status, m_host, m_services);
            m_view->resize(1100, 900);
        }
        return *m_view;
    }

    // A failed assertion in this helper returns only from the helper, as with any fatal googletest
    // check in a void function, so the calling test goes on with its next line.
    void showOver(const QByteArray &record)
    {
        seedStatus(record);
        view().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    }

    bool shows(const QString &name)
    {
        // A widget that doesn't exist counts as not shown. isVisibleTo asks about the widget's
        // place within the view, so the answer doesn't depend on whether the window itself is
        // showing.
        QWidget *found = view().findChild<QWidget *>(name);
        return found && found->isVisibleTo(&view());
    }

    // Members are built in this order and destroyed in reverse. The home comes first because the
    // chat store and the jobs store take their paths from it, and the clock comes before the care
    // runner that is built on it. The view stands last, so it would go first even without
    // TearDown.
    TempHome m_home;
    KnowledgeIndex m_knowledge { nullptr, {} };
    AssistantChatStore m_chat { m_home.file(u".velmora/state/assistant-chat.json"_s) };
    ManualCareClock m_clock;
    StatusModel m_status;
    RecordingHost m_host;
    TestCareRunner m_care { m_clock };
    SimpleHomeModel m_model { SimpleHomeModel::Services {} };
    // The jobs store asks the hand-moved clock for its time, so its records follow the clock the
    // tests control and not the machine's.
    BackgroundJobsStore m_jobs { homeJobsOptions(m_home, [this] { return m_clock.now(); }) };
    // The lambda is called on the spot: it starts from the standard options and changes one field,
    // since a member's initializer has no room for statements.
    NotificationCenterStore m_centre { [] {
                                          NotificationCenterStore::Options options = NotificationCenterStore::Options::standard();
                                          options.defaults = nullptr;
                                          return options;
                                      }(),
        {} };
    bool m_granted = true;
    HomeScreen::Services m_services;
    std::unique_ptr<SimpleHomeView> m_view;
};

TEST_F(HomeCardsTest, TheAccessCardShowsOnlyWhileAccessIsMissingAndTheNoteTakesItsPlaceOnceGranted)
{
    // Set before showOver builds the view, so that a probe made from then on reports the access as
    // missing.
    m_granted = false;
    showOver(cardsStatus("true", "true", "false"));
    HomeScreen &screen = view().screen();
    screen.setCareNote(u"Freed 3.2 GB of caches. Your Mac has room again."_s);
    EXPECT_TRUE(shows(u"FullDiskAccessCard"_s));
    EXPECT_FALSE(shows(u"CareNoteRow"_s)) << "the note needs the access";
    auto *card = WidgetChecks::child<QWidget>(view(), u"FullDiskAccessCard"_s);
    ASSERT_NE(card, nullptr);
    const QStringList texts = labelTexts(*card);
    EXPECT_TRUE(texts.contains(u"Full Disk Access needed"_s));
    EXPECT_TRUE(texts.contains(
        u"Velmora can't see or move your files until you allow it. Grant access to unlock cleaning, moving, and freeing space."_s));
    auto *grant = WidgetChecks::child<QPushButton>(view(), u"GrantAccessButton"_s);
    ASSERT_NE(grant, nullptr);
    EXPECT_EQ(grant->text(), u"Grant Access"_s);
    // The care card fades in when the tab first appears; the picture is taken once it is in.
    QWidget *careCard = WidgetChecks::child<QWidget>(view(), u"CareCard"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return careCard->graphicsEffect() == nullptr; }, kCardsWaitMs));
    ASSERT_TRUE(WidgetChecks::shownOnScreen(view(), *card, kCardsWaitMs));
    WidgetChecks::saveScreenImage(u"home-cards-access-card"_s, QRect(view().mapToGlobal(QPoint(0, 0)), view().size()));
    QTest::mouseClick(grant, Qt::LeftButton);
    // The click is delivered before mouseClick returns, so the host's record can be compared at
    // once. Comparing the whole list also shows that nothing else was asked of the host up to
    // here.
    EXPECT_EQ(m_host.calls, QStringList { u"openFullDiskAccess"_s });

    // Granted while on screen: the card goes and the note shows, split into its sentences.
    FullDiskAccess::shared().setGranted(true);
    // Both halves stand in one condition, so a moment when the card has gone but the note isn't
    // there yet doesn't end the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(u"FullDiskAccessCard"_s) && shows(u"CareNoteRow"_s); }, kCardsWaitMs));
    auto *note = WidgetChecks::child<CareNoteView>(view(), u"CareNote"_s);
    ASSERT_NE(note, nullptr);
    // The note is split after a full stop that ends a sentence. The point inside "3.2" doesn't
    // count, so the text gives two lines and not three.
    EXPECT_EQ(note->lines(), (QStringList { u"Freed 3.2 GB of caches."_s, u"Your Mac has room again."_s }));
    // lines() is what the note view says it holds; the labels are what is on screen. Collecting
    // the labels' texts in order shows that the two agree.
    QStringList shown;
    for (QLabel *line : note->findChildren<QLabel *>(u"CareNoteLine"_s)) {
        EXPECT_TRUE(line->isVisible()) << line->text().toStdString();
        shown << line->text();
    }
    EXPECT_EQ(shown, note->lines());
    ASSERT_TRUE(WidgetChecks::shownOnScreen(view(), *note, kCardsWaitMs));
    WidgetChecks::saveScreenImage(u"home-cards-care-note"_s, QRect(view().mapToGlobal(QPoint(0, 0)), view().size()));

    // A note with markup shows as written; no note, no row.
    screen.setCareNote(u"<b>Bold?</b>\n<img src=x>"_s);
    // Here the line break does the splitting, and the tags stay in the text as ordinary
    // characters.
    EXPECT_EQ(note->lines(), (QStringList { u"<b>Bold?</b>"_s, u"<img src=x>"_s }));
    // The format has to be set explicitly: a QLabel left on its default, AutoText, would take
    // "<b>Bold?</b>" for rich text and draw it bold without the tags.
    for (QLabel *line : note->findChildren<QLabel *>(u"CareNoteLine"_s))
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
    screen.setCareNote(std::nullopt);
    EXPECT_FALSE(shows(u"CareNoteRow"_s));
    // The way back works as well: access withdrawn while the view is on screen brings the card
    // back, now with no note to hide.
    FullDiskAccess::shared().setGranted(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(u"FullDiskAccessCard"_s); }, kCardsWaitMs));
}

TEST_F(HomeCardsTest, TwoQuickTapsOnResumeSendOneCommandAndTheButtonWorksAgainAfterItReturns)
{
    // Made before the script is written below, so that the script with the run counter is the one
    // in place when the button is pressed. Each release() lets one waiting run finish.
    HeldScriptRun held(m_home.path());
    // The held script, also counting its runs.
    const QString calls = m_home.file(u".velmora/resume-calls"_s);
    {
        // The inner block closes the file, which flushes it, before anything can run the script.
        QFile script(m_home.file(u".velmora/velmora.sh"_s));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Only a run whose first argument is "resume" is logged and held; any other command exits
        // at once, so it neither blocks nor adds to the count. The log line is written before the
        // wait, so it is in the file by the time a run returns.
        script.write(u"#!/bin/bash\n[ \"$1\" = resume ] || exit 0\necho \"$@\" >> '%1'\nread -r _ < '%2'\nexit 0\n"_s
                         .arg(calls, m_home.file(u".velmora/held-run"_s))
                         .toUtf8());
    }
    showOver(cardsStatus("true", "true", "true", "100", "500"));
    ASSERT_TRUE(shows(u"PausedCard"_s));
    auto *card = WidgetChecks::child<PausedCard>(view(), u"PausedCard"_s);
    ASSERT_NE(card, nullptr);
    const QStringList texts = labelTexts(*card);
    EXPECT_TRUE(texts.contains(u"Automatic actions are paused"_s));
    EXPECT_TRUE(texts.contains(
        u"Velmora isn't cleaning, moving, or freeing space on its own right now. Resume whenever you're ready."_s));
    EXPECT_TRUE(texts.contains(u"Resume"_s));
    QPushButton *resume = card->resumeButton();
    EXPECT_EQ(resume->toolTip(), u"Resume automatic cleaning, moving, and freeing space."_s);
    ASSERT_TRUE(resume->isEnabled());

    // The first click starts the command and disables the button, so the second lands on a
    // disabled button. Had both gone through, the log read below would hold "resume" twice.
    QTest::mouseClick(resume, Qt::LeftButton);
    QTest::mouseClick(resume, Qt::LeftButton);
    // Checked before release(), while the script is still held, so the run can't have ended and
    // enabled the button again in between.
    EXPECT_FALSE(resume->isEnabled());
    EXPECT_TRUE(view().screen().isResuming());
    ASSERT_TRUE(held.release());
    ASSERT_TRUE(QTest::qWaitFor([&] { return resume->isEnabled(); }, kCardsWaitMs));
    QFile log(calls);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "resume\n");
    // Closing lets the same object be opened again below. Reading then begins at the start of the
    // file, so the second check sees the lines of both rounds.
    log.close();
    // The status still says paused: the card stays, ready for another try.
    EXPECT_TRUE(shows(u"PausedCard"_s));
    QTest::mouseClick(resume, Qt::LeftButton);
    EXPECT_FALSE(resume->isEnabled());
    ASSERT_TRUE(held.release());
    ASSERT_TRUE(QTest::qWaitFor([&] { return resume->isEnabled(); }, kCardsWaitMs));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "resume\nresume\n");
}

TEST_F(HomeCardsTest, TheDriveCardsButtonsChooseADriveAndRunTheSetupAgain)
{
    // Mounted but without a good marker is the state that brings up the setup card.
    showOver(cardsStatus("true", "false", "false"));
    ASSERT_TRUE(shows(u"DriveSetupCard"_s));
    auto *setUp = WidgetChecks::child<QPushButton>(view(), u"SetUpButton"_s);
    auto *reinstall = WidgetChecks::child<QPushButton>(view(), u"ReinstallButton"_s);
    ASSERT_TRUE(setUp && reinstall);
    EXPECT_EQ(setUp->text(), u"Set Up…"_s);
    EXPECT_EQ(reinstall->text(), u"Reinstall…"_s);
    EXPECT_EQ(reinstall->toolTip(), u"Re-run setup: reinstall the background service, redeploy scripts, and re-prepare the drive."_s);
    QTest::mouseClick(setUp, Qt::LeftButton);
    QTest::mouseClick(reinstall, Qt::LeftButton);
    // The list is compared in order, so each button is tied to its own call: swapped connections
    // would fail here.
    EXPECT_EQ(m_host.calls, (QStringList { u"chooseDrive"_s, u"showSetupWizard"_s }));
}

TEST_F(HomeCardsTest, TheGaugesShowTheStatusFiguresAndTheirCardWhileThePointerRests)
{
    struct Case {
        const char *name;
        QByteArray record;
        QString drive;
        QString driveTip;
    };
    // The percentage is the used share: 100 free of 500 leaves 400 used, and 400 / 500 is 80%. An
    // unmounted drive shows a dash even though its record has figures. A total of 0 gives 0% but
    // the tooltip for no drive. With 900 free of 100 the used amount stops at 0 and doesn't become
    // -800.
    const std::vector<Case> cases = {
        { "no status", {}, u"—"_s, u"External drive — not connected"_s },
        { "drive 100 of 500", cardsStatus("true", "true", "false", "100", "500"), u"80%"_s,
            u"External drive — 100 GB free of 500 GB (400 GB used)"_s },
        { "drive unmounted", cardsStatus("false", "false", "false", "100", "500"), u"—"_s, u"External drive — not connected"_s },
        { "drive total 0", cardsStatus("true", "true", "false", "900", "0"), u"0%"_s, u"External drive — not connected"_s },
        { "drive free above total", cardsStatus("true", "true", "false", "900", "100"), u"0%"_s,
            u"External drive — 900 GB free of 100 GB (0 GB used)"_s },
    };
    // Shown before any status is seeded, so the first case meets a view with no status at all, and
    // each later record has to reach gauges that already exist.
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    auto *mac = WidgetChecks::child<StorageGauge>(view(), u"MacGauge"_s);
    auto *drive = WidgetChecks::child<StorageGauge>(view(), u"DriveGauge"_s);
    ASSERT_TRUE(mac && drive);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seedStatus(c.record);
        EXPECT_EQ(drive->reading().percentageText(), c.drive);
        EXPECT_EQ(drive->toolTip(), c.driveTip);
        // The Mac's figures are those the model publishes (it measures the startup disk itself).
        const std::optional<ServiceStatus> &status = m_status.status();
        // Without a status the two gauges differ: the Mac's reads 0% where the drive's shows a
        // dash.
        if (!status) {
            EXPECT_EQ(mac->reading().percentageText(), u"0%"_s);
            EXPECT_EQ(mac->toolTip(), u"Your Mac — not connected"_s);
            continue;
        }
        ASSERT_GT(status->internalTotalGb, 0);
        const std::int64_t used = std::max<std::int64_t>(status->internalTotalGb - status->internalFreeGb, 0);
        EXPECT_EQ(mac->toolTip(),
            u"Your Mac — %1 GB free of %2 GB (%3 GB used)"_s.arg(status->internalFreeGb).arg(status->internalTotalGb).arg(used));
        // Rounded to the nearest whole number: a total of 8 with 7 free would be 1 used, 12.5%,
        // shown as 13%.
        EXPECT_EQ(mac->reading().percentageText(),
            QString::number(std::lround(100.0 * double(used) / double(status->internalTotalGb))) + u'%');
    }
    // Puts an ordinary record back after the last case, whose free figure is above its total.
    seedStatus(cardsStatus("true", "true", "false", "100", "500"));
    // The event is sent straight to the gauge and handled before sendEvent returns, so the real
    // pointer's position plays no part and the hover can be checked on the next line.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QCoreApplication::sendEvent(mac, &enter);
    ASSERT_TRUE(mac->isHovered());
    QWidget *card = mac->detailCard();
    ASSERT_NE(card, nullptr);
    const QStringList lines = labelTexts(*card);
    // The card's first label is its title and the rest are the reading's detail lines in order;
    // four labels therefore mean three detail lines.
    EXPECT_EQ(lines, QStringList { u"Your Mac"_s } + mac->reading().detailLines());
    EXPECT_EQ(lines.size(), 4);
    // Above the gauge, raised 12 points past its top edge, and still there when the card it
    // stands on moves.
    const auto raisedOverGauge = [&] {
        // Both places are mapped to the screen, so they can be compared whatever parents the two
        // widgets have. The tops must differ by exactly 12, a gauge at 400 putting the card at
        // 388, and the middles must share one x.
        return card->mapToGlobal(QPoint(0, 0)).y() == mac->mapToGlobal(QPoint(0, 0)).y() - 12
            && card->mapToGlobal(QPoint(card->width() / 2, 0)).x() == mac->mapToGlobal(QPoint(mac->width() / 2, 0)).x();
    };
    EXPECT_TRUE(raisedOverGauge());
    view().screen().setCareNote(u"A note above the gauges.\nIt pushes them down."_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(u"CareNoteRow"_s); }, kCardsWaitMs));
    // The row may be visible before the layout has settled, so the position is polled and not
    // checked once.
    ASSERT_TRUE(QTest::qWaitFor(raisedOverGauge, kCardsWaitMs));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(mac, &leave);
    EXPECT_FALSE(mac->isHovered());
    EXPECT_EQ(mac->detailCard(), nullptr);
}

TEST_F(HomeCardsTest, TheActivityLineSaysWhatRunsAndOpensTheLogWhenTapped)
{
    // Only seeded, not shown: the lines below look at the view before its first plan exists.
    seedStatus(cardsStatus("true", "true", "false"));
    // Until the first plan: Quillo and the fixed tagline.
    auto *title = WidgetChecks::child<QLabel>(view(), u"IntroTitle"_s);
    auto *tagline = WidgetChecks::child<QLabel>(view(), u"IntroTagline"_s);
    ASSERT_TRUE(title && tagline);
    ASSERT_FALSE(m_model.plan().has_value());
    EXPECT_EQ(title->accessibleName(), u"Quillo"_s);
    EXPECT_EQ(tagline->text(), u"Quillo looks after your Mac — it surfaces what needs attention and tidies up, safely."_s);
    view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_model.plan().has_value(); }, kCardsWaitMs));
    EXPECT_EQ(title->accessibleName(), m_model.plan()->title);
    EXPECT_EQ(tagline->text(), m_model.plan()->subtitle);

    auto *pill = WidgetChecks::child<ActivityPill>(view(), u"ActivityPill"_s);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->toolTip(), u"Open the live activity log"_s);
    EXPECT_EQ(pill->sentence(), u"Your Mac is in good shape — nothing running right now."_s);
    EXPECT_EQ(pill->icon(), ActivityPill::Icon::Checkmark);
    EXPECT_FALSE(pill->isAnimating());

    m_jobs.recordRun(JobKind::FileMoves, JobOutcome::Failed, u"drive gone"_s, 0, 0);
    EXPECT_EQ(pill->sentence(), u"File moves needs a look."_s);
    EXPECT_EQ(pill->icon(), ActivityPill::Icon::Warning);
    // Running jobs come before the failed one recorded above. With two running, the sentence names
    // the transfer and counts the other as "plus 1 more". They make the pill spin but not busy;
    // busy is kept for the care run below.
    m_jobs.insertRunningKind(JobKind::DriveTransfer);
    m_jobs.insertRunningKind(JobKind::AutoSync);
    EXPECT_EQ(pill->sentence(), u"Copying everything to another drive… (plus 1 more task running)"_s);
    EXPECT_EQ(pill->icon(), ActivityPill::Icon::Spinner);
    EXPECT_FALSE(pill->isBusy());
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill->isAnimating(); }, kCardsWaitMs));

    // A care run: blue and busy, and no rewording asked (no on-device model here).
    view().screen().setCarePhase(HomeScreen::CarePhase::Reviewing);
    EXPECT_EQ(pill->sentence(), u"Quillo is reviewing and optimising the plan…"_s);
    EXPECT_TRUE(pill->isBusy());
    EXPECT_TRUE(view().screen().activityRewrites().isEmpty());
    view().screen().setCarePhase(HomeScreen::CarePhase::Idle);
    // With nothing running, the failure recorded earlier is what the pill talks about again, and
    // the rewording below relies on that.
    m_jobs.setRunningKinds({});
    EXPECT_FALSE(pill->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pill->isAnimating(); }, kCardsWaitMs));

    // A stored rewording replaces the sentence it belongs to, and only that one.
    view().screen().setActivityRewrites({ { u"File moves needs a look."_s, u"Moving files hit a snag."_s } });
    // The rewording is looked up by the exact original sentence, so once the job has succeeded and
    // the sentence changes, it no longer applies.
    EXPECT_EQ(pill->sentence(), u"Moving files hit a snag."_s);
    m_jobs.clearIssues(JobKind::FileMoves);
    m_jobs.recordRun(JobKind::FileMoves, JobOutcome::Ok, u"moved"_s, 1, 1);
    // Only the beginning is compared, since the rest tells of the last activity.
    EXPECT_TRUE(pill->sentence().startsWith(u"Your Mac is in good shape — last activity "_s)) << pill->sentence().toStdString();

    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_EQ(m_host.calls, QStringList { u"openJobInsights"_s });
}

TEST(ActivityPillShineTest, TheShineSweepsFromLeftOfThePillToPastItsRightOncePerPeriod)
{
    // The sweep counts its periods from this moment, so an offset depends only on the time passed
    // since then.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        qint64 msAfter;
        double period;
        double offset;
    };
    // For a width of 100 the values fit a sweep of 160, from -30 to 130. Half a period, 850 ms of
    // 1.7 s, gives -30 + 160 / 2 = 50, and a full period starts again at -30. 1275 ms is one and a
    // half periods of 0.85 s, so 50 again. Times before the reference wrap forward as well: at
    // -425 ms a remainder that kept its sign would give -110.
    for (const Case &c : std::vector<Case> { { 0, 1.7, -30 }, { 850, 1.7, 50 }, { 1700, 1.7, -30 }, { 425, 0.85, 50 },
             { 1275, 0.85, 50 }, { -425, 0.85, 50 } })
        EXPECT_NEAR(ActivityPill::shineOffset(reference.addMSecs(c.msAfter), c.period, 100), c.offset, 1e-3) << c.msAfter;
}

} // namespace
