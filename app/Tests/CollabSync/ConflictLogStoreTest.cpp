/*
 * Runs the conflict log store against a real file in a temporary home and checks the records in
 * memory as well as the bytes, modes and neighbouring files on disk. A store loads its file when
 * it is constructed, so whatever a test wants loaded must be planted before that. Changes are
 * written out behind the call, which is why tests call waitForWrites, or let the store go out of
 * scope, before they look at the file. They read it with helpers of their own, so an error in the
 * store's reading cannot hide one in its writing.
 */
#include "CollabSync/ConflictLogStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Platform/AtomicFile.h"
#include "CollabSync/FieldTexts.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// The id follows from pair, path and time, so calling this again with the same arguments gives the
// id of a record added earlier. Tests address records that way: makeRecord(u"a"_s).id is
// "pair-1|a|1700" each time.
ConflictRecord makeRecord(const QString &rel, qint64 at = 1700, const QString &pair = u"pair-1"_s)
{
    return ConflictRecord { ConflictRecord::makeID(pair, rel, at), pair, u"Studio Mac"_s, rel, u"remote"_s,
        u"/home/u/Shared/"_s + rel + u" (conflict)"_s, u"/home/u/Shared/"_s + rel, at, false };
}

// Qt's message handler is a plain function pointer and cannot capture anything, so the lines land
// in a variable of the file. It outlives a test and has to be cleared before use.
QStringList s_conflictLogLines;

void keepConflictLogLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_conflictLogLines << message;
}

class ConflictLogStoreTest : public testing::Test
{
protected:
    QString url() const
    {
        return home.file(u".velmora/state/collab-sync/conflict-log.json"_s);
    }

    // The last argument turns parse exceptions off: text that is not JSON gives a discarded value
    // instead of throwing here.
    nlohmann::json fileList() const
    {
        return nlohmann::json::parse(FileChecks::contentOf(url()).toStdString(), nullptr, false);
    }

    QStringList fileRels() const
    {
        QStringList rels;
        for (const auto &element : fileList())
            rels << QString::fromStdString(element.value("rel", std::string()));
        // An element without "rel" adds an empty string, so it shows up as a difference in the
        // comparison and is not skipped.
        return rels;
    }

    // Creates the folder too, because a test may plant a file before any store has run. A failed
    // ASSERT leaves this helper but not the calling test.
    void writeFile(const QByteArray &bytes)
    {
        ASSERT_TRUE(AtomicFile::createFolders(QFileInfo(url()).path(), 0700));
        ASSERT_TRUE(AtomicFile::write(url(), bytes));
    }

    // The log is newest first, so old-0 is the newest of these records and the highest number the
    // oldest, the first to go when the log is cut.
    static QByteArray listOf(int count)
    {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(makeRecord(u"old-%1"_s.arg(i)).toJson());
        return QByteArray::fromStdString(list.dump());
    }

    // Lists regular files. The tests that have folders, pipes or links moved aside use a wider
    // filter of their own.
    QStringList keptAside() const
    {
        return QDir(home.file(u".velmora/state/collab-sync"_s))
            .entryList({ u"conflict-log.json.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    }


    TempHome home;
};

TEST_F(ConflictLogStoreTest, SharedLogUsesTheStateFile)
{
    // Equal only because the standard path is looked up beneath the temporary home.
    EXPECT_EQ(ConflictLogStore::standardUrl(), url());
    EXPECT_EQ(QString::fromUtf16(ConflictLogStore::openCollabSync), u"velmora.openCollabSync"_s);
}

TEST_F(ConflictLogStoreTest, RecordKeepsEveryFieldAndFailsOnAMissingOrMistypedKey)
{
    // Quotes and accented letters in the path have to survive the trip through JSON text, while
    // the id holds the path as it is, without escapes.
    const ConflictRecord record = makeRecord(u"dir/\u00e9t\u00e9 \"q\".txt"_s, 1712345678);
    EXPECT_EQ(record.id, u"pair-1|dir/\u00e9t\u00e9 \"q\".txt|1712345678"_s);
    const nlohmann::json json = nlohmann::json::parse(record.toJson().dump());
    EXPECT_EQ(ConflictRecord::fromJson(json), record);
    std::vector<std::string> keys;
    // Kept in a variable because items() refers to the object it is called on; called on a
    // temporary in the loop header, it would be left dangling.
    const nlohmann::ordered_json written = record.toJson();
    for (const auto &item : written.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "id", "pairID", "partnerName", "rel", "keptSide", "conflictCopyPath",
            "currentPath", "atUnix", "resolved" }));
    // Takes the keys one by one, first removed, then given an empty array, a type none of the
    // fields has. Either way the whole record is refused, not filled with a default.
    for (const std::string &key : keys) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_FALSE(ConflictRecord::fromJson(missing)) << key;
        nlohmann::json mistyped = json;
        mistyped[key] = nlohmann::json::array();
        EXPECT_FALSE(ConflictRecord::fromJson(mistyped)) << key;
    }
    nlohmann::json extra = json;
    // An unknown key is ignored, so a file whose records carry additional fields still loads.
    extra["later"] = 1;
    EXPECT_EQ(ConflictRecord::fromJson(extra), record);
}

