/*
 * Exercises the path from the script's tab-separated actions log to restore points. Parsing tests
 * feed rows to the importer as text and as a file, checking the time window, the field rules and
 * logs that cannot be read. Import tests then hand the rows to the shared TimeMachineManager,
 * which puts them into an open batch and writes it to the drive. The later tests check that undo
 * passes over such items and that a row written by the real script arrives through the
 * command-line tool. Imports are asynchronous, so tests wait for the callback and for the batch to
 * settle.
 */
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "Relocation/LocalFolderMover.h"
#include "RestorePoints/DaemonRelocationImporter.h"
#include "RestorePoints/RestorePointStore.h"
#include "RestorePoints/TimeMachineManager.h"
#include "RestorePointsFixture.h"
#include "Support/ScriptHarness.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

using Relocation = DaemonRelocationImporter::Relocation;

// Log times carry no zone and are read as local time, so the window is local too. It lasts 600
// seconds, which makes offset 601 one second past its end.
const QDateTime kSince(QDate(2026, 6, 10), QTime(12, 0, 0), Qt::LocalTime);
const QDateTime kUntil(QDate(2026, 6, 10), QTime(12, 10, 0), Qt::LocalTime);

// A log time `seconds` after the window's start.
QString at(qint64 seconds)
{
    return kSince.addSecs(seconds).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

// No line break is added, so a case can choose its own. The size is passed as text to allow values
// that are not numbers.
QString row(qint64 seconds, const QString &action, const QString &source, const QString &target, const QString &size)
{
    return at(seconds) + u'\t' + action + u'\t' + source + u'\t' + target + u'\t' + size;
}

Relocation moved(const QString &source, const QString &target, qint64 size)
{
    return Relocation { source, target, size };
}

// Writes to the path the importer itself reports, so the reader finds the file without being told
// where it is.
bool writeLog(const QByteArray &bytes)
{
    return MoverTests::writeText(DaemonRelocationImporter::actionsLogPath(), bytes, 0600);
}

class DaemonRelocationImporterTest : public RestorePointsFixture
{
protected:
    // Imports as a feature does and waits for the report.
    bool import(RestoreTrigger trigger, const QDateTime &since, const std::optional<QDateTime> &until)
    {
        bool done = false;
        QObject context;
        DaemonRelocationImporter::shared().importDaemonActions(trigger, since, until, &context, [&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, kWaitMs);
    }

    // Nothing here completes the batch: the wait relies on the manager closing an automatic batch
    // by itself. An explicit batch has to be ended before this is called.
    bool settled()
    {
        TimeMachineManager &manager = TimeMachineManager::shared();
        return QTest::qWaitFor([&] { return !manager.openBatch() && !manager.isSettling(); }, kWaitMs);
    }
};

// Each case is checked twice, once on the text and once through the log file, so parsing and
// reading cannot drift apart.
TEST_F(DaemonRelocationImporterTest, RowsOfTheWindow)
{
    struct Case {
        const char *name;
        // Rows may end in CR LF, a lone CR, a vertical tab, a form feed, U+0085, U+2028 or U+2029,
        // and empty lines between them are ignored. Quotes, "$(id)" and semicolons in names are
        // plain characters and come back unchanged.
        QString log;
        // Both ends of the window have one second of slack: offset -1 is in and -2 is out, 601 is
        // in and 602 is out. Without an end, a row 90,000 seconds later, more than a day, still
        // counts.
        bool withEnd;
        // An unusable size does not drop the row; it is kept with size 0. That happens for "12ab",
        // " 7", a lone "+", an empty field and 9223372036854775808, which is one more than a
        // qint64 holds. "+12" gives 12 and "-5" stays -5. A sixth column remains part of the size
        // text, so "12", a tab and "extra" also gives 0.
        std::vector<Relocation> expected;
    };
    const QString a = u"/home/u/A"_s;
    const QString da = u"/Volumes/NVMe/VELM-Lab/A"_s;
    // A row is dropped when it has too few fields, an empty source or target, "-" as its target,
    // or an action not spelled exactly "move" or "relocate"; "Move" and "move " with a trailing
    // space both fail. The time must have its exact shape and exist: a "T" separator, a one-digit
    // month, a trailing space, month 13, hour 24, 31 June and a full-width digit are all refused.
    const std::vector<Case> cases {
        { "OnlyDeletions",
            row(5, u"delete-cache"_s, a, u"-"_s, u"10"_s) + u'\n' + row(6, u"delete"_s, a, u"-"_s, u"10"_s) + u'\n',
            false, {} },
        { "OneSecondBeforeIsIn", row(-1, u"move"_s, a, da, u"2048"_s) + u'\n', false, { moved(a, da, 2048) } },
        { "TwoSecondsBeforeIsOut", row(-2, u"move"_s, a, da, u"2048"_s) + u'\n', false, {} },
        { "OneSecondAfterTheEndIsIn", row(601, u"relocate"_s, a, da, u"1"_s) + u'\n', true, { moved(a, da, 1) } },
        { "TwoSecondsAfterTheEndIsOut", row(602, u"relocate"_s, a, da, u"1"_s) + u'\n', true, {} },
        { "NoEndKeepsLaterRows", row(90000, u"relocate"_s, a, da, u"1"_s) + u'\n', false, { moved(a, da, 1) } },
        { "LettersAfterDigits", row(1, u"move"_s, a, da, u"12ab"_s) + u'\n', false, { moved(a, da, 0) } },
        { "SixthColumnStaysInTheSize", row(1, u"move"_s, a, da, u"12\textra"_s) + u'\n', false, { moved(a, da, 0) } },
        { "SignsAndLimits",
            row(1, u"move"_s, a, u"/t1"_s, u"+12"_s) + u'\n' + row(1, u"move"_s, a, u"/t2"_s, u"-5"_s) + u'\n'
                + row(1, u"move"_s, a, u"/t3"_s, u"9223372036854775807"_s) + u'\n'
                + row(1, u"move"_s, a, u"/t4"_s, u"9223372036854775808"_s) + u'\n'
                + row(1, u"move"_s, a, u"/t5"_s, QString()) + u'\n' + row(1, u"move"_s, a, u"/t6"_s, u"+"_s)
                + u'\n' + row(1, u"move"_s, a, u"/t7"_s, u" 7"_s) + u'\n',
            false,
            { moved(a, u"/t1"_s, 12), moved(a, u"/t2"_s, -5), moved(a, u"/t3"_s, 9223372036854775807LL),
                moved(a, u"/t4"_s, 0), moved(a, u"/t5"_s, 0), moved(a, u"/t6"_s, 0), moved(a, u"/t7"_s, 0) } },
        { "SkippedLines",
            at(1) + u"\tmove\t"_s + a + u'\t' + da + u'\n' // four fields
                + row(1, u"Move"_s, a, da, u"1"_s) + u'\n' + row(1, u"move "_s, a, da, u"1"_s) + u'\n'
                + row(1, u"move"_s, QString(), da, u"1"_s) + u'\n' + row(1, u"move"_s, a, QString(), u"1"_s) + u'\n'
                + row(1, u"move"_s, a, u"-"_s, u"1"_s) + u'\n' + u"no tabs at all\n"_s,
            false, {} },
        { "UnparsableTimes",
            u"2026-06-10T12:00:01\tmove\t/x\t/y\t1\n2026-6-10 12:00:01\tmove\t/x\t/y\t1\n"
            "2026-06-10 12:00:01 \tmove\t/x\t/y\t1\n2026-13-10 12:00:01\tmove\t/x\t/y\t1\n"
            "2026-06-10 24:00:01\tmove\t/x\t/y\t1\n2026-06-31 12:00:01\tmove\t/x\t/y\t1\n"
            "２026-06-10 12:00:01\tmove\t/x\t/y\t1\n"_s,
            false, {} },
        { "EveryLineBreakAndEmptyLines",
            row(1, u"move"_s, u"/1"_s, u"/d"_s, u"1"_s) + u"\r\n\r\n"_s + row(1, u"move"_s, u"/2"_s, u"/d"_s, u"1"_s)
                + u'\r' + row(1, u"move"_s, u"/3"_s, u"/d"_s, u"1"_s) + u'\v'
                + row(1, u"move"_s, u"/4"_s, u"/d"_s, u"1"_s) + u'\f' + row(1, u"move"_s, u"/5"_s, u"/d"_s, u"1"_s)
                + QChar(0x0085) + row(1, u"move"_s, u"/6"_s, u"/d"_s, u"1"_s) + QChar(0x2028)
                + row(1, u"move"_s, u"/7"_s, u"/d"_s, u"1"_s) + QChar(0x2029) + u"\n\n"_s,
            false,
            { moved(u"/1"_s, u"/d"_s, 1), moved(u"/2"_s, u"/d"_s, 1), moved(u"/3"_s, u"/d"_s, 1),
                moved(u"/4"_s, u"/d"_s, 1), moved(u"/5"_s, u"/d"_s, 1), moved(u"/6"_s, u"/d"_s, 1),
                moved(u"/7"_s, u"/d"_s, 1) } },
        { "OddNamesKeptAsWritten", row(3, u"relocate"_s, u"/h/it's \"$(id)\" é"_s, u"/d/x;y"_s, u"3"_s),
            false, { moved(u"/h/it's \"$(id)\" é"_s, u"/d/x;y"_s, 3) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The start of the window is fixed for the whole table; just the end is optional.
        const std::optional<QDateTime> end = c.withEnd ? std::optional<QDateTime>(kUntil) : std::nullopt;
        EXPECT_EQ(DaemonRelocationImporter::parseRelocations(c.log, kSince, end), c.expected);
        // The same from the file.
        ASSERT_TRUE(writeLog(c.log.toUtf8()));
        EXPECT_EQ(DaemonRelocationImporter::readRelocations(kSince, end), c.expected);
    }
}

// Times read as the zone's own conversion reads them, around both changes of the clock.
TEST_F(DaemonRelocationImporterTest, TimesAroundAChangeOfTheClock)
{
    // The C library keeps its own idea of the zone, so tzset() has to follow the changed variable
    // before local times are converted.
    environment.set("TZ", u"Europe/Berlin"_s);
    ::tzset();
    const QString format = u"yyyy-MM-dd HH:mm:ss"_s;
    // Berlin clocks jump from 02:00 to 03:00 on 29 March 2026 and go back from 03:00 to 02:00 on
    // 25 October. 01:59:59 and 03:00:00 in March are thus one real second apart, while 02:30:00 in
    // October happens twice.
    const QStringList times { u"2026-03-29 01:59:59"_s, u"2026-03-29 03:00:00"_s, u"2026-03-29 03:30:00"_s,
        u"2026-10-25 01:59:59"_s, u"2026-10-25 02:30:00"_s, u"2026-10-25 03:00:00"_s, u"2026-06-10 12:34:56"_s };
    QString log;
    // The source path carries the row's own time, so a parsed row can be traced back to the time
    // it was written with.
    for (const QString &time : times)
        log += time + u"\tmove\t/a/"_s + time + u"\t/d\t1\n"_s;
    for (const QString &time : times) {
        SCOPED_TRACE(time.toStdString());
        const QDateTime stamp = QDateTime::fromString(time, format);
        ASSERT_TRUE(stamp.isValid());
        // Start and end are the same moment, which leaves a window of one second on either side.
        const std::vector<Relocation> found = DaemonRelocationImporter::parseRelocations(log, stamp, stamp);
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Relocation &r) {
            return r.sourcePath == u"/a/"_s + time;
        }));
        // Other rows may be found too, but only when they are truly within a second. For 01:59:59
        // in March the 03:00:00 row qualifies, although the clock readings look an hour apart. The
        // path begins with "/a/", three characters, so mid(3) yields the time.
        for (const Relocation &r : found) {
            const QDateTime other = QDateTime::fromString(r.sourcePath.mid(3), format);
            EXPECT_LE(std::abs(other.toSecsSinceEpoch() - stamp.toSecsSinceEpoch()), 1) << r.sourcePath.toStdString();
        }
    }
    // Takes the Berlin zone away again, so it does not leak into tests that run later in this
    // process.
    environment.unset("TZ");
    ::tzset();
}

TEST_F(DaemonRelocationImporterTest, LogsThatCannotBeReadGiveNothing)
{
    const QString log = DaemonRelocationImporter::actionsLogPath();
    // This row parses and lies in the window, so the empty results below come from the state of
    // the file and not from its content.
    const QByteArray good = row(1, u"move"_s, u"/a"_s, u"/b"_s, u"1"_s).toUtf8() + '\n';
    EXPECT_TRUE(DaemonRelocationImporter::readRelocations(kSince, std::nullopt).empty()); // missing

    // The byte 0xFF cannot occur in UTF-8. One such byte makes the whole log unreadable, so the
    // valid row before it is lost as well.
    ASSERT_TRUE(writeLog(good + "2026-06-10 12:00:02\tmove\t/x\xff\t/y\t1\n"));
    EXPECT_TRUE(DaemonRelocationImporter::readRelocations(kSince, std::nullopt).empty());

    // A FIFO in its place must not hang the reader; a link or a folder is not the log.
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_EQ(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    EXPECT_TRUE(DaemonRelocationImporter::readRelocations(kSince, std::nullopt).empty());
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(MoverTests::writeText(home.file(u"elsewhere.tsv"_s), good));
    // The link leads to a readable log with a valid row, so an empty result shows that the link
    // was not followed.
    ASSERT_TRUE(TreeFiles::makeLink(home.file(u"elsewhere.tsv"_s), log));
    EXPECT_TRUE(DaemonRelocationImporter::readRelocations(kSince, std::nullopt).empty());
    ASSERT_TRUE(QFile::remove(log));
    ASSERT_TRUE(QDir().mkpath(log));
    EXPECT_TRUE(DaemonRelocationImporter::readRelocations(kSince, std::nullopt).empty());
}

// A log beyond the read limit is read from its end, from the first whole line.
TEST_F(DaemonRelocationImporterTest, AHugeLogIsReadFromItsEnd)
{
    QByteArray log;
    // Enough rows to put far more in front of the cut than the small limit reads. They lie within
    // the window, so one read by mistake would show up in the result.
    for (int i = 0; i < 2000; ++i)
        log += row(1, u"move"_s, u"/early/"_s + QString::number(i), u"/d"_s, u"1"_s).toUtf8() + '\n';
    // A multi-byte name right across the cut must not make the rest unreadable.
    const QByteArray tail = row(2, u"relocate"_s, u"/late/é"_s, u"/d"_s, u"5"_s).toUtf8() + '\n';
    // The time takes 19 bytes; with the tab, "move", another tab and "/cut/" that makes 30. The
    // first "é" therefore fills bytes 30 and 31, counted from 0, and leaving out 31 bytes starts
    // the read at its second half, which is not valid UTF-8 on its own.
    const QByteArray cutRow = row(2, u"move"_s, u"/cut/éééééé"_s, u"/d"_s, u"1"_s).toUtf8() + '\n';
    log += cutRow + tail;
    ASSERT_TRUE(writeLog(log));
    // The cut falls inside the first "é" of the cut row.
    const qint64 limit = tail.size() + cutRow.size() - 31;
    // The broken start has to be dropped up to its line break before the text is decoded;
    // otherwise the invalid byte would discard the late row too.
    EXPECT_EQ(DaemonRelocationImporter::readRelocations(kSince, std::nullopt, limit),
        std::vector<Relocation> { moved(u"/late/é"_s, u"/d"_s, 5) });
    // With the default limit the whole file is read: 2000 early rows, the cut row and the late
    // one.
    EXPECT_EQ(DaemonRelocationImporter::readRelocations(kSince, std::nullopt).size(), 2002u);
}

TEST_F(DaemonRelocationImporterTest, RowsBecomeItemsOfTheOpenBatch)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    TimeMachineManager &manager = TimeMachineManager::shared();
    const QString target = perMac() + u"/Relocated/Old"_s;
    // Of the three rows two are relocations, and they become items in log order. The deletion
    // between them lies in the window but yields no item.
    ASSERT_TRUE(writeLog((row(1, u"relocate"_s, home.file(u"Old"_s), target, u"1500"_s) + u'\n'
        + row(20, u"delete-cache"_s, home.file(u"Cache"_s), u"-"_s, u"99"_s) + u'\n'
        + row(3, u"move"_s, home.file(u"Big.iso"_s), perMac() + u"/Archive/Big.iso"_s, u"4096"_s) + u'\n')
                             .toUtf8()));

    // An auto-sync batch is open: another trigger completes it first.
    RestorePointItem synced;
    synced.id = QUuid::createUuid();
    synced.originalPath = home.file(u"Synced"_s);
    synced.relocatedPath = perMac() + u"/Moved/Synced"_s;
    synced.moveManifestID = QUuid::createUuid();
    manager.recordItem(synced, RestoreTrigger::AutoSync);
    // recordItem opens the batch at once, so its id can be taken here without waiting.
    const QUuid autoSyncBatch = manager.openBatch()->id;

    // Imports under a different trigger than that of the open batch, which must close the
    // auto-sync batch and open a new one instead of mixing the two.
    ASSERT_TRUE(import(RestoreTrigger::FreeUpSpace, kSince, kUntil));
    ASSERT_TRUE(manager.openBatch());
    EXPECT_NE(manager.openBatch()->id, autoSyncBatch);
    EXPECT_EQ(manager.openBatch()->trigger, RestoreTrigger::FreeUpSpace);
    const std::vector<RestorePointItem> items = manager.openBatch()->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].originalPath, home.file(u"Old"_s));
    EXPECT_EQ(items[0].relocatedPath, target);
    EXPECT_EQ(items[0].kind, RestoreItemKind::Folder);
    EXPECT_EQ(items[0].op, RestoreOp::Move);
    // Sizes are logged in bytes and kept in whole KB, rounded down: 1500 gives 1, and 4096 in the
    // second item gives 4.
    EXPECT_EQ(items[0].sizeKB, 1);
    // The test puts no link at this path; the item takes the flag from the kind of action logged,
    // not from the disk.
    EXPECT_TRUE(items[0].symlinkAtOriginal);
    // A log row has no move manifest behind it. The item is marked as not reversible and carries a
    // reason that tells the user where to move it back.
    EXPECT_FALSE(items[0].moveManifestID);
    EXPECT_FALSE(items[0].reversible);
    EXPECT_EQ(items[0].reason, u"Use the Storage Inspector to move this back."_s);
    EXPECT_EQ(items[1].sizeKB, 4);
    // Written as it was recorded.
    const std::vector<RestorePoint> written = onDrive();
    // Looked up by id, because the drive can also hold the auto-sync point.
    const auto open = std::find_if(written.begin(), written.end(), [&](const RestorePoint &p) {
        return p.id == manager.openBatch()->id;
    });
    ASSERT_NE(open, written.end());
    EXPECT_EQ(open->items, items);
    ASSERT_TRUE(settled());
    // The auto-sync batch and the imported batch each became a point of their own.
    EXPECT_EQ(manager.points().size(), 2u);

    // Nothing of the window but deletions: the open batch stays as it was.
    const QUuid explicitBatch = manager.beginExplicitBatch(RestoreTrigger::SmartCare, u"Quillo run"_s);
    // With the second of slack the window covers offsets 19 to 21, where the log holds just the
    // deletion at 20.
    ASSERT_TRUE(import(RestoreTrigger::SmartCare, kSince.addSecs(20), kSince.addSecs(20)));
    EXPECT_TRUE(manager.openBatch()->items.empty());
    // Inside the care routine's explicit batch every row joins it, whatever the trigger.
    ASSERT_TRUE(import(RestoreTrigger::FreeUpSpace, kSince, std::nullopt));
    // beginExplicitBatch returns the batch id, which is compared with batchID and not with the
    // point's own id. The trigger differs from the batch's, yet the batch stays open and takes
    // both rows.
    EXPECT_EQ(manager.openBatch()->batchID, explicitBatch);
    EXPECT_EQ(manager.openBatch()->items.size(), 2u);
    // An explicit batch stays open until it is ended with its own id; the wait below would time
    // out without this.
    manager.endExplicitBatch(explicitBatch);
    ASSERT_TRUE(settled());
    EXPECT_EQ(manager.points().size(), 3u);

    // Recording off, then the drive gone: nothing recorded, no batch opened.
    manager.setEnabled(false);
    // The import still reports back when recording is off, so a caller is not left waiting; the
    // same holds below without a drive.
    ASSERT_TRUE(import(RestoreTrigger::FreeUpSpace, kSince, std::nullopt));
    EXPECT_FALSE(manager.openBatch());
    // Switched on again before the drive goes, so the next check depends on the missing drive
    // alone.
    manager.setEnabled(true);
    ASSERT_TRUE(drive->unplug());
    ASSERT_TRUE(import(RestoreTrigger::FreeUpSpace, kSince, std::nullopt));
    EXPECT_FALSE(manager.openBatch());
    // Nothing may be written into the folder where the drive used to be.
    EXPECT_TRUE(QDir(drive->path()).isEmpty());
}

