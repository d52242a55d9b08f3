/*
 * Checks how AutoSyncFailureMemory counts failed auto-sync moves per file, holds files back and
 * keeps its records on disk. The tests build jobs at minute offsets from one fixed time, hand them
 * to a memory and compare its records. A memory loads its file when it is constructed, so a
 * starting state has to be on disk first. Other tests cover the issue text per folder, the delayed
 * write and files that do not hold valid records.
 */
#include "Relocation/AutoSyncFailureMemory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "Foundation/BackgroundJobsStore.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A whole second in UTC, so a record that has gone through the file and back still compares equal.
const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);

// `minutes` counts from kBase and may be negative, which places the job before a record dated
// kBase.
MoveJob job(const QString &src, MovePhase phase, qint64 minutes, MoveTriggerSource trigger = MoveTriggerSource::AutoSync)
{
    MoveJob j;
    j.manifest.id = QUuid::createUuid();
    j.manifest.src = src;
    j.manifest.phase = phase;
    j.manifest.updatedAt = kBase.addSecs(minutes * 60);
    j.manifest.triggerSource = trigger;
    return j;
}

using Records = AutoSyncFailureMemory::Records;

// Members are initialized in declaration order, so `file` can use `home`. `folder` is there for
// its initializer, which makes the state folder before a test puts anything in it.
struct MemoryInHome {
    TempHome home;
    QString file = home.file(u".velmora/state/autosync-failures.json"_s);
    bool folder = QDir().mkpath(QFileInfo(file).path());

    // A memory that starts with `records` on disk.
    std::unique_ptr<AutoSyncFailureMemory> with(const Records &records)
    {
        // EXPECT, because a fatal gtest assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(TreeFiles::writeFile(file, AutoSyncFailureMemory::encode(records), 0600));
        return std::make_unique<AutoSyncFailureMemory>(file);
    }
};