TEST_F(ConflictLogStoreTest, AddPutsNewFirstReplacesSameIDInPlaceAndWritesPrivately)
{
    ConflictLogStore log(url());
    QSignalSpy changed(&log, &ConflictLogStore::recordsChanged);
    int observed = 0;
    log.observeChanges([&] { ++observed; });
    log.add(makeRecord(u"a"_s));
    log.add(makeRecord(u"b"_s));
    log.markResolved(makeRecord(u"a"_s).id);
    // The same file of the same pair within one second: the same id, unresolved again, in place.
    log.add(makeRecord(u"a"_s));
    log.waitForWrites();
    EXPECT_EQ(fieldTexts(log.records(), &ConflictRecord::rel), (QStringList { u"b"_s, u"a"_s }));
    EXPECT_FALSE(log.records()[1].resolved);
    // Three additions and one markResolved make four notices, so replacing a record in place is
    // announced like any other change, to the signal and to the plain callback alike.
    EXPECT_EQ(changed.size(), 4);
    EXPECT_EQ(observed, 4);
    EXPECT_EQ(fileRels(), (QStringList { u"b"_s, u"a"_s }));
    EXPECT_EQ(FileChecks::modeOf(url()), 0600);
    EXPECT_EQ(FileChecks::modeOf(QFileInfo(url()).path()), 0700);
    // Compact, keys in field order.
    EXPECT_TRUE(FileChecks::contentOf(url()).startsWith("[{\"id\":\"pair-1|b|1700\",\"pairID\""));
}

