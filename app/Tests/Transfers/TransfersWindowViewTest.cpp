// The Transfers window over the real sync manager and the real rclone: its three bodies, the
// header's commands, the selection, and what a row and the detail pane show in every state.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>

#include "Transfers/JobListModel.h"
#include "Transfers/JobTexts.h"
#include "Transfers/Views/JobDetailView.h"
#include "Transfers/Views/JobRow.h"
#include "TransfersViewFixture.h"

using namespace Qt::StringLiterals;

namespace
{

// Adds nothing to the fixture; it gives the plain tests a suite of their own, apart from the
// parameterised one built on the same base.
class TransfersWindowTest : public TransfersViewFixture
{
};

// Gives the text of the named label, or a null string when the label is missing or hidden, so a
// check against QString() passes for both. isVisibleTo asks whether the label would show within
// the view, whatever the state of the window around it.
QString shownText(const QWidget &view, const QString &name)
{
    const auto *label = WidgetChecks::child<QLabel>(view, name);
    return label && label->isVisibleTo(&view) ? label->text() : QString();
}

TEST_F(TransfersWindowTest, WithoutRcloneTheInstallPanelShowsUntilTheRecheckFindsIt)
{
    // The manager is a fixture member and already exists here, so only a probe started after the
    // hiding can settle that rclone is missing.
    hideRclone();
    manager.setJobs(jobsInStates({ u"queued"_s, u"failed"_s, u"completed"_s }));
    // A probe that ends before its answer is awaited answers at once, inside the call that
    // started it: the spy counts from before each call.
    QSignalSpy probed(&manager, &SyncManager::changed);
    manager.refreshRcloneStatus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probed.isEmpty(); }, 60000));
    ASSERT_FALSE(manager.rcloneInstalled());
    open();
    EXPECT_EQ(view->body(), TransfersWindowView::Body::RcloneMissing);
    EXPECT_FALSE(WidgetChecks::child<QPushButton>(*view, u"headerNewTransfer"_s)->isEnabled());
    EXPECT_NE(button(u"Clear completed"_s), nullptr) << "a failed job is finished";
    EXPECT_EQ(button(u"Abandon pending"_s), nullptr);
    EXPECT_TRUE(shownText(*view, u"installLead"_s).endsWith(u"accounts. Install with apt:"_s));
    EXPECT_EQ(shownText(*view, u"installCommand"_s), u"sudo apt install rclone"_s);
    EXPECT_EQ(shownText(*view, u"rcloneVersion"_s), QString());
    screenshot(u"transfers-rclone-missing"_s);

    // A re-check while rclone is still missing changes nothing.
    const qsizetype probes = probed.size();
    QTest::mouseClick(button(u"I've installed rclone — re-check"_s), Qt::LeftButton);
    // The body already reads RcloneMissing, so waiting for the body would succeed before the probe
    // had answered. A signal count above the one taken before the click shows that this click's
    // probe has reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed.size() > probes; }, 60000));
    EXPECT_EQ(view->body(), TransfersWindowView::Body::RcloneMissing);

    // The command path stays empty, so rclone can now be found only through this candidate. The
    // click alone has to bring the list up; nothing else refreshes the view.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
    QTest::mouseClick(button(u"I've installed rclone — re-check"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->body() == TransfersWindowView::Body::List; }, 60000));
    EXPECT_TRUE(WidgetChecks::child<QPushButton>(*view, u"headerNewTransfer"_s)->isEnabled());
    // The jobs set while rclone was missing were kept and show at once, finished ones included.
    EXPECT_EQ(view->list()->model()->rowCount(), 3);
    // This literal holds only while /usr/bin/rclone reports that version. The empty-state test
    // builds its expected text from the manager's answer instead.
    EXPECT_EQ(shownText(*view, u"rcloneVersion"_s), u"rclone v1.60.1-DEV"_s);
}