// Imported moves cannot be undone here, so the simple-mode undo passes over their batch and
// reaches the older folder batch it can undo.
TEST_F(DaemonRelocationImporterTest, UndoPassesOverImportedMoves)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    TimeMachineManager &manager = TimeMachineManager::shared();
    LocalFolderMover mover;
    manager.setFolderMoverForTesting(&mover);
    const QString docs = home.file(u"Docs"_s);
    // Sets up what a finished move leaves behind: a manifest in phase Done, the content at its
    // destination and a link at the original place. Undo needs all three to bring the folder back.
    MoveManifest manifest = MoverTests::manifestOf(docs, parent, MovePhase::Done);
    manifest.driveUUID = u"UUID-ONE"_s;
    MoverTests::putOnDisk(manifest);
    ASSERT_TRUE(MoverTests::writeText(manifest.finalDst + u"/letter.txt"_s, "dear\n"));
    ASSERT_TRUE(TreeFiles::makeLink(manifest.finalDst, docs));
    RestorePoint older;
    older.id = QUuid::createUuid();
    older.batchID = QUuid::createUuid();
    older.createdAt = now.addSecs(-600);
    older.completedAt = older.createdAt;
    RestorePointItem item;
    item.id = QUuid::createUuid();
    item.originalPath = docs;
    item.relocatedPath = manifest.finalDst;
    // This id ties the item to the manifest on disk and lets the mover undo the move. Imported
    // items have none.
    item.moveManifestID = manifest.id;
    item.symlinkAtOriginal = true;
    older.items = { item };
    older.summary = TimeMachineManager::batchSummary(older);
    // Saved straight through the store, so the manager learns of this older point through the
    // reload below.
    RestorePointStore::shared().persist(older);
    ASSERT_TRUE(reload());

    // Uses the real clock instead of the fixed window: the row is logged 30 seconds after this
    // start, and with no end given it is sure to be taken.
    const QDateTime since = QDateTime::currentDateTime().addSecs(-60);
    ASSERT_TRUE(MoverTests::writeText(perMac() + u"/Relocated/Old/x"_s, "x"));
    ASSERT_TRUE(writeLog((since.addSecs(30).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u"\trelocate\t"_s
        + home.file(u"Old"_s) + u'\t' + perMac() + u"/Relocated/Old\t4096\n"_s)
                             .toUtf8()));
    ASSERT_TRUE(import(RestoreTrigger::FreeUpSpace, since, std::nullopt));
    ASSERT_TRUE(settled());
    ASSERT_EQ(manager.points().size(), 2u);
    // The imported batch comes first in the list, so a plain "undo the latest" would pick it;
    // without this check the test could pass without anything being passed over.
    ASSERT_EQ(manager.points()[0].trigger, RestoreTrigger::FreeUpSpace);

    std::optional<RollbackResult> result;
    manager.rollBackLatest([&](const RollbackResult &r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
    // Just the older folder counts as rolled back. The imported batch is passed over silently and
    // not reported as a conflict.
    EXPECT_EQ(result->rolledBackCount, 1);
    EXPECT_TRUE(result->conflicts.empty());
    // The result can arrive while the mover still has work to do, so the disk is examined after
    // its jobs are done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !mover.hasActiveJobs(); }, kWaitMs));
    // isDir() is also true for a link to a folder, so the link test is what proves that the real
    // folder is back.
    EXPECT_TRUE(QFileInfo(docs).isDir() && !QFileInfo(docs).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(docs + u"/letter.txt"_s));
}

// Once through the real script: move-dir relocates a folder to the drive and logs it, and the
// tool's import records that row.
TEST_F(DaemonRelocationImporterTest, ImportsWhatTheRealScriptLogged)
{
    if (!plugDrive())
        GTEST_SKIP() << drive->skipReason().toStdString();
    ScriptHarness script(home);
    script.fakeTool(u"SCUTIL"_s, u"echo Lab"_s);
    script.setEnv(u"VL_HOUR"_s, u"12"_s);
    ScriptHarness::markWorkingFolder(drive->path());
    // The script takes its drive from this config line, and the quotes keep a path with spaces in
    // one piece.
    script.writeConfig(u"NVMe=\""_s + drive->path() + u"\"\n"_s);
    const QString folder = home.file(u"Projects-old"_s);
    ASSERT_TRUE(MoverTests::writeText(folder + u"/a/notes.txt"_s, QByteArray(5000, 'n')));
    // Taken before the script runs, so the row it logs cannot fall before the window. Formatting
    // it later cuts the fraction of a second, which just moves the start slightly earlier.
    const QDateTime since = QDateTime::currentDateTime();
    const ScriptHarness::Result moved = script.run({ u"move-dir"_s, folder });
    ASSERT_EQ(moved.status, 0) << moved.output.toStdString();
    const QString target = perMac() + u"/Relocated/Projects-old"_s;
    // The script must have left a link in place of the folder before its log row is worth
    // importing.
    ASSERT_TRUE(QFileInfo(folder).isSymLink());

    const MoverTests::ToolRun run = MoverTests::velmoraTool({ u"restore-points"_s,
        u"import"_s,
        u"--trigger"_s,
        u"freeUpSpace"_s,
        u"--since"_s,
        since.toString(u"yyyy-MM-dd HH:mm:ss"_s) });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Read back from the drive and not from the manager in this process, since the tool does the
    // recording.
    const std::vector<RestorePoint> points = onDrive();
    ASSERT_EQ(points.size(), 1u);
    // One line per point with tab-separated fields: id, state, trigger, number of items and
    // summary.
    EXPECT_EQ(run.out,
        uuidText(points[0].id).toUtf8() + "\tactive\tfreeUpSpace\t1\tFree Up Space moved 1 folder to your fast drive\n");
    ASSERT_EQ(points[0].items.size(), 1u);
    const RestorePointItem &item = points[0].items[0];
    EXPECT_EQ(item.originalPath, folder);
    EXPECT_EQ(item.relocatedPath, target);
    // The size is the script's own measurement of the folder, so it is only required to be above
    // zero.
    EXPECT_GT(item.sizeKB, 0);
    EXPECT_FALSE(item.reversible);

    // 64 is the usage error code of sysexits.h. The first call names no trigger and gives a time
    // that is not in the expected format; the second leaves out the start of the window.
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"import"_s, u"--since"_s, u"now"_s }).exitCode, 64);
    EXPECT_EQ(MoverTests::velmoraTool({ u"restore-points"_s, u"import"_s, u"--trigger"_s, u"tier"_s }).exitCode, 64);
}

} // namespace