// The limit is 500 records and is applied when one is added. Loading does not apply it, so a
// longer file stays whole until the next addition.
TEST_F(ConflictLogStoreTest, CapDropsTheOldestAdditions)
{
    struct Case {
        const char *name;
        // Records already there: from the file, or handed over in memory.
        int before;
        bool fromFile;
        int added;
        qsizetype kept;
        QString last;
    };
    // Worked through: 499 records plus 2 make 501, so old-498 goes and old-497 is last. A file of
    // 600 plus 1 is cut to new-0 and old-0 to old-498, again 500.
    const Case cases[] = {
        { "the 500th addition keeps all", 499, false, 1, 500, u"old-498"_s },
        { "the 501st drops the oldest", 499, false, 2, 500, u"old-497"_s },
        { "a long file loads whole", 600, true, 0, 600, u"old-599"_s },
        { "then one addition trims it", 600, true, 1, 500, u"old-498"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, and without this a store would load what the case before it
        // had written.
        QFile::remove(url());
        if (c.fromFile)
            writeFile(listOf(c.before));
        ConflictLogStore log(url());
        if (!c.fromFile) {
            QList<ConflictRecord> records;
            for (int i = 0; i < c.before; ++i)
                records << makeRecord(u"old-%1"_s.arg(i));
            log.setRecords(records);
        }
        for (int i = 0; i < c.added; ++i)
            log.add(makeRecord(u"new-%1"_s.arg(i)));
        log.waitForWrites();
        ASSERT_EQ(log.records().size(), c.kept);
        EXPECT_EQ(log.records().last().rel, c.last);
        // Additions go to the front, so after two of them new-1 is first. The file is compared as
        // well, since the cut has to reach the disk and not just the list in memory.
        if (c.added) {
            EXPECT_EQ(log.records().first().rel, u"new-%1"_s.arg(c.added - 1));
            EXPECT_EQ(fileList().size(), size_t(c.kept));
        }
    }
}

TEST_F(ConflictLogStoreTest, MarkResolvedAndUnresolved)
{
    ConflictLogStore log(url());
    EXPECT_TRUE(log.unresolved().isEmpty());
    log.add(makeRecord(u"a"_s));
    log.add(makeRecord(u"b"_s));
    log.add(makeRecord(u"c"_s));
    log.markResolved(makeRecord(u"b"_s).id);
    EXPECT_EQ(fieldTexts(log.unresolved(), &ConflictRecord::rel), (QStringList { u"c"_s, u"a"_s }));
    EXPECT_EQ(log.unresolvedCount(), 2);
    // The earlier writes must have landed before the marker is planted, or a late one could
    // replace it and look like a write by the unknown id.
    log.waitForWrites();

    // An unknown id changes and writes nothing: the planted marker survives.
    const QByteArray marker = "[]";
    writeFile(marker);
    QSignalSpy changed(&log, &ConflictLogStore::recordsChanged);
    log.markResolved(u"pair-1|nowhere|1"_s);
    log.waitForWrites();
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(FileChecks::contentOf(url()), marker);

    // A resolved record set again is written again.
    log.markResolved(makeRecord(u"b"_s).id);
    log.waitForWrites();
    EXPECT_EQ(changed.size(), 1);
    // The store writes its whole list from memory and does not read the file again, so the planted
    // "[]" gives way to all three records, newest first.
    EXPECT_EQ(fileRels(), (QStringList { u"c"_s, u"b"_s, u"a"_s }));

    log.markResolved(makeRecord(u"a"_s).id);
    log.markResolved(makeRecord(u"c"_s).id);
    EXPECT_TRUE(log.unresolved().isEmpty());
}

TEST_F(ConflictLogStoreTest, ClearingTheHistoryWritesAnEmptyList)
{
    {
        // This scope ends without waitForWrites, so the write must be finished by the time the
        // store's destructor returns.
        ConflictLogStore log(url());
        log.add(makeRecord(u"a"_s));
        log.setRecords({});
        log.save();
    }
    EXPECT_EQ(FileChecks::contentOf(url()), "[]");
    ConflictLogStore reread(url());
    EXPECT_TRUE(reread.records().isEmpty());
    // "[]" is a valid empty history, not damage, so reading it back moves nothing aside.
    EXPECT_TRUE(keptAside().isEmpty());
}

// A write holds the whole list as it was at that call. If two of them changed places, a shorter
// list could land last, so 40 entries with f39 in front show that the final state won.
TEST_F(ConflictLogStoreTest, WritesLandInCallOrder)
{
    ConflictLogStore log(url());
    for (int i = 0; i < 40; ++i)
        log.add(makeRecord(u"f%1"_s.arg(i)));
    log.waitForWrites();
    EXPECT_EQ(fileList().size(), 40u);
    EXPECT_EQ(fileRels().first(), u"f39"_s);
}

TEST_F(ConflictLogStoreTest, DamagedFileIsKeptOnceAndGoodRecordsSurvive)
{
    // toJson returns the ordered type; going through text gives the plain one, from which a key
    // can be erased.
    const nlohmann::json good = nlohmann::json::parse(makeRecord(u"good"_s).toJson().dump());
    nlohmann::json noKeptSide = nlohmann::json::parse(makeRecord(u"bad"_s).toJson().dump());
    noKeptSide.erase("keptSide");
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList loaded;
        bool keptAside;
    };
    const Case cases[] = {
        { "one record without keptSide", QByteArray::fromStdString(nlohmann::json { good, noKeptSide }.dump()),
            { u"good"_s }, true },
        { "not JSON", "[{\"id\":", {}, true },
        { "an object, not a list", "{}", {}, true },
        { "not UTF-8 text", "\xff\xfe\x00", {}, true },
        { "an empty list", "[]", {}, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files moved aside by the previous case, so the count of kept files starts at
        // zero.
        QDir(QFileInfo(url()).path()).removeRecursively();
        writeFile(c.bytes);
        ConflictLogStore log(url());
        EXPECT_EQ(fieldTexts(log.records(), &ConflictRecord::rel), c.loaded);
        // Two additions cause two writes, yet one kept file is expected: the damaged original is
        // put aside once, not again with the next write.
        log.add(makeRecord(u"next"_s));
        log.add(makeRecord(u"again"_s));
        log.waitForWrites();
        const QStringList kept = keptAside();
        ASSERT_EQ(kept.size(), c.keptAside ? 1 : 0);
        if (c.keptAside) {
            const QString keptPath = QFileInfo(url()).path() + u'/' + kept.first();
            // The kept file holds the original bytes, including the record that could not be
            // loaded, and its owner alone can read it.
            EXPECT_EQ(FileChecks::contentOf(keptPath), c.bytes);
            EXPECT_EQ(FileChecks::modeOf(keptPath), 0600);
        }
        // New records go in front of those saved from the damaged file, and the log is a readable
        // list again.
        EXPECT_EQ(fileRels(), QStringList({ u"again"_s, u"next"_s }) + c.loaded);
    }
}

TEST_F(ConflictLogStoreTest, NoFileStartsEmptyAndKeepsNothingAside)
{
    ConflictLogStore log(url());
    EXPECT_TRUE(log.records().isEmpty());
    log.add(makeRecord(u"a"_s));
    log.waitForWrites();
    EXPECT_TRUE(keptAside().isEmpty());
    EXPECT_EQ(fileRels(), QStringList { u"a"_s });
}

TEST_F(ConflictLogStoreTest, WhatIsNoReadableFileIsMovedAside)
{
    // Each entry puts something at the log's path that must not be read as a log. The padded list
    // is valid JSON, one record followed by spaces, so size alone rules it out. Opening a FIFO for
    // reading waits for a writer, so the store has to see what it is before reading.
    const struct {
        const char *name;
        std::function<void()> plant;
    } cases[] = {
        { "a FIFO, which would block the read", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(url()).constData(), 0600), 0); } },
        { "a folder", [&] { ASSERT_TRUE(QDir().mkpath(url())); } },
        { "a list padded past the size bound",
            [&] { writeFile(listOf(1) + QByteArray(ConflictLogStore::maxFileBytes, ' ')); } },
        { "a link to nowhere", [&] { ASSERT_TRUE(QFile::link(home.file(u"nowhere"_s), url())); } },
        { "a file this user cannot read",
            [&] {
                // The content is a valid empty list, which leaves the missing permissions as the
                // one reason to put it aside.
                writeFile("[]");
                QFile::setPermissions(url(), QFileDevice::Permissions());
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(url()).path()).removeRecursively();
        // The folder was just removed with all the previous case left behind. It has to be there
        // again, since mkfifo and link do not create parent folders.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(url()).path()));
        c.plant();
        ConflictLogStore log(url());
        EXPECT_TRUE(log.records().isEmpty());
        log.add(makeRecord(u"a"_s));
        log.waitForWrites();
        // Root reads the unreadable file all the same: then nothing needed keeping.
        if (std::string(c.name) != "a file this user cannot read" || geteuid() != 0)
            EXPECT_EQ(QDir(QFileInfo(url()).path())
                          .entryList({ u"conflict-log.json.unreadable-*"_s }, QDir::AllEntries | QDir::Hidden | QDir::System)
                          .size(),
                1);
        // Whatever stood there, the path has been freed, and the next addition writes a normal
        // file to it.
        EXPECT_EQ(fileRels(), QStringList { u"a"_s });
    }
}

