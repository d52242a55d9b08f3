// The conflict review sheet over the real conflict log, pair store and engine of a test home,
// with files in real folders and the file manager's reveal call answered on a private bus.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "CollabSync/ConflictLogStore.h"
#include "CollabSync/ConflictRestore.h"
#include "CollabSync/SyncPair.h"
#include "CollabSync/SyncPairStore.h"
#include "CollabSync/Views/ConflictReviewView.h"
#include "CollabSync/Views/ConflictRow.h"
#include "Platform/Workspace.h"
#include "Ruzoda/RuzodaFixture.h"
#include "Support/PrivateSessionBus.h"
#include "Support/RecordingFileManager.h"
#include "Support/WidgetChecks.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit in milliseconds for one asynchronous step. The waits end as soon as their condition
// holds, so the full thirty seconds are spent only on a failure.
constexpr int kConflictWaitMs = 30000;

// The daemon's own rows: the host loses ".local", an empty one reads "thismac", the folder and
// the last extension stay.
TEST(ConflictCopyNames, AsTheDaemonNamesThem)
{
    const QDateTime at(QDate(2026, 1, 1), QTime(11, 50, 45));
    // The less obvious rows: "h.local.local" becomes "h", so the suffix is stripped repeatedly;
    // ".local" alone strips down to nothing and then counts as an empty host; the dot in
    // "dir.v2/plain" belongs to the folder, so the stamp goes at the very end instead of before
    // ".v2".
    const struct {
        QString path;
        QString host;
        QString expected;
    } cases[] = {
        { u"report.docx"_s, u"office-mac.local"_s, u"report.conflict-office-mac-20260101-115045.docx"_s },
        { u"/sync/a/report.docx"_s, u"office-mac"_s, u"/sync/a/report.conflict-office-mac-20260101-115045.docx"_s },
        { u"archive.tar.gz"_s, u"h"_s, u"archive.tar.conflict-h-20260101-115045.gz"_s },
        { u"README"_s, u"h.local.local"_s, u"README.conflict-h-20260101-115045"_s },
        { u"notes.txt"_s, QString(), u"notes.conflict-thismac-20260101-115045.txt"_s },
        { u"notes.txt"_s, u".local"_s, u"notes.conflict-thismac-20260101-115045.txt"_s },
        { u"dir.v2/plain"_s, u"h"_s, u"dir.v2/plain.conflict-h-20260101-115045"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConflictRestore::conflictCopyName(c.path, c.host, at), c.expected) << c.path.toStdString();
}

// A file that can't be opened yields "<missing>" instead of empty bytes, so a failed comparison
// tells a missing file from an empty one.
QByteArray conflictBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first and replaces any earlier content. A short write counts as
// failure, and the file is closed on return, so its bytes are there for the next reader.
bool writeConflictFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Two restores of one file within the same second keep both replaced versions.
TEST(ConflictRestoreNames, ASecondRestoreInTheSameSecondTakesTheNextName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u"/Shared"_s;
    SyncPair pair;
    pair.id = u"P"_s;
    pair.localRoot = root;
    ConflictRecord record;
    record.pairID = u"P"_s;
    record.rel = u"a.txt"_s;
    record.conflictCopyPath = root + u"/a.conflict-studio-20260301-120000.txt"_s;
    record.currentPath = root + u"/a.txt"_s;
    // Both restores get this same time, which forces the name clash: the host "desk.local" and
    // 12:30:05 give "a.conflict-desk-20260301-123005.txt" twice.
    const QDateTime at(QDate(2026, 3, 1), QTime(12, 30, 5));
    ASSERT_TRUE(writeConflictFile(record.currentPath, "first"));
    ASSERT_TRUE(writeConflictFile(record.conflictCopyPath, "second"));
    ASSERT_TRUE(ConflictRestore::restore(record, pair, u"desk.local"_s, at));
    // New bytes in the copy make every version traceable. The first restore moves "first" aside
    // and puts "second" in place; this one moves "second" aside under the "-2" name and puts
    // "third" in place.
    ASSERT_TRUE(writeConflictFile(record.conflictCopyPath, "third"));
    ASSERT_TRUE(ConflictRestore::restore(record, pair, u"desk.local"_s, at));
    EXPECT_EQ(conflictBytes(record.currentPath), "third");
    EXPECT_EQ(conflictBytes(root + u"/a.conflict-desk-20260301-123005.txt"_s), "first");
    EXPECT_EQ(conflictBytes(root + u"/a.conflict-desk-20260301-123005-2.txt"_s), "second");
    EXPECT_FALSE(ConflictRestore::restore(record, std::nullopt, u"desk"_s, at)) << "no pair, no restore";
    EXPECT_EQ(conflictBytes(record.currentPath), "third");
}

// Fixture for the sheet tests. A test adds its pair, plants files below m_root, logs a conflict
// through the engine or directly, and then calls open(). The row helpers read m_view, so they need
// an open sheet, while logged() reads the log itself and still works once the sheet is gone.
class ConflictReviewTest : public RuzodaTest
{
protected:
    void SetUp() override
    {
        VELMORA_REQUIRE_PRIVATE_BUS(m_bus);
        // The file manager's name is served on the private bus before the workspace gets its
        // client there, so a reveal call ends up in m_files.
        ASSERT_TRUE(m_bus.serve(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s, &m_files));
        m_workspace = std::make_unique<Workspace>(m_bus.newClient());
        QFile::link(QStringLiteral(VELMORA_BUNDLE_DIR) + u"/Contents/Resources/symbols"_s,
            m_bundle.resources() + u"/symbols"_s);
        // The two folders are siblings in the home: one is the pair's root, the other stands for
        // everything outside it. The refusal cases rely on this, since "/../Elsewhere" leads from
        // the first to the second.
        m_root = m_home.file(u"Shared"_s);
        m_elsewhere = m_home.file(u"Elsewhere"_s);
        ASSERT_TRUE(QDir().mkpath(m_root));
        ASSERT_TRUE(QDir().mkpath(m_elsewhere));
    }

    // Each pair added here syncs m_root, so a relative path such as "docs/plan.txt" belongs at
    // m_root + "/docs/plan.txt". The partner name is the one the rows and the restore message
    // show.
    void addPair(const QString &id)
    {
        SyncPair pair;
        pair.id = id;
        pair.peerID = u"D1"_s;
        pair.partnerName = u"Studio"_s;
        pair.localRoot = m_root;
        pair.remoteRoot = u"/Users/bo/Shared"_s;
        pair.direction = SyncDirection::TwoWay;
        pair.localIsSideA = true;
        pair.paused = true;
        pair.approvedAtUnix = 1'700'000'000;
        m_collab->store.upsert(pair);
    }

    // Shows a new sheet and replaces the one held before. The new view is built before the
    // assignment destroys the old one, so a test that wants the old sheet gone first resets m_view
    // itself. The returned reference lasts until m_view is reset or replaced.
    ConflictReviewView &open()
    {
        m_view = std::make_unique<ConflictReviewView>(m_collab->conflictLog, m_collab->store, *m_workspace);
        m_view->show();
        return *m_view;
    }

    // Searches the sheet's current rows and returns null when none has the id. Call it again after
    // a change to the log instead of keeping the pointer, as the sheet may have replaced its rows.
    ConflictRow *rowFor(const QString &id) const
    {
        for (ConflictRow *row : m_view->rows()) {
            if (row->record().id == id)
                return row;
        }
        return nullptr;
    }

    // Every file below the home's two folders with its bytes, links as their targets.
    QMap<QString, QByteArray> folderContents() const
    {
        // Keyed by full path, so comparing two snapshots reveals added, removed and changed
        // entries alike. Hidden and system entries are included so that a leftover temporary file
        // or a dangling link shows up too.
        QMap<QString, QByteArray> found;
        for (const QString &top : { m_root, m_elsewhere }) {
            QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QFileInfo info(path);
                // The link test comes first because isDir() and reading both follow links. A link
                // is thus recorded by where it points, and content behind it is compared only
                // where it really lies.
                found.insert(path, info.isSymLink() ? info.symLinkTarget().toUtf8() : info.isDir() ? "<dir>" : conflictBytes(path));
            }
        }
        return found;
    }

    // Clicks Restore and waits for its outcome.
    std::optional<QString> restoreRow(const QString &id)
    {
        // Returns the row's message, or nothing when there is no such row, its button is disabled
        // or the wait runs out. A returned message therefore proves that the restore was offered
        // and finished.
        ConflictRow *row = rowFor(id);
        if (!row)
            return std::nullopt;
        QPushButton *restore = WidgetChecks::child<QPushButton>(*row, u"restoreButton"_s);
        if (!restore->isEnabled())
            return std::nullopt;
        QTest::mouseClick(restore, Qt::LeftButton);
        // The row is looked up on every poll, because the list may be rebuilt while the restore
        // runs and a kept pointer could dangle. Both conditions count: no longer busy, and a
        // message to show.
        if (!QTest::qWaitFor([&] { return rowFor(id) && !rowFor(id)->busy() && rowFor(id)->message(); }, kConflictWaitMs))
            return std::nullopt;
        return rowFor(id)->message();
    }

    // Returns null for an unknown id. Callers ask again for each check, so they see the record as
    // it stands at that moment.
    const ConflictRecord *logged(const QString &id) const
    {
        for (const ConflictRecord &record : m_collab->conflictLog.records()) {
            if (record.id == id)
                return &record;
        }
        return nullptr;
    }

    // Members are destroyed from the last to the first, so the view goes before the workspace it
    // was given, and the workspace before the file manager object and the bus.
    PrivateSessionBus m_bus;
    RecordingFileManager m_files;
    std::unique_ptr<Workspace> m_workspace;
    std::unique_ptr<ConflictReviewView> m_view;
    QString m_root;
    QString m_elsewhere;
};

