/*
 * Runs SyncPairStore against a real sealed file in a temporary home and checks both its memory and
 * the disk. Most tests change a store, then open a second store on the same path or unseal the
 * file directly, so that a value held just in memory cannot pass. Damaged files are planted before
 * the store is built, because it reads the file on construction. The original file is copied aside
 * at the first write after a bad load, not at the load itself.
 */
#include "CollabSync/SyncPairStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Foundation/UserConfigCrypto.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// SyncPair::proposed makes up an id of its own, so it is overwritten with a short one that the
// tests can look up. The pair starts as requested, with boundByPartner false.
SyncPair makePair(const QString &id, const QString &peer = u"peer-1"_s)
{
    SyncPair pair =
        SyncPair::proposed(peer, u"Studio Mac"_s, u"/home/u/Projects/"_s + id, SyncDirection::AToB, false, 1700);
    pair.id = id;
    return pair;
}

// A granted pair as an older file holds it: none of the optional keys.
SyncPair bareGrantedPair(const QString &id)
{
    // Two resets are enough, because a proposed pair has no lastSyncedUnix and no grantedAtUnix to
    // begin with.
    SyncPair pair = makePair(id);
    pair.grantState.reset();
    pair.boundByPartner.reset();
    return pair;
}

// gtest builds a new fixture object for each test, so each starts with its own home and no pair
// file.
class SyncPairStoreTest : public testing::Test
{
protected:
    QString url() const
    {
        return home.file(u".velmora/state/collab-sync/pairs.enc"_s);
    }

    // The opened plaintext of a sealed file.
    static nlohmann::json openedList(const QString &path)
    {
        // Two levels to check: the outer result tells whether reading and opening worked, the
        // inner one whether there was any content. Both failures give a null value, and bad JSON
        // gives a discarded one instead of an exception, so is_array() is false in all three
        // cases.
        const auto opened = UserConfigCrypto::readAndOpen(path);
        if (!opened || !opened.value())
            return nlohmann::json();
        return nlohmann::json::parse(opened.value()->toStdString(), nullptr, false);
    }

    // Takes any text, not just a valid list, so that tests can seal broken content too.
    void sealList(const std::string &text)
    {
        // A failed ASSERT leaves just this helper; the calling test runs on.
        ASSERT_TRUE(UserConfigCrypto::sealAndWrite(QByteArray::fromStdString(text), url()));
    }

    // Gives bare file names, so callers put the directory in front again before opening one.
    QStringList keptAside() const
    {
        return QDir(home.file(u".velmora/state/collab-sync"_s))
            .entryList({ u"pairs.enc.unreadable-*"_s }, QDir::Files | QDir::Hidden);
    }

    TempHome home;
};

TEST_F(SyncPairStoreTest, SharedStoreUsesTheStateFile)
{
    // The default path has to resolve inside the temporary home.
    EXPECT_EQ(SyncPairStore::standardUrl(), url());
}

TEST_F(SyncPairStoreTest, UpsertAppendsNewAndReplacesKnownInPlace)
{
    SyncPairStore store(url());
    QSignalSpy changed(&store, &SyncPairStore::pairsChanged);
    // Building a store on a missing file does not create it; the first change does.
    EXPECT_FALSE(QFile::exists(url()));
    store.upsert(makePair(u"A"_s));
    store.upsert(makePair(u"B"_s));
    store.upsert(makePair(u"C"_s));
    SyncPair replaced = makePair(u"B"_s);
    replaced.paused = true;
    store.upsert(replaced);
    // Replacing B signals just like adding it did: three additions and one replacement make four.
    EXPECT_EQ(changed.count(), 4);

    ASSERT_EQ(store.pairs().size(), 3);
    EXPECT_EQ(store.pairs()[0].id, u"A"_s);
    // B keeps its middle place after the replacement and does not move to the end.
    EXPECT_EQ(store.pairs()[1], replaced);
    EXPECT_EQ(store.pairs()[2].id, u"C"_s);
    const nlohmann::json written = openedList(url());
    ASSERT_TRUE(written.is_array());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1]["paused"], true);

    SyncPairStore reloaded(url());
    EXPECT_EQ(reloaded.pairs(), store.pairs());
}