// The log is never read through a link: the linked file stays as it is, the link is what
// moves aside, and a log line says why the log started empty.
TEST_F(ConflictLogStoreTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    const QString elsewhere = home.file(u"elsewhere.json"_s);
    // The linked file is a valid list of two records, so following the link would show up as two
    // loaded records where none are expected.
    const QByteArray theirs = listOf(2);
    {
        QFile file(elsewhere);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(theirs), theirs.size());
    }
    ASSERT_TRUE(QDir().mkpath(QFileInfo(url()).path()));
    ASSERT_TRUE(QFile::link(elsewhere, url()));
    s_conflictLogLines.clear();
    // Caught only while the store is constructed, because that is when it loads. The previous
    // handler goes back before the first check, so later messages take their usual way.
    const QtMessageHandler previous = qInstallMessageHandler(keepConflictLogLine);
    ConflictLogStore log(url());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_TRUE(s_conflictLogLines.join(u'\n').contains(url() + u" - it is a link"_s)) << s_conflictLogLines.join(u'\n').toStdString();
    log.add(makeRecord(u"a"_s));
    log.waitForWrites();
    EXPECT_EQ(FileChecks::contentOf(elsewhere), theirs);
    EXPECT_FALSE(QFileInfo(url()).isSymLink());
    EXPECT_EQ(fileRels(), QStringList { u"a"_s });
    const QStringList aside = QDir(QFileInfo(url()).path())
                                  .entryList({ u"conflict-log.json.unreadable-*"_s }, QDir::AllEntries | QDir::System);
    ASSERT_EQ(aside.size(), 1);
    // The entry moved aside is still a link to the same target, so the link itself was renamed and
    // the file behind it was not copied.
    EXPECT_EQ(QFileInfo(QFileInfo(url()).path() + u'/' + aside[0]).symLinkTarget(), elsewhere);
}

} // namespace