// Restore puts the other version's bytes at the file's place and keeps the replaced version
// beside it under a conflict-copy name; the row turns resolved and says where it syncs.
TEST_F(ConflictReviewTest, RestoreKeepsBothVersions)
{
    addPair(u"PAIR"_s);
    const QString current = m_root + u"/docs/plan.txt"_s;
    const QString copy = m_root + u"/docs/plan.conflict-studio-20260301-115900.txt"_s;
    ASSERT_TRUE(writeConflictFile(current, "kept newer version"));
    ASSERT_TRUE(writeConflictFile(copy, "the other version"));
    // Group may read but others may not, which differs from the usual default for new files. The
    // check after the restore can then tell kept permissions from fresh ones.
    ASSERT_TRUE(QFile::setPermissions(current, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    m_collab->engine.recordConflict(u"PAIR"_s, u"docs/plan.txt"_s, u"local"_s, copy);
    ASSERT_EQ(m_collab->conflictLog.records().size(), 1);
    const ConflictRecord record = m_collab->conflictLog.records().front();
    // The engine was given only the relative path; the full one comes from joining it to the
    // pair's local root.
    ASSERT_EQ(record.currentPath, current);

    ConflictReviewView &view = open();
    EXPECT_EQ(view.size(), QSize(640, 460));
    ConflictRow *row = rowFor(record.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*row, u"conflictName"_s)->text(), u"plan.txt"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*row, u"conflictWhere"_s)->toolTip(), u"docs/plan.txt · with Studio"_s);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*row, u"conflictSymbol"_s)->property("symbolName").toString(), u"arrow.triangle.branch"_s);

    // The kept version's name contains the second in which the restore ran, which the test can't
    // know exactly. The two times, widened by a second each way, enclose it.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(restoreRow(record.id), u"Restored — it will sync to Studio."_s);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    EXPECT_EQ(conflictBytes(current), "the other version");
    EXPECT_EQ(conflictBytes(copy), "the other version") << "the conflict copy stays where it is";
    EXPECT_EQ(QFileInfo(current).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QStringList kept;
    // Tries the name for each second in that span. With a click at 12:00:10 that finishes at once,
    // these are the names for :09, :10 and :11, and just one of them may exist.
    for (QDateTime at = before; at <= after; at = at.addSecs(1)) {
        const QString name = m_root + u"/docs/"_s
            + ConflictRestore::conflictCopyName(u"plan.txt"_s, QSysInfo::machineHostName(), at);
        if (QFileInfo::exists(name))
            kept.append(name);
    }
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(conflictBytes(kept.front()), "kept newer version");
    // The three are plan.txt, the partner's copy and the kept version.
    EXPECT_EQ(QDir(m_root + u"/docs"_s).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary file is left";

    ASSERT_NE(logged(record.id), nullptr);
    EXPECT_TRUE(logged(record.id)->resolved);
    // Fetched again, since marking the record resolved may have replaced the row.
    row = rowFor(record.id);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*row, u"conflictSymbol"_s)->property("symbolName").toString(), u"checkmark.circle.fill"_s);
    EXPECT_FALSE(WidgetChecks::child<QPushButton>(*row, u"restoreButton"_s)->isEnabled());
    EXPECT_TRUE(WidgetChecks::child<QPushButton>(*row, u"dismissButton"_s)->isHidden());
    EXPECT_EQ(WidgetChecks::child<QLabel>(*row, u"conflictMessage"_s)->text(), u"Restored — it will sync to Studio."_s);

    // A file the partner's copy stands for that is gone here needs no copy of its own.
    const QString other = m_root + u"/docs/plan.conflict-studio-20260301-120500.txt"_s;
    ASSERT_TRUE(writeConflictFile(other, "third"));
    // Record ids are made from pair, relative path and time. The first two are the same as before,
    // so the clock has to move for this conflict to get an id of its own.
    m_now = m_now.addSecs(60);
    m_collab->engine.recordConflict(u"PAIR"_s, u"docs/plan.txt"_s, u"remote"_s, other);
    const QString second = m_collab->conflictLog.records().front().id;
    ASSERT_NE(second, record.id);
    // With plan.txt gone there is no current version to set aside, so the restore may add plan.txt
    // and nothing more. The listing taken next, before the click, is what that is checked against.
    ASSERT_TRUE(QFile::remove(current));
    const QStringList beforeSecond = QDir(m_root + u"/docs"_s).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(restoreRow(second), u"Restored — it will sync to Studio."_s);
    EXPECT_EQ(conflictBytes(current), "third");
    QStringList afterSecond = QDir(m_root + u"/docs"_s).entryList(QDir::Files | QDir::Hidden);
    afterSecond.removeOne(u"plan.txt"_s);
    EXPECT_EQ(afterSecond, beforeSecond) << "nothing else is written";

    // A restore still running when the sheet closes marks its record once it is done.
    const QString last = m_root + u"/docs/plan.conflict-studio-20260301-121000.txt"_s;
    ASSERT_TRUE(writeConflictFile(last, "fourth"));
    m_now = m_now.addSecs(60);
    m_collab->engine.recordConflict(u"PAIR"_s, u"docs/plan.txt"_s, u"remote"_s, last);
    const QString third = m_collab->conflictLog.records().front().id;
    QTest::mouseClick(WidgetChecks::child<QPushButton>(*rowFor(third), u"restoreButton"_s), Qt::LeftButton);
    // The sheet is destroyed right after the click, without waiting for the restore. No row is
    // left to ask, so the wait below polls the log.
    m_view.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged(third) && logged(third)->resolved; }, kConflictWaitMs));
    EXPECT_EQ(conflictBytes(current), "fourth");
    // The version it replaced is kept too, even when an earlier restore took this second's name.
    int holdingThird = 0;
    // Counts by content instead of by name, because the kept version may carry a number after its
    // time stamp.
    for (const QString &name : QDir(m_root + u"/docs"_s).entryList(QDir::Files))
        holdingThird += conflictBytes(m_root + u"/docs/"_s + name) == "third" ? 1 : 0;
    EXPECT_EQ(holdingThird, 2) << "the partner's copy and the kept version";
}