TEST_F(TransfersWindowTest, TheEmptyStateGivesWayToTheListWithThePlaceholder)
{
    // Without this the body would be RcloneMissing, which comes before the choice between the
    // empty state and the list.
    ASSERT_TRUE(findRclone());
    open();
    EXPECT_EQ(view->body(), TransfersWindowView::Body::Empty);
    EXPECT_EQ(button(u"Clear completed"_s), nullptr);
    EXPECT_EQ(button(u"Abandon pending"_s), nullptr);
    EXPECT_TRUE(WidgetChecks::child<QPushButton>(*view, u"emptyNewTransfer"_s)->isEnabled());
    EXPECT_EQ(shownText(*view, u"rcloneVersion"_s), u"rclone "_s + *manager.rcloneVersion());
    screenshot(u"transfers-empty"_s);

    // The view is already open, and the body is checked with no wait, so it has to change within
    // setJobs itself.
    manager.setJobs(jobsInStates({ u"queued"_s }));
    EXPECT_EQ(view->body(), TransfersWindowView::Body::List);
    EXPECT_EQ(view->detail(), nullptr);
    const QWidget *placeholder = WidgetChecks::child<QWidget>(*view, u"placeholder"_s);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisibleTo(view.get()));
    bool said = false;
    for (const QLabel *label : placeholder->findChildren<QLabel *>())
        said = said || label->text() == u"Select a transfer to see details"_s;
    EXPECT_TRUE(said);
}