TEST(AutoSyncFailureMemoryTest, FinishedAutoSyncJobsCountFailuresAndACompletedMoveForgets)
{
    const QString a = u"/home/me/Work/a.bin"_s;
    struct Case {
        const char *what;
        Records start;
        std::vector<MoveJob> jobs;
        std::optional<AutoSyncFailureMemory::FailureRecord> after;
        bool capped;
    };
    // A job counts only when it is newer than the record. In "two plus one" the record is 2 at
    // kBase: the failure at minute -5 is ignored and the one at minute 5 makes it 3, dated 300
    // seconds later. A newer cancelled job adds nothing to the count but moves the date: 1 plus
    // two failures gives 3, dated minute 3. A path is reported when its count gets to 3, not when
    // 5 becomes 6.
    const std::vector<Case> cases {
        { "two failures then done", {}, { job(a, MovePhase::Failed, 1), job(a, MovePhase::Failed, 2), job(a, MovePhase::Done, 3) }, std::nullopt, false },
        { "three failures at once", {}, { job(a, MovePhase::Failed, 1), job(a, MovePhase::Failed, 2), job(a, MovePhase::Failed, 3) }, { { 3, kBase.addSecs(180) } }, true },
        { "two plus one", { { a, { 2, kBase } } }, { job(a, MovePhase::Failed, -5), job(a, MovePhase::Failed, 5) }, { { 3, kBase.addSecs(300) } }, true },
        { "five plus one, no new issue", { { a, { 5, kBase } } }, { job(a, MovePhase::Failed, 420) }, { { 6, kBase.addSecs(420 * 60) } }, false },
        { "cancelled latest, two failures newer", { { a, { 1, kBase } } }, { job(a, MovePhase::Failed, 1), job(a, MovePhase::Failed, 2), job(a, MovePhase::Cancelled, 3) }, { { 3, kBase.addSecs(180) } }, true },
        { "cancelled only", {}, { job(a, MovePhase::Cancelled, 3) }, std::nullopt, false },
        { "done but not newer", { { a, { 4, kBase } } }, { job(a, MovePhase::Done, 0) }, { { 4, kBase } }, false },
        { "failure already counted", { { a, { 4, kBase } } }, { job(a, MovePhase::Failed, 0) }, { { 4, kBase } }, false },
        { "user moves never count", {}, { job(a, MovePhase::Failed, 1, MoveTriggerSource::UserMove), job(a, MovePhase::Failed, 2, MoveTriggerSource::UserMove), job(a, MovePhase::Failed, 3, MoveTriggerSource::CollabSync) }, std::nullopt, false },
        { "user move done keeps the record", { { a, { 3, kBase } } }, { job(a, MovePhase::Done, 9, MoveTriggerSource::UserMove) }, { { 3, kBase } }, false },
        { "running jobs do not count", {}, { job(a, MovePhase::Copying, 1), job(a, MovePhase::WaitingForDrive, 2) }, std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryInHome h;
        auto memory = h.with(c.start);
        const QStringList capped = memory->recordFinishedJobs(c.jobs);
        EXPECT_EQ(capped, c.capped ? QStringList { a } : QStringList {});
        const auto found = memory->records().find(a);
        if (c.after) {
            ASSERT_NE(found, memory->records().end());
            EXPECT_EQ(found->second, *c.after);
        } else {
            EXPECT_EQ(found, memory->records().end());
        }
        // The same list again changes nothing and caps nothing.
        const Records once = memory->records();
        EXPECT_TRUE(memory->recordFinishedJobs(c.jobs).isEmpty());
        EXPECT_EQ(memory->records(), once);
    }
}

TEST(AutoSyncFailureMemoryTest, CappedFilesAreHeldBackForSixHours)
{
    struct Case {
        int count;
        qint64 secondsSince;
        bool blocked;
    };
    // A hold needs at least 3 failures and less than 21,600 seconds since the last one, so 21,599
    // blocks and 21,600 does not. More failures do not lengthen it: 5 are free after seven hours.
    const std::vector<Case> cases { { 3, 0, true }, { 3, 21'599, true }, { 3, 21'600, false }, { 2, 10, false },
        { 5, 7 * 3600, false }, { 6, 60, true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " after " << c.secondsSince);
        MemoryInHome h;
        auto memory = h.with({ { u"/p"_s, { c.count, kBase } } });
        EXPECT_EQ(memory->blocked(kBase.addSecs(c.secondsSince)).contains(u"/p"_s), c.blocked);
    }
}

TEST(AutoSyncFailureMemoryTest, OneIssuePerFolderUnderTheFirstMatchingPolicy)
{
    MemoryInHome h;
    const AutoSyncPolicy outer = AutoSyncPolicy::created(u"/home/me/Work"_s, u"/Volumes/NVMe/W"_s);
    const AutoSyncPolicy inner = AutoSyncPolicy::created(u"/home/me/Work/Inner"_s, u"/Volumes/NVMe/I"_s);
    const AutoSyncPolicy other = AutoSyncPolicy::created(u"/home/me/Other"_s, u"/Volumes/NVMe/O"_s);
    auto memory = h.with({ { u"/home/me/Work/a"_s, { 3, kBase } }, { u"/home/me/Work/Inner/b"_s, { 4, kBase } },
        { u"/home/me/Work/c"_s, { 2, kBase } }, { u"/home/me/Other/d"_s, { 3, kBase } } });
    // Inner/b lies under both `outer` and `inner`. `outer` comes first in the list, so b is
    // counted with a under Work and Inner gets no issue. /nowhere/e is under no policy and adds
    // nothing.
    memory->reportRepeatedFailures(
        { u"/home/me/Work/Inner/b"_s, u"/home/me/Work/a"_s, u"/home/me/Other/d"_s, u"/nowhere/e"_s }, { outer, inner, other });
    const auto record = BackgroundJobsStore::shared().jobs().find(JobKind::AutoSync);
    ASSERT_NE(record, BackgroundJobsStore::shared().jobs().end());
    const QList<BackgroundIssue> &issues = record->second.issues;
    ASSERT_EQ(issues.size(), 2);
    QStringList messages;
    for (const BackgroundIssue &issue : issues)
        messages.append(issue.message);
    // Makes the check independent of the order of the issues: "copy 2 files" sorts before "copy
    // some files", the wording for a single file.
    messages.sort();
    EXPECT_EQ(messages[0],
        u"Auto-sync keeps failing to copy 2 files from \u201cWork\u201d because they change while they're in use. They're being skipped for now \u2014 your originals are safe. If this keeps happening, you may want to turn off auto-sync for this folder."_s);
    EXPECT_EQ(messages[1],
        u"Auto-sync keeps failing to copy some files from \u201cOther\u201d because they change while they're in use. They're being skipped for now \u2014 your originals are safe. If this keeps happening, you may want to turn off auto-sync for this folder."_s);
}

TEST(AutoSyncFailureMemoryTest, TenQuickChangesGiveOneCompactPrivateWrite)
{
    MemoryInHome h;
    AutoSyncFailureMemory memory(h.file);
    QSignalSpy saved(&memory, &AutoSyncFailureMemory::saved);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i) {
        memory.recordFinishedJobs({ job(u"/w/f"_s + QString::number(i), MovePhase::Failed, i) });
        QTest::qWait(40);
    }
    const qint64 lastChange = clock.elapsed();
    ASSERT_TRUE(saved.wait(5000));
    // The write waits for a pause in the changes: its delay runs from the last one, not from the
    // first.
    EXPECT_GE(clock.elapsed() - lastChange, 900);
    QTest::qWait(1500);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(FileChecks::modeOf(h.file), 0600);
    const QByteArray text = FileChecks::contentOf(h.file);
    EXPECT_FALSE(text.contains('\n'));
    const auto back = AutoSyncFailureMemory::decode(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, memory.records());
    EXPECT_EQ(back->size(), 10u);
    EXPECT_EQ(AutoSyncFailureMemory(h.file).records(), memory.records());
}

TEST(AutoSyncFailureMemoryTest, DamagedFilesStartAnEmptyMemory)
{
    const nlohmann::json good = { { "/p", { { "count", 3 }, { "lastFailAt", "2025-03-04T10:20:30Z" } } } };
    // Text that is not JSON, a root that is not an object, and entries with a missing field, a
    // wrong type or an unreadable date all give no records instead of an error.
    const std::vector<QByteArray> damaged { "", "not json", "[]", R"({"/p": {"count": 3}})",
        R"({"/p": {"lastFailAt": "2025-03-04T10:20:30Z"}})", R"({"/p": {"count": "3", "lastFailAt": "2025-03-04T10:20:30Z"}})",
        R"({"/p": {"count": 3, "lastFailAt": "yesterday"}})", R"({"/p": 3})" };
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        MemoryInHome h;
        ASSERT_TRUE(TreeFiles::writeFile(h.file, bytes, 0600));
        EXPECT_TRUE(AutoSyncFailureMemory(h.file).records().empty());
    }
    MemoryInHome h;
    ASSERT_TRUE(TreeFiles::writeFile(h.file, JsonEdits::dumped(good), 0600));
    EXPECT_EQ(AutoSyncFailureMemory(h.file).records().size(), 1u);
    // A FIFO in the file's place is not waited on.
    MemoryInHome fifo;
    // Opening a FIFO for reading normally blocks until a writer opens it, and there is no writer
    // here, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.file.toUtf8().constData(), 0600), 0);
    EXPECT_TRUE(AutoSyncFailureMemory(fifo.file).records().empty());
}

} // namespace