TEST_F(SyncPairStoreTest, ChangesToAnUnknownIdChangeNothingAndWriteNothing)
{
    SyncPairStore store(url());
    QSignalSpy changed(&store, &SyncPairStore::pairsChanged);
    // First round, with no file yet: an unknown id must neither signal nor cause an empty list to
    // be written.
    store.setPaused(u"missing"_s, true);
    store.setLastSynced(u"missing"_s, 1800);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(QFile::exists(url()));

    store.upsert(makePair(u"A"_s));
    // Second round, with a file present: the sealed bytes have to stay identical, and the count
    // stays at the one signal from the upsert.
    const QByteArray before = FileChecks::contentOf(url());
    store.setPaused(u"missing"_s, true);
    store.setLastSynced(u"missing"_s, 1800);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(FileChecks::contentOf(url()), before);

    store.setPaused(u"A"_s, true);
    store.setLastSynced(u"A"_s, 1800);
    // One upsert and two changes that found their pair.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(SyncPairStore(url()).pair(u"A"_s)->paused);
    EXPECT_EQ(SyncPairStore(url()).pair(u"A"_s)->lastSyncedUnix, 1800);
}

TEST_F(SyncPairStoreTest, LooksUpTheFirstPairOfAnIdAndThePairsOfAPeer)
{
    // Two pairs of one id come only from an edited file.
    SyncPair first = makePair(u"A"_s, u"peer-1"_s);
    SyncPair second = makePair(u"A"_s, u"peer-2"_s);
    nlohmann::ordered_json list =
        nlohmann::ordered_json::array({ first.toJson(), second.toJson(), makePair(u"B"_s).toJson() });
    // Sealed by hand, as upsert would replace the first A instead of adding a second.
    sealList(list.dump());
    SyncPairStore store(url());
    ASSERT_EQ(store.pairs().size(), 3);
    // Both pairs named A are loaded, and the lookup returns the earlier one. Ids are compared with
    // letter case, so "a" finds nothing.
    EXPECT_EQ(store.pair(u"A"_s), first);
    EXPECT_FALSE(store.pair(u"Z"_s));
    EXPECT_FALSE(store.pair(u"a"_s));
    // The first A and B, which has peer-1 by default; the second A belongs to peer-2.
    EXPECT_EQ(store.pairsForPeer(u"peer-1"_s).size(), 2);
    EXPECT_TRUE(store.pairsForPeer(u"peer-9"_s).isEmpty());
    // A repeated id does not count as damage, so nothing is copied aside.
    EXPECT_TRUE(keptAside().isEmpty());
}

TEST_F(SyncPairStoreTest, RemovingTheLastPairWritesAnEmptyList)
{
    SyncPairStore store(url());
    store.upsert(makePair(u"A"_s));
    // Attached after the upsert, so it counts just the signals of setPairs and save, which
    // together send one.
    QSignalSpy changed(&store, &SyncPairStore::pairsChanged);
    store.setPairs({});
    store.save();
    EXPECT_EQ(changed.count(), 1);
    // The file stays and holds an empty list; it is not deleted when the last pair goes.
    EXPECT_EQ(openedList(url()), nlohmann::json::array());
    EXPECT_TRUE(SyncPairStore(url()).pairs().isEmpty());
}

TEST_F(SyncPairStoreTest, AbsentOptionalsStayAbsentKeys)
{
    SyncPairStore store(url());
    const SyncPair bare = bareGrantedPair(u"A"_s);
    store.upsert(bare);
    const nlohmann::json written = openedList(url());
    ASSERT_EQ(written.size(), 1u);
    // Absent values leave their key out; they are not written as null. On reading, that keeps
    // "never recorded" apart from false or zero.
    for (const char *key : { "lastSyncedUnix", "grantState", "grantedAtUnix", "boundByPartner" })
        EXPECT_FALSE(written[0].contains(key)) << key;
    EXPECT_EQ(SyncPairStore(url()).pairs(), QList<SyncPair> { bare });
}

TEST_F(SyncPairStoreTest, FileIsSealedPrivateAndHoldsNoPlainText)
{
    SyncPairStore store(url());
    store.upsert(makePair(u"A"_s));
    // The modes are octal: the owner alone may read or write the file, and the owner alone may
    // enter its directory.
    EXPECT_EQ(FileChecks::modeOf(url()), 0600);
    EXPECT_EQ(FileChecks::modeOf(home.file(u".velmora/state/collab-sync"_s)), 0700);
    const QByteArray raw = FileChecks::contentOf(url());
    // One text is a key name and the other a part of the local path, so both the structure and the
    // values have to be hidden.
    EXPECT_FALSE(raw.contains("localRoot"));
    EXPECT_FALSE(raw.contains("Projects"));
    // Shows that the file does hold a list, since an empty or broken file would pass the two
    // checks above.
    EXPECT_TRUE(openedList(url()).is_array());
}