// One way a record can lead a restore astray. The name labels failures in the trace, and plant
// runs on two freshly emptied folders, after which its record becomes the only one in the log.
struct RestoreRefusal {
    const char *name;
    // Prepares the files and returns the record to log.
    std::function<ConflictRecord(const QString &root, const QString &elsewhere)> plant;
};

// Whatever the record names, nothing outside the pair's folder is read or written, and a
// failed restore changes no file and leaves the record unresolved.
TEST_F(ConflictReviewTest, RefusedRestoresChangeNothing)
{
    addPair(u"PAIR"_s);
    // Builds records by hand, because the engine would derive the current path from the pair, and
    // these cases need paths that disagree with it. The fixed time is 12:00:00 UTC on 1 March
    // 2026, matching the stamp in the planted names; ids can't clash, as each case logs a single
    // record.
    const auto record = [](const QString &rel, const QString &copy, const QString &current) {
        ConflictRecord made;
        made.pairID = u"PAIR"_s;
        made.partnerName = u"Studio"_s;
        made.rel = rel;
        made.keptSide = u"local"_s;
        made.conflictCopyPath = copy;
        made.currentPath = current;
        made.atUnix = 1'772'366'400;
        made.id = ConflictRecord::makeID(made.pairID, rel, made.atUnix);
        return made;
    };
    const RestoreRefusal cases[] = {
        { "MissingCopy",
            [&](const QString &root, const QString &) {
                writeConflictFile(root + u"/a.txt"_s, "mine");
                return record(u"a.txt"_s, root + u"/a.conflict-studio-20260301-120000.txt"_s, root + u"/a.txt"_s);
            } },
        { "CopyOutsideThePair",
            [&](const QString &root, const QString &elsewhere) {
                writeConflictFile(root + u"/a.txt"_s, "mine");
                writeConflictFile(elsewhere + u"/secret.txt"_s, "secret");
                // Only the copy's path is wrong here: the file to replace is an ordinary one
                // inside the root. A restore that went ahead would bring the outside bytes into
                // the synced folder.
                return record(u"a.txt"_s, elsewhere + u"/secret.txt"_s, root + u"/a.txt"_s);
            } },
        { "CopyClimbsOut",
            [&](const QString &root, const QString &elsewhere) {
                writeConflictFile(root + u"/a.txt"_s, "mine");
                writeConflictFile(elsewhere + u"/secret.txt"_s, "secret");
                // As text this path starts with the pair's root, so comparing prefixes alone would
                // accept it. Only once ".." is resolved does it turn out to lie in the other
                // folder.
                return record(u"a.txt"_s, root + u"/../Elsewhere/secret.txt"_s, root + u"/a.txt"_s);
            } },
        { "CopyIsALinkOut",
            [&](const QString &root, const QString &elsewhere) {
                writeConflictFile(root + u"/a.txt"_s, "mine");
                writeConflictFile(elsewhere + u"/secret.txt"_s, "secret");
                // The link itself sits inside the root under a proper copy name. Its target is
                // outside, which shows only when the link is followed.
                QFile::link(elsewhere + u"/secret.txt"_s, root + u"/a.conflict-x-20260301-120000.txt"_s);
                return record(u"a.txt"_s, root + u"/a.conflict-x-20260301-120000.txt"_s, root + u"/a.txt"_s);
            } },
        { "TargetOutsideThePair",
            [&](const QString &root, const QString &elsewhere) {
                writeConflictFile(root + u"/a.conflict-x-20260301-120000.txt"_s, "theirs");
                writeConflictFile(elsewhere + u"/victim.txt"_s, "victim");
                // The reverse direction: the copy is a good one, but the place to write is
                // outside, so victim.txt would be overwritten.
                return record(u"a.txt"_s, root + u"/a.conflict-x-20260301-120000.txt"_s, elsewhere + u"/victim.txt"_s);
            } },
        { "TargetThroughALinkedFolder",
            [&](const QString &root, const QString &elsewhere) {
                writeConflictFile(root + u"/a.conflict-x-20260301-120000.txt"_s, "theirs");
                writeConflictFile(elsewhere + u"/victim.txt"_s, "victim");
                // The relative path and the current path agree and both look local, yet the folder
                // "sub" leads out. The parent folders of the target matter as much as the file
                // itself.
                QFile::link(elsewhere, root + u"/sub"_s);
                return record(u"sub/victim.txt"_s, root + u"/a.conflict-x-20260301-120000.txt"_s, root + u"/sub/victim.txt"_s);
            } },
        { "CurrentIsALink",
            [&](const QString &root, const QString &elsewhere) {
                writeConflictFile(root + u"/a.conflict-x-20260301-120000.txt"_s, "theirs");
                writeConflictFile(elsewhere + u"/victim.txt"_s, "victim");
                // Here the last part of the path is the link. Reading or writing through a.txt
                // would reach victim.txt in the other folder.
                QFile::link(elsewhere + u"/victim.txt"_s, root + u"/a.txt"_s);
                return record(u"a.txt"_s, root + u"/a.conflict-x-20260301-120000.txt"_s, root + u"/a.txt"_s);
            } },
        { "CopyIsAFolder",
            [&](const QString &root, const QString &) {
                writeConflictFile(root + u"/a.txt"_s, "mine");
                // Something does exist at the copy's path, but it is a folder and has no bytes to
                // put in place, so checking for existence is not enough.
                QDir().mkpath(root + u"/a.conflict-x-20260301-120000.txt"_s);
                return record(u"a.txt"_s, root + u"/a.conflict-x-20260301-120000.txt"_s, root + u"/a.txt"_s);
            } },
    };
    for (const RestoreRefusal &c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers would leak into the next case. For example, "CurrentIsALink" leaves a.txt as a
        // link, and the following case would then write its "mine" through it into the other
        // folder.
        QDir(m_root).removeRecursively();
        QDir(m_elsewhere).removeRecursively();
        QDir().mkpath(m_root);
        QDir().mkpath(m_elsewhere);
        const ConflictRecord planted = c.plant(m_root, m_elsewhere);
        m_collab->conflictLog.setRecords({ planted });
        m_collab->conflictLog.save();
        m_view.reset();
        open();
        // Taken after planting and before the click, so a difference can come only from the
        // attempted restore.
        const QMap<QString, QByteArray> before = folderContents();
        // Getting this message also shows that the button was enabled: the refusal happens during
        // the restore and not by keeping the row from offering it.
        EXPECT_EQ(restoreRow(planted.id), u"Couldn't restore that version."_s);
        EXPECT_EQ(folderContents(), before);
        ASSERT_NE(logged(planted.id), nullptr);
        EXPECT_FALSE(logged(planted.id)->resolved);
        EXPECT_TRUE(WidgetChecks::child<QPushButton>(*rowFor(planted.id), u"restoreButton"_s)->isEnabled())
            << "a failed restore can be tried again";
    }
}