TEST_F(TransfersWindowTest, SelectionStaysThroughClicksAndOutlivesTheClearedJob)
{
    ASSERT_TRUE(findRclone());
    manager.setJobs(jobsInStates({ u"queued"_s, u"completed"_s, u"waiting_for_drive"_s, u"failed"_s }));
    // The ids are copied up front because positions in jobs() shift as soon as a job is cleared or
    // removed.
    const QList<QUuid> ids { manager.jobs()[0]->id, manager.jobs()[1]->id, manager.jobs()[2]->id,
        manager.jobs()[3]->id };
    open();
    EXPECT_NE(button(u"Abandon pending"_s), nullptr);
    clickRow(ids[1]);
    ASSERT_EQ(view->selectedJobID(), ids[1]);
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->job()->id, ids[1]);
    clickRow(ids[1]);
    EXPECT_EQ(view->selectedJobID(), ids[1]) << "a second click does not deselect";

    // Completed and failed jobs both count as finished, so of the four only the queued and the
    // waiting one stay, in their old order. With nothing finished left, the button itself goes.
    QTest::mouseClick(button(u"Clear completed"_s), Qt::LeftButton);
    EXPECT_EQ(manager.jobs().size(), 2);
    EXPECT_EQ(manager.jobs()[0]->id, ids[0]);
    EXPECT_EQ(manager.jobs()[1]->id, ids[2]);
    EXPECT_EQ(view->detail(), nullptr);
    EXPECT_EQ(view->selectedJobID(), ids[1]) << "the selection is kept";
    EXPECT_EQ(button(u"Clear completed"_s), nullptr);

    // Pending means waiting for a drive, not queued: the button goes away although the queued job
    // is still there. The abandoned job stays in the list as canceled, which is a finished state,
    // so Clear completed comes back.
    QTest::mouseClick(button(u"Abandon pending"_s), Qt::LeftButton);
    EXPECT_EQ(manager.jobs()[1]->state(), JobState::Canceled);
    EXPECT_EQ(manager.jobs()[1]->errorMessage, u"Cancelled while waiting for external drive."_s);
    EXPECT_EQ(button(u"Abandon pending"_s), nullptr);
    EXPECT_NE(button(u"Clear completed"_s), nullptr);

    // The detail's Remove takes the canceled job out and writes the file.
    clickRow(ids[2]);
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->commands(), QStringList { u"Remove"_s });
    // Looked up inside the detail only, so that a button with the same text elsewhere in the
    // window cannot be the one clicked.
    QPushButton *remove = nullptr;
    for (QPushButton *b : view->detail()->findChildren<QPushButton *>())
        remove = b->text() == u"Remove"_s ? b : remove;
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(manager.jobs().size(), 1);
    EXPECT_EQ(view->detail(), nullptr);
    // The file is read straight after the click, with no wait, so removing a job has to save
    // before it returns.
    QFile file(home.file(u".velmora/sync/jobs.json"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // QUuid::toString gives lower-case digits. The upper-case form is looked for too, since an id
    // left behind in that form would otherwise go unnoticed.
    EXPECT_FALSE(written.contains(ids[2].toString(QUuid::WithoutBraces).toUtf8()));
    EXPECT_FALSE(written.contains(ids[2].toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    EXPECT_EQ(manager.jobs()[0]->id, ids[0]);
}

// What one job state should show. The row and the detail have separate progress flags because they
// differ: a preparing job has progress lines in its row but no section in the detail, and a
// completed one has it the other way round.
struct StateCase {
    const char *name;
    JobState state;
    bool rowProgress;
    bool detailProgress;
    QStringList commands;

    // GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
    // would show the struct as raw bytes.
    friend void PrintTo(const StateCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// The commands are compared as whole lists, so their order counts as well. A state added to
// JobState is not covered until it gets a row here.
const StateCase kStates[] = {
    { "Queued", JobState::Queued, false, false, { u"Cancel"_s } },
    { "Preparing", JobState::Preparing, true, false, {} },
    { "Running", JobState::Running, true, true, { u"Pause"_s, u"Cancel"_s } },
    { "Paused", JobState::Paused, false, false, { u"Resume"_s, u"Cancel"_s } },
    { "Completed", JobState::Completed, false, true, { u"Remove"_s } },
    { "Failed", JobState::Failed, false, false, { u"Remove"_s } },
    { "Canceled", JobState::Canceled, false, false, { u"Remove"_s } },
    { "WaitingForDrive", JobState::WaitingForDrive, false, false, { u"Cancel"_s, u"Check drive"_s } },
};

// TEST_P needs a fixture that also carries the parameter; joining the two lets the table use the
// same home, manager and view as the plain tests.
class JobStateTable : public TransfersViewFixture, public ::testing::WithParamInterface<StateCase>
{
};

TEST_P(JobStateTable, RowAndDetailFollowTheState)
{
    const StateCase &c = GetParam();
    ASSERT_TRUE(findRclone());
    SyncManager::JobList jobs = jobsInStates({ rawValue(c.state) });
    SyncJob &job = *jobs[0];
    // Every state gets the same full figures, so a hidden progress section is the state's doing
    // and not for want of numbers. Units are decimal: 1,200,000,000 bytes read as 1.2 GB,
    // 2,500,000 a second as 2.5 MB/s, and 125 seconds as 2m 05s.
    JobProgress progress;
    progress.bytesTransferred = 1'200'000'000;
    progress.bytesTotal = 3'400'000'000;
    progress.filesTransferred = 12;
    progress.filesTotal = 340;
    progress.speedBytesPerSec = 2'500'000;
    progress.etaSeconds = 125;
    progress.currentFile = u"Photos/2024/IMG_0001.heic"_s;
    job.setProgress(progress);
    if (c.state == JobState::Failed)
        job.errorMessage = u"rclone exited with status 3: <b>directory not found</b>"_s;
    manager.setJobs(jobs);
    open();
    view->selectJob(job.id);

    // The row is checked through the content it is drawn from, since it has no child labels to
    // look up. The home folder is shortened to ~ here, while the detail below gives the same path
    // in full.
    const JobRow::Content row = JobRow::content(job, QDir::homePath());
    EXPECT_EQ(row.progressLines, c.rowProgress);
    EXPECT_EQ(row.stateLabel, JobTexts::stateLabel(c.state));
    EXPECT_EQ(row.driveSymbol, c.state == JobState::WaitingForDrive);
    EXPECT_EQ(row.source, u"~/from0"_s);
    // Taken before the state changes below, as the height to compare with.
    const int rowHeight = view->list()->visualRect(view->list()->model()->index(0, 0)).height();

    JobDetailView *detail = view->detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->commands(), c.commands);
    const QWidget *section = WidgetChecks::child<QWidget>(*detail, u"progressSection"_s);
    EXPECT_EQ(section->isVisibleTo(detail), c.detailProgress);
    if (c.detailProgress) {
        EXPECT_EQ(shownText(*detail, u"bytes"_s), u"1.2 GB / 3.4 GB"_s);
        EXPECT_EQ(shownText(*detail, u"files"_s), u"12 / 340 files"_s);
        EXPECT_EQ(shownText(*detail, u"speed"_s), u"2.5 MB/s • ETA 2m 05s"_s);
        EXPECT_TRUE(shownText(*detail, u"currentFile"_s).startsWith(u"Current: "_s));
    }
    // The box exists in every state and is merely hidden when the job has not failed, so its text
    // format can be checked each time.
    const QLabel *error = WidgetChecks::child<QLabel>(*detail, u"errorBox"_s);
    EXPECT_EQ(error->isVisibleTo(detail), c.state == JobState::Failed);
    EXPECT_EQ(error->textFormat(), Qt::PlainText) << "markup in an error is text";
    EXPECT_EQ(shownText(*detail, u"field.Source"_s), QDir::homePath() + u"/from0"_s) << "in full in the detail";
    screenshot(u"transfers-job-"_s + QString::fromLatin1(c.name).toLower());

    // A row grows by its progress lines while the job prepares or runs.
    if (!c.rowProgress) {
        // Only jobs without progress lines can grow; Preparing and Running already have theirs.
        // The wait runs the event loop, as the list may lay its rows out again only after setState
        // has returned.
        job.setState(JobState::Running);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return view->list()->visualRect(view->list()->model()->index(0, 0)).height() > rowHeight;
        }));
    }
}

// The names become part of the test names, as in
// Transfers/JobStateTable.RowAndDetailFollowTheState/Queued. GoogleTest takes only letters, digits
// and underscores there, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Transfers, JobStateTable, ::testing::ValuesIn(kStates),
    [](const ::testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

TEST_F(TransfersWindowTest, TheDetailShowsTheLogTailAndAnEmptyLimitAsUnlimited)
{
    ASSERT_TRUE(findRclone());
    SyncManager::JobList jobs = jobsInStates({ u"running"_s, u"completed"_s });
    jobs[0]->bandwidthLimit = QString();
    // More lines than the detail shows: it keeps the last 200, so the first one visible is 250 -
    // 200 + 1 = 51.
    for (int i = 1; i <= 250; ++i)
        jobs[0]->appendLog(u"line %1"_s.arg(i), SyncManager::kLogCap);
    jobs[1]->bandwidthLimit = u"10M"_s;
    jobs[1]->createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
    manager.setJobs(jobs);
    open();
    view->selectJob(jobs[0]->id);
    JobDetailView *detail = view->detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(shownText(*detail, u"field.Bandwidth"_s), u"Unlimited"_s);
    EXPECT_EQ(shownText(*detail, u"field.Transfers"_s), u"8 parallel"_s);
    const auto *log = WidgetChecks::child<QPlainTextEdit>(*detail, u"log"_s);
    const QStringList lines = log->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), u"line 51"_s);
    EXPECT_EQ(lines.last(), u"line 250"_s);
    // A line added while the detail is open has to appear within the same call, as nothing here
    // waits for it.
    jobs[0]->appendLog(u"line 251"_s, SyncManager::kLogCap);
    EXPECT_TRUE(log->toPlainText().endsWith(u"line 251"_s));
    EXPECT_TRUE(shownText(*detail, u"created"_s).startsWith(u"Created "_s));

    view->selectJob(jobs[1]->id);
    // Read again after the selection changed, since the earlier pointer belongs to the detail of
    // the other job.
    detail = view->detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(shownText(*detail, u"field.Bandwidth"_s), u"10M"_s);
    EXPECT_EQ(shownText(*detail, u"created"_s), u"Created yesterday"_s);
    EXPECT_FALSE(WidgetChecks::child<QWidget>(*detail, u"logSection"_s)->isVisibleTo(detail)) << "no log, no section";
}