TEST_F(SyncPairStoreTest, BadElementsAreSkippedAndTheWholeFileIsKeptBeforeItIsReplaced)
{
    const SyncPair good1 = makePair(u"A"_s);
    const SyncPair good2 = bareGrantedPair(u"C"_s);
    // Differs from the valid "aToB" in letter case alone, which is enough for the element to be
    // refused. The 42 in the list is the second bad element, being no object at all.
    nlohmann::ordered_json bad = makePair(u"B"_s).toJson();
    bad["direction"] = "AtoB";
    const nlohmann::ordered_json list = nlohmann::ordered_json::array({ good1.toJson(), bad, good2.toJson(), 42 });
    sealList(list.dump());

    SyncPairStore store(url());
    EXPECT_EQ(store.pairs(), (QList<SyncPair> { good1, good2 }));
    // Loading by itself copies nothing; the upsert below triggers it, just before the bad elements
    // would be lost.
    EXPECT_TRUE(keptAside().isEmpty());
    store.upsert(makePair(u"D"_s));

    const QStringList kept = keptAside();
    ASSERT_EQ(kept.size(), 1);
    const QString keptPath = home.file(u".velmora/state/collab-sync/"_s + kept.first());
    EXPECT_EQ(FileChecks::modeOf(keptPath), 0600);
    const nlohmann::json keptList = openedList(keptPath);
    ASSERT_TRUE(keptList.is_array());
    // The copy is the whole original with all four elements, the good ones included, not just the
    // rejected two.
    EXPECT_EQ(keptList.size(), 4u);
    EXPECT_EQ(keptList[1]["id"], "B");
    // A and C from the old file and the new D.
    EXPECT_EQ(SyncPairStore(url()).pairs().size(), 3);

    // Kept once: the next change writes over the store's own file.
    store.upsert(makePair(u"E"_s));
    EXPECT_EQ(keptAside().size(), 1);
}

TEST_F(SyncPairStoreTest, FileThatDoesNotOpenOrDecodeLeavesAnEmptyListAndIsKept)
{
    // Each plant function leaves one kind of damaged file at url(); the same checks then run on
    // all of them.
    struct Case {
        const char *name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        { "binary bytes",
            [&] {
                // The length is given because the data starts with a zero byte, where a C string
                // would end. The 13 counts twelve bytes and the literal's closing zero.
                ASSERT_TRUE(TreeFiles::writeFile(url(), QByteArray("\x00\xff\x13\x37 sealed?", 13), 0600));
            } },
        { "truncated envelope",
            [&] {
                // Starts from a valid sealed file, so that the missing half is its one defect.
                sealList("[]");
                const QByteArray whole = FileChecks::contentOf(url());
                ASSERT_TRUE(TreeFiles::writeFile(url(), whole.left(whole.size() / 2), 0600));
            } },
        { "sealed text that is not JSON",
            [&] {
                // Opening succeeds here and in the next case; the failure comes later, in parsing
                // or in the check for a list.
                sealList("[{\"id\":");
            } },
        { "sealed JSON that is not a list",
            [&] {
                sealList(R"({"id":"A"})");
            } },
        { "envelope sealed under another key",
            [&] {
                sealList("[]");
                QByteArray whole = FileChecks::contentOf(url());
                // Skips the seven characters of "tag":" to reach the first character of the tag's
                // value. The key itself is unchanged; the altered tag is what stops the file from
                // opening.
                const qsizetype at = whole.indexOf("\"tag\":\"") + 7;
                // Picks B if the character is already A, so the tag changes whatever it held.
                whole[at] = whole[at] == 'A' ? 'B' : 'A';
                ASSERT_TRUE(TreeFiles::writeFile(url(), whole, 0600));
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one home, so copies kept by an earlier case would otherwise be counted
        // in the next.
        QDir(home.file(u".velmora/state/collab-sync"_s)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home.file(u".velmora/state/collab-sync"_s)));
        c.plant();
        // Read before the store exists, to compare the kept copy with it byte for byte.
        const QByteArray planted = FileChecks::contentOf(url());
        SyncPairStore store(url());
        EXPECT_TRUE(store.pairs().isEmpty());
        store.upsert(makePair(u"A"_s));
        const QStringList kept = keptAside();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(FileChecks::contentOf(home.file(u".velmora/state/collab-sync/"_s + kept.first())), planted);
        // The new pair was saved normally, so a damaged file does not block later writes.
        EXPECT_EQ(SyncPairStore(url()).pairs().size(), 1);
    }
}

TEST_F(SyncPairStoreTest, NoFileStartsEmptyAndKeepsNothingAside)
{
    SyncPairStore store(url());
    EXPECT_TRUE(store.pairs().isEmpty());
    // The first write finds no earlier file, which is different from finding an unreadable one, so
    // there is nothing to keep.
    store.upsert(makePair(u"A"_s));
    EXPECT_TRUE(keptAside().isEmpty());
}

} // namespace