// A record whose pair is gone, as the engine logs it (a bare relative place), restores nothing.
TEST_F(ConflictReviewTest, PairGoneRestoresNothing)
{
    const QString copy = m_root + u"/a.conflict-x-20260301-120000.txt"_s;
    ASSERT_TRUE(writeConflictFile(copy, "theirs"));
    // Both files are in place, so the refusal can't be blamed on a missing copy.
    ASSERT_TRUE(writeConflictFile(m_root + u"/a.txt"_s, "mine"));
    // No pair was added under this id, so the engine has no local root to join and the current
    // path stays "a.txt".
    m_collab->engine.recordConflict(u"GONE"_s, u"a.txt"_s, u"local"_s, copy);
    const ConflictRecord record = m_collab->conflictLog.records().front();
    EXPECT_EQ(record.currentPath, u"a.txt"_s);
    open();
    const QMap<QString, QByteArray> before = folderContents();
    EXPECT_EQ(restoreRow(record.id), u"Couldn't restore that version."_s);
    EXPECT_EQ(folderContents(), before);
    EXPECT_FALSE(logged(record.id)->resolved);
}

// Rows in the log's order; Reveal asks the file manager for the copy; Dismiss only resolves;
// a record without paths can only be dismissed; Clear history empties the list and the file.
TEST_F(ConflictReviewTest, RevealDismissAndClearHistory)
{
    addPair(u"PAIR"_s);
    // A line break and a right-to-left override are both legal in a file name, but shown raw they
    // would split the label or reverse the text after them.
    const QString copy = m_root + u"/notes\nline\u202Etxt.conflict-x-20260301-120000.md"_s;
    ASSERT_TRUE(writeConflictFile(copy, "theirs"));
    ASSERT_TRUE(writeConflictFile(m_root + u"/notes.md"_s, "mine"));
    ConflictRecord done;
    done.pairID = u"PAIR"_s;
    done.partnerName = u"Studio"_s;
    done.rel = u"old.txt"_s;
    done.keptSide = u"remote"_s;
    done.conflictCopyPath = m_root + u"/old.conflict-x.txt"_s;
    done.currentPath = m_root + u"/old.txt"_s;
    done.atUnix = 100;
    done.id = ConflictRecord::makeID(done.pairID, done.rel, done.atUnix);
    done.resolved = true;
    m_collab->conflictLog.add(done);
    // Starts as a copy of the resolved record, so everything that should differ is set again. The
    // id has to be made anew after the path and time change; otherwise both rows would share one
    // id and rowFor() would find only the first.
    ConflictRecord bare = done;
    bare.rel = u"bare.txt"_s;
    bare.conflictCopyPath.clear();
    bare.currentPath.clear();
    bare.resolved = false;
    bare.atUnix = 200;
    bare.id = ConflictRecord::makeID(bare.pairID, bare.rel, bare.atUnix);
    m_collab->conflictLog.add(bare);
    // No file exists at this deep path. The row needs only the record, and the length of the path
    // forces the shortening checked below.
    m_collab->engine.recordConflict(u"PAIR"_s, u"deep/folder/with a very long name indeed/notes\nline\u202Etxt.md"_s,
        u"local"_s, copy);
    const QString fresh = m_collab->conflictLog.records().front().id;

    ConflictReviewView &view = open();
    QStringList order;
    for (ConflictRow *row : view.rows())
        order.append(row->record().id);
    // The records were added oldest first, so the newest leads the list.
    EXPECT_EQ(order, (QStringList { fresh, bare.id, done.id }));

    ConflictRow *resolved = rowFor(done.id);
    EXPECT_EQ(WidgetChecks::child<QLabel>(*resolved, u"conflictSymbol"_s)->property("symbolName").toString(),
        u"checkmark.circle.fill"_s);
    EXPECT_FALSE(WidgetChecks::child<QPushButton>(*resolved, u"restoreButton"_s)->isEnabled());
    EXPECT_TRUE(WidgetChecks::child<QPushButton>(*resolved, u"dismissButton"_s)->isHidden());
    // This record was resolved before the sheet opened. The outcome text belongs to a restore made
    // in the sheet, so there is none to show.
    EXPECT_TRUE(WidgetChecks::child<QLabel>(*resolved, u"conflictMessage"_s)->isHidden());

    ConflictRow *odd = rowFor(fresh);
    const QString name = WidgetChecks::child<QLabel>(*odd, u"conflictName"_s)->text();
    const QString where = WidgetChecks::child<QLabel>(*odd, u"conflictWhere"_s)->text();
    EXPECT_EQ(name, u"notes linetxt.md"_s);
    EXPECT_FALSE(where.contains(u'\n'));
    EXPECT_TRUE(where.contains(QChar(0x2026))) << "a long place is shortened in the middle";
    EXPECT_TRUE(where.endsWith(u" · with Studio"_s)) << where.toStdString();

    QTest::mouseClick(WidgetChecks::child<QPushButton>(*odd, u"revealButton"_s), Qt::LeftButton);
    // The reveal is a call over the bus and arrives some time after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_files.shown.isEmpty(); }, kConflictWaitMs));
    ASSERT_EQ(m_files.shown.front().size(), 1);
    // The file manager receives a URL, and decoding it must give back the exact path, unusual
    // characters included. The cleaned-up name is for display only.
    EXPECT_EQ(QUrl(m_files.shown.front().front()).toLocalFile(), copy);

    ConflictRow *bareRow = rowFor(bare.id);
    // Without a copy path there is nothing to restore from or to point the file manager at.
    EXPECT_FALSE(WidgetChecks::child<QPushButton>(*bareRow, u"restoreButton"_s)->isEnabled());
    EXPECT_FALSE(WidgetChecks::child<QPushButton>(*bareRow, u"revealButton"_s)->isEnabled());
    const QMap<QString, QByteArray> before = folderContents();
    QTest::mouseClick(WidgetChecks::child<QPushButton>(*bareRow, u"dismissButton"_s), Qt::LeftButton);
    // Checked without waiting: the dismissal reaches the log within the click itself.
    EXPECT_TRUE(logged(bare.id)->resolved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowFor(bare.id) != nullptr; }, kConflictWaitMs));
    EXPECT_TRUE(WidgetChecks::child<QPushButton>(*rowFor(bare.id), u"dismissButton"_s)->isHidden());
    // Unlike a restore, a dismissal leaves no outcome text, even though both resolve the record.
    EXPECT_FALSE(rowFor(bare.id)->message().has_value());
    EXPECT_EQ(folderContents(), before);

    // The picture needs a real X11 screen, so other platforms skip it. The window must be exposed
    // and painted before it is captured.
    if (QGuiApplication::platformName() == u"xcb"_s) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, kConflictWaitMs));
        view.repaint();
        QCoreApplication::processEvents();
        WidgetChecks::saveScreenImage(u"collab-sync-conflict-review"_s, view.frameGeometry());
    }

    auto *clear = WidgetChecks::child<QPushButton>(view, u"clearButton"_s);
    EXPECT_TRUE(clear->isEnabled());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(m_collab->conflictLog.records().isEmpty());
    // The log is empty as soon as the click returns, while the sheet may drop its rows a little
    // later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows().isEmpty(); }, kConflictWaitMs));
    EXPECT_FALSE(WidgetChecks::child<QWidget>(view, u"conflictEmpty"_s)->isHidden());
    EXPECT_TRUE(WidgetChecks::child<QWidget>(view, u"conflictList"_s)->isHidden());
    EXPECT_FALSE(clear->isEnabled());
    // The log is written in the background, so reading the file before this wait could still find
    // the old records. Clearing leaves an empty JSON array behind and doesn't delete the file.
    m_collab->conflictLog.waitForWrites();
    QFile log(m_collab->conflictLog.fileURL());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().trimmed(), "[]");
    EXPECT_EQ(conflictBytes(copy), "theirs") << "conflict copies stay on disk";
}

} // namespace
