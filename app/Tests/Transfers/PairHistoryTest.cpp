/*
 * Exercises the list of recently used pairs: its order, its pins, its limit, and how it is saved
 * and loaded. A test opens a history on a temporary home with a hand-moved clock, changes it, and
 * then looks at the records, at the files, or at a second history opened on the same files. Saves
 * go to a sealed file; a plain JSON file is read when that is what exists, and is written when
 * sealing fails. Content that cannot be read is kept in a separate file. Tests that compare ages
 * must move the clock between recordings.
 */
#include "Transfers/PairHistory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "Foundation/UserConfigCrypto.h"
#include "Support/QtPrinters.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace
{

// A history over the test home's files, its clock moved by hand one second per step.
class PairHistoryTest : public ::testing::Test
{
protected:
    // Builds a new history on the same files, so a second call shows what was really saved. The
    // clock lambda reads m_now at each call, which lets tick() affect a history that is already
    // open; the history must not outlive the fixture.
    std::unique_ptr<PairHistory> open()
    {
        PairHistory::Options options = PairHistory::Options::standard();
        options.clock = [this] { return m_now; };
        return std::make_unique<PairHistory>(options);
    }
    // Whole seconds matter, because saved times lose their fraction and smaller steps would become
    // ties after loading.
    void tick()
    {
        m_now = m_now.addSecs(1);
    }
    QString sealed() const
    {
        return m_home.file(u".velmora/state/recent-pairs.enc"_s);
    }
    QString plain() const
    {
        return m_home.file(u".velmora/state/recent-pairs.json"_s);
    }
    // Joins the records into "left|right" ids in list order, so one comparison checks both which
    // pairs are there and how they are sorted.
    static QStringList ids(const PairHistory &history)
    {
        QStringList list;
        for (const PairRecord &r : history.records())
            list.append(r.id());
        return list;
    }
    // The folder must exist first, as QFile does not create it. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void writePlain(const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(plain()).path());
        QFile file(plain());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // The files beside the sealed one that hold an unreadable earlier file.
    QStringList setAside() const
    {
        // Returns bare file names; a caller that opens one has to put the folder in front.
        return QDir(QFileInfo(sealed()).path()).entryList({ u"*.unreadable-*"_s }, QDir::Files);
    }

    TempHome m_home;
    // This is 2026-01-01 00:00:00 UTC, a whole second, so times survive saving unless a test adds
    // a fraction.
    QDateTime m_now = QDateTime::fromSecsSinceEpoch(1767225600, QTimeZone::utc());
};

TEST_F(PairHistoryTest, RecordingMovesPairsToTheFrontAndKeepsPinsInIdOrder)
{
    auto history = open();
    history->record(u"/a"_s, u"/b"_s, PairKind::Pair);
    tick();
    history->record(u"/c"_s, u"/d"_s, PairKind::Move);
    tick();
    // The same two paths update the existing record's kind and time and move it ahead of /c|/d; no
    // second entry appears.
    history->record(u"/a"_s, u"/b"_s, PairKind::Merge);
    ASSERT_EQ(ids(*history), QStringList({ u"/a|/b"_s, u"/c|/d"_s }));
    EXPECT_EQ(history->records()[0].kind, PairKind::Merge);
    EXPECT_EQ(history->records()[0].lastUsedAt, m_now);

    tick();
    history->record(u"/b"_s, u"/a"_s, PairKind::Copy);
    EXPECT_EQ(ids(*history), QStringList({ u"/b|/a"_s, u"/a|/b"_s, u"/c|/d"_s })) << "swapped paths are another pair";

    // Pinned records sort by id whatever their age, and recording one again keeps its place.
    for (const char *pair : { "/z|/1", "/m|/1", "/q|/1" }) {
        tick();
        const QStringList paths = QString::fromLatin1(pair).split(u'|');
        history->record(paths[0], paths[1], PairKind::Pair);
        // A record holding just the two paths is enough, because the match is by id and not by
        // kind or time.
        history->setPinned(PairRecord { paths[0], paths[1] }, true);
    }
    // Pinned in the order z, m, q, they are listed as m, q, z. The unpinned pairs follow, hence
    // the look at the first three only.
    EXPECT_EQ(ids(*history).mid(0, 3), QStringList({ u"/m|/1"_s, u"/q|/1"_s, u"/z|/1"_s }));
    tick();
    history->record(u"/q"_s, u"/1"_s, PairKind::SendHere);
    EXPECT_EQ(ids(*history).mid(0, 3), QStringList({ u"/m|/1"_s, u"/q|/1"_s, u"/z|/1"_s }));
    EXPECT_TRUE(history->records()[1].isPinned);
    EXPECT_EQ(history->records()[1].kind, PairKind::SendHere);

    history->clearUnpinned();
    EXPECT_EQ(ids(*history), QStringList({ u"/m|/1"_s, u"/q|/1"_s, u"/z|/1"_s }));
}

TEST_F(PairHistoryTest, TwentyUnpinnedAreKeptAndEmptyPathsOrAbsentRecordsChangeNothing)
{
    auto history = open();
    for (int i = 0; i < 3; ++i) {
        // Pinned pairs do not count towards the limit; the totals below depend on that.
        history->record(u"/pinned%1"_s.arg(i), u"/x"_s, PairKind::Pair);
        history->setPinned(PairRecord { u"/pinned%1"_s.arg(i), u"/x"_s }, true);
        tick();
    }
    history->record(u"/old"_s, u"/x"_s, PairKind::Pair);
    // The only unpinned record comes after the pinned ones, so it is the last. It is copied now
    // because the loop pushes it out of the list.
    const PairRecord old = history->records().last();
    for (int i = 0; i < 20; ++i) {
        tick();
        history->record(u"/new%1"_s.arg(i), u"/x"_s, PairKind::Pair);
    }
    // With /old there were 21 unpinned pairs, one over the limit, which leaves 3 pinned and 20
    // unpinned.
    EXPECT_EQ(history->records().size(), 23);
    EXPECT_FALSE(ids(*history).contains(u"/old|/x"_s)) << "the oldest unpinned one went";

    // Unpinning one of the pinned while twenty newer unpinned exist drops it at once.
    history->setPinned(history->records()[0], false);
    // The unpinned record is older than the twenty others and becomes the 21st, so 2 pinned and 20
    // unpinned remain.
    EXPECT_EQ(history->records().size(), 22);

    ASSERT_TRUE(QFile::exists(sealed()));
    // With the file gone, any save would bring it back, so its absence afterwards proves that none
    // of the three calls saved.
    QFile::remove(sealed());
    history->record(u""_s, u"/x"_s, PairKind::Pair);
    history->record(u"/x"_s, u""_s, PairKind::Pair);
    // This record was dropped earlier, so pinning it must not add it again.
    history->setPinned(old, true);
    EXPECT_FALSE(QFile::exists(sealed())) << "nothing was written";
    EXPECT_EQ(history->records().size(), 22);
}

TEST_F(PairHistoryTest, TheSealedFileIsNotPlainJsonAndReadsBackInWholeSeconds)
{
    m_now = m_now.addMSecs(750);
    {
        auto history = open();
        history->record(u"/Users/me/Photos"_s, u"dav:Backup/Photos"_s, PairKind::Sync);
    }
    QFile file(sealed());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Both paths contain this word, so either one left in clear text would be found.
    EXPECT_FALSE(bytes.contains("Photos"));
    EXPECT_EQ(QFileInfo(sealed()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    auto again = open();
    ASSERT_EQ(again->records().size(), 1);
    // The fraction is cut off, not rounded: 750 ms would have rounded up to the next second.
    EXPECT_EQ(again->records()[0].lastUsedAt, m_now.addMSecs(-750));
    EXPECT_EQ(again->records()[0].kind, PairKind::Sync);
}

TEST_F(PairHistoryTest, ThePlainFileOfEarlierVersionsIsReadThenReplacedBySealing)
{
    // The first record has neither kind nor isPinned and must load as an unpinned Pair. The second
    // has the older date but is pinned, so it comes first.
    writePlain(R"([{"lastUsedAt":"2026-01-01T00:00:00Z","leftPath":"/a","rightPath":"/b"},
                   {"isPinned":true,"kind":"relocate","lastUsedAt":"2025-01-01T00:00:00Z","leftPath":"/c","rightPath":"/d"}])");
    auto history = open();
    ASSERT_EQ(ids(*history), QStringList({ u"/c|/d"_s, u"/a|/b"_s }));
    EXPECT_FALSE(history->records()[1].isPinned);
    EXPECT_EQ(history->records()[1].kind, PairKind::Pair);
    // The clock still stands at the very second stored for /a|/b. The two tie on time, and the new
    // pair stays ahead of the old one even after loading.
    history->record(u"/e"_s, u"/f"_s, PairKind::Move);
    EXPECT_FALSE(QFile::exists(plain())) << "a sealed save removes the plain file";
    EXPECT_TRUE(setAside().isEmpty());
    EXPECT_EQ(ids(*open()), QStringList({ u"/c|/d"_s, u"/e|/f"_s, u"/a|/b"_s }));
}

TEST_F(PairHistoryTest, UnreadableContentLosesOnlyItsOwnElementsAndIsKeptAsideOnce)
{
    struct Row {
        const char *name;
        QByteArray content;
        QStringList loaded;
    };
    // The first row shows that one bad element does not cost its neighbour. The dates with a
    // fraction or an offset show that only whole seconds in UTC are accepted.
    const Row rows[] = {
        { "an unknown kind drops that record only",
            R"([{"kind":"teleport","lastUsedAt":"2026-01-01T00:00:00Z","leftPath":"/a","rightPath":"/b"},
                {"lastUsedAt":"2026-01-02T00:00:00Z","leftPath":"/c","rightPath":"/d"}])",
            { u"/c|/d"_s } },
        { "a date with a fraction", R"([{"lastUsedAt":"2026-01-01T00:00:00.5Z","leftPath":"/a","rightPath":"/b"}])",
            {} },
        { "a date with an offset", R"([{"lastUsedAt":"2026-01-01T00:00:00+01:00","leftPath":"/a","rightPath":"/b"}])",
            {} },
        { "no right path", R"([{"lastUsedAt":"2026-01-01T00:00:00Z","leftPath":"/a"}])", {} },
        { "an object, not a list", R"({"leftPath":"/a"})", {} },
        { "not JSON", "\x01\x02garbage", {} },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the sealed file and the kept copy of the previous row, which would otherwise be
        // loaded or counted in this one.
        QDir(m_home.file(u".velmora/state"_s)).removeRecursively();
        writePlain(row.content);
        auto history = open();
        EXPECT_EQ(ids(*history), row.loaded);
        history->record(u"/n"_s, u"/m"_s, PairKind::Pair);
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        QFile kept(QFileInfo(sealed()).path() + u'/' + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The copy is the whole earlier file byte for byte, including elements that did load.
        EXPECT_EQ(kept.readAll(), row.content);
        EXPECT_EQ(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        history->record(u"/o"_s, u"/p"_s, PairKind::Pair);
        EXPECT_EQ(setAside().size(), 1) << "kept once";
    }
}

TEST_F(PairHistoryTest, ASealedFileThatDoesNotOpenGivesAnEmptyListAndIsReplaced)
{
    QDir().mkpath(QFileInfo(sealed()).path());
    {
        // The inner block closes the file, so its content is on disk before the history reads it.
        QFile file(sealed());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Valid JSON with the fields of a sealed file, so the failure comes from opening the
        // content and not from parsing the text.
        file.write(R"({"v":1,"ct":"AAAA","iv":"AAAAAAAAAAAAAAAA","tag":"AAAAAAAAAAAAAAAAAAAAAA==","key_source":"x"})");
    }
    auto history = open();
    EXPECT_TRUE(history->records().isEmpty());
    history->record(u"/a"_s, u"/b"_s, PairKind::Pair);
    EXPECT_EQ(ids(*open()), QStringList({ u"/a|/b"_s }));
    EXPECT_EQ(setAside().size(), 1);
}

TEST_F(PairHistoryTest, WhenSealingFailsThePlainFileIsWrittenAndTheNextSealedSaveRemovesIt)
{
    // A folder where the sealed file goes: sealing cannot replace it.
    ASSERT_TRUE(QDir().mkpath(sealed()));
    auto history = open();
    // The save cannot seal, yet the pair must not be lost, so it lands in the plain file, with the
    // same closed permissions as the sealed one.
    history->record(u"/a"_s, u"/b"_s, PairKind::Pair);
    ASSERT_TRUE(QFile::exists(plain()));
    QFile file(plain());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"leftPath\": \"/a\""));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // Removing the folder frees the path, so the next save can seal again. That save writes the
    // whole list, which is why /a|/b is still there after the plain file has gone.
    ASSERT_TRUE(QDir(sealed()).removeRecursively());
    tick();
    history->record(u"/c"_s, u"/d"_s, PairKind::Pair);
    EXPECT_FALSE(QFile::exists(plain()));
    EXPECT_EQ(ids(*open()), QStringList({ u"/c|/d"_s, u"/a|/b"_s }));
}

TEST(PairRecordTest, DisplayNameAndPaths)
{
    const QString home = QDir::homePath();
    // Equal last path parts are shown once; different ones are joined by the arrow. The home
    // folder is shortened to ~ only in the displayed paths.
    EXPECT_EQ((PairRecord { home + u"/Photos"_s, u"/Volumes/NVMe/Photos"_s }).displayName(), u"Photos"_s);
    EXPECT_EQ((PairRecord { u"/a/Left"_s, u"dav:x/Right"_s }).displayName(), u"Left ↔ Right"_s);
    EXPECT_EQ((PairRecord { home + u"/Photos"_s, u"/srv/Photos"_s }).displayPaths(), u"~/Photos  ↔  /srv/Photos"_s);
}

} // namespace