// A job's own changes reach its row alone; the rows are not rebuilt for them.
TEST_F(TransfersWindowTest, AJobChangeRepaintsOnlyItsRow)
{
    ASSERT_TRUE(findRclone());
    manager.setJobs(jobsInStates({ u"running"_s, u"running"_s, u"queued"_s }));
    open();
    QAbstractItemModel *model = view->list()->model();
    // The spies start after the window is open, so whatever the model signals while it is being
    // filled is not counted.
    QSignalSpy changedRows(model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    JobProgress progress;
    progress.bytesTransferred = 10;
    progress.bytesTotal = 100;
    manager.jobs()[1]->setProgress(progress);
    manager.jobs()[2]->setState(JobState::Running);
    // Saving must not signal a row change of its own: the progress update and the state change
    // account for both signals expected below.
    manager.save();
    ASSERT_EQ(changedRows.size(), 2);
    // The arguments of dataChanged are the top left index, the bottom right index and the roles.
    // First and last row are both 1, so the signal covers that single row.
    EXPECT_EQ(changedRows[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(changedRows[0][1].toModelIndex().row(), 1);
    EXPECT_EQ(changedRows[1][0].toModelIndex().row(), 2);
    // Only a state change can change the row's height.
    EXPECT_FALSE(changedRows[0][2].value<QList<int>>().contains(Qt::SizeHintRole));
    // The role tells the list to ask for the row's size again. The queued job gains progress lines
    // by running, so its old height would no longer fit.
    EXPECT_TRUE(changedRows[1][2].value<QList<int>>().contains(Qt::SizeHintRole));
    EXPECT_EQ(resets.size(), 0);
    // A new list of jobs, unlike a change within a job, does reset the model, and just once.
    // Leaving out the first of three jobs gives two rows.
    manager.setJobs(manager.jobs().mid(1));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(model->rowCount(), 2);
}

} // namespace

namespace
{

// A long route keeps both ends of each path; markup in a name stays text.
TEST_F(TransfersWindowTest, LongRoutesAreElidedInTheMiddle)
{
    // Written under the real home path so that the shortening to ~ is tested together with the
    // eliding.
    const QString deep = QDir::homePath() + u"/Archive/2019/Projects/Clients/Northwind/Deliverables/Final/renders-4k"_s;
    SyncJob job(JobMode::Copy, deep, u"dav:<b>Backups</b>/2026/"_s + QString(80, u'x') + u"/end"_s);
    const JobRow::Content content = JobRow::content(job, QDir::homePath());
    const auto [from, to] = JobRow::route(content, 360);
    EXPECT_TRUE(from.contains(u'…')) << from.toStdString();
    // The home prefix is replaced before the path is cut; otherwise the start would be spent on
    // the home folder's own path.
    EXPECT_TRUE(from.startsWith(u"~/Arch"_s)) << from.toStdString();
    EXPECT_TRUE(from.endsWith(u"4k"_s)) << from.toStdString();
    EXPECT_TRUE(to.startsWith(u"dav:<b>"_s)) << to.toStdString();
    EXPECT_TRUE(to.endsWith(u"/end"_s)) << to.toStdString();
    // Paths that fit the same width come back unchanged, with no ellipsis.
    const auto [shortFrom, shortTo] = JobRow::route(JobRow::content(SyncJob(JobMode::Move, u"/a"_s, u"/b"_s), {}), 360);
    EXPECT_EQ(shortFrom, u"/a"_s);
    EXPECT_EQ(shortTo, u"/b"_s);
}

} // namespace
