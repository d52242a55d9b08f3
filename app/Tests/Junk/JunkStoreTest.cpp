/*
 * Drives the scrap store through its public calls, then checks the list it shows, the bytes and
 * modes it leaves on disk, and the signals and bus posts it sends. Saving runs apart from the call
 * that caused it, so tests drain it with flushNow or savedFile before they look at files. Fixture
 * tests share one home and one manual clock between the stores they make, which lets a second
 * store read what the first one wrote. The three tests at the end run their body again in a child
 * as another user, while the parent prepares the home and judges the outcome.
 */
#include "Junk/JunkStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "JunkStoreFixture.h"
#include "Platform/AppBus.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"
#include "Support/FileChecks.h"
#include "Support/TestUser.h"

#include <utime.h>

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;

namespace
{

// The longest a drain may take. Tests assert flushNow's result, so a drain that does not succeed
// stops the test before it reads a half-finished state.
constexpr std::chrono::seconds kWait { 60 };

// Modification time in nanoseconds since the epoch, or -1 when stat fails. The cast comes before
// the multiplication so that the product is made in 64 bits: 1000000000 seconds gives 10^18, below
// the limit of about 9.2 * 10^18.
qint64 mtimeNsOf(const QString &path)
{
    struct stat facts {
    };
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return -1;
    return qint64(facts.st_mtim.tv_sec) * 1000000000 + facts.st_mtim.tv_nsec;
}

// Makes the parent folders too and replaces what the file held. The default bytes are no real
// picture, which is enough where only the file's presence is checked. A failed ASSERT here leaves
// just this helper; the calling test goes on.
void touchFile(const QString &path, const QByteArray &bytes = "png")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Adds an image scrap and waits until the store has it.
bool addImageAndWait(JunkStore &store, const QUuid &id, const Picture &picture)
{
    // Empty until the callback runs, so a refusal (false) ends the wait at once and is not taken
    // for an answer still to come.
    std::optional<bool> added;
    store.addImage(store.mediaDir(),
        id,
        picture,
        u"caption"_s,
        JunkStore::kThumbMax,
        JunkSource::Clipboard,
        JunkTTL::h1,
        false,
        JunkColor::Blue,
        u"peer"_s,
        [&](bool result) { added = result; });
    // qWaitFor keeps processing this thread's events while it waits, so a result delivered through
    // the event loop can arrive; a plain blocking wait would hold it up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, 60000));
    return added.value_or(false);
}

// A text scrap made now, for the tests that run outside the fixture.
JunkItem noteNow(const QString &text)
{
    JunkItem note;
    note.id = QUuid::createUuid();
    note.plainText = text;
    // Real time, because the stores these notes go to are built from the standard options without
    // the manual clock. A scrap dated by the fixture's fixed day could count as expired there.
    note.createdAt = QDateTime::currentDateTimeUtc();
    note.setTTL(JunkTTL::d1);
    return note;
}

using JunkStoreTest = JunkStoreFixture;

// Disk state follows changes only: a flush with nothing queued makes neither the file nor its
// folder, and the first add makes both. Removing everything afterwards leaves an empty file, not a
// missing one.
TEST_F(JunkStoreTest, NoFileBeforeTheFirstChangeThenOneLineEndingInALineFeed)
{
    auto store = makeStore();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(store->fileURL(), storeFile());
    EXPECT_EQ(store->mediaDir(), mediaDir());
    ASSERT_TRUE(store->flushNow(kWait));
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
    EXPECT_FALSE(QFileInfo::exists(stateDir()));

    const JunkItem item = textScrap(u"hello / there"_s);
    store->add(item);
    EXPECT_EQ(savedFile(*store), lineOf(item) + '\n');
    EXPECT_EQ(modeOf(storeFile()), 0600);
    EXPECT_EQ(modeOf(stateDir()), 0700);
    EXPECT_TRUE(setAsideFiles().isEmpty());

    // Emptied, the store is a file of zero bytes.
    store->removeAll();
    EXPECT_EQ(savedFile(*store), QByteArray());
    EXPECT_TRUE(QFileInfo(storeFile()).isFile());
}

// Reading skips what it cannot parse, and the original bytes are kept by the first save rather
// than by the load. So a run that changes nothing leaves the damaged file exactly as it was.
TEST_F(JunkStoreTest, BlankAndMalformedLinesAreSkippedAndTheFileIsSetAsideBeforeTheRewrite)
{
    const JunkItem older = textScrap(u"older"_s, 600);
    const JunkItem newer = textScrap(u"newer"_s, 60);
    // The good lines stand oldest first, yet the list is expected newest first, so loading has to
    // sort and not just parse.
    const QByteArray original = "\n" + lineOf(older) + "\n\n{\"id\": broken\n" + lineOf(newer) + "\n\n";
    writeStoreFile(original);

    auto store = makeStore();
    EXPECT_EQ(textsOf(store->items()), (QStringList { u"newer"_s, u"older"_s }));
    ASSERT_TRUE(store->flushNow(kWait));
    // Loading alone writes nothing.
    EXPECT_EQ(contentOf(storeFile()), original);
    EXPECT_TRUE(setAsideFiles().isEmpty());

    const JunkItem added = textScrap(u"added"_s);
    store->add(added);
    EXPECT_EQ(savedLines(*store), (QList<QByteArray> { lineOf(added), lineOf(newer), lineOf(older) }));
    const QStringList aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1);
    // The suffix is eight digits, T, six digits and Z: a name ending in
    // unreadable-20250301T093000Z would match.
    EXPECT_TRUE(
        QRegularExpression(u"^junk-items\\.ndjson\\.unreadable-\\d{8}T\\d{6}Z$"_s).match(aside.first()).hasMatch())
        << aside.first().toStdString();
    EXPECT_EQ(contentOf(stateDir() + u'/' + aside.first()), original);
    EXPECT_EQ(modeOf(stateDir() + u'/' + aside.first()), 0600);

    // Only the run's first save sets aside.
    store->remove(added.id);
    EXPECT_EQ(savedLines(*store), (QList<QByteArray> { lineOf(newer), lineOf(older) }));
    EXPECT_EQ(setAsideFiles().size(), 1);
}

TEST_F(JunkStoreTest, OneBadByteCostsOnlyItsLine)
{
    const JunkItem first = textScrap(u"first"_s, 300);
    const JunkItem second = textScrap(u"second"_s, 200);
    QByteArray damaged = lineOf(textScrap(u"damaged"_s, 100));
    // The byte 0xff occurs in no valid UTF-8 sequence. The line's JSON frame stays whole, so only
    // the text inside it is broken.
    damaged.replace("damaged",
        "dam\xff"
        "ged");
    // The two unclosed lines open an object and an array. A parser run over the file as one stream
    // would read on into the line of second and lose it; each line has to be parsed by itself.
    const QByteArray original = lineOf(first) + "\n" + damaged + "\n" + "{\"id\":\n" + "[1,2\n" + lineOf(second) + "\n";
    writeStoreFile(original);

    auto store = makeStore();
    EXPECT_EQ(textsOf(store->items()), (QStringList { u"second"_s, u"first"_s }));
    const JunkItem added = textScrap(u"added"_s);
    store->add(added);
    EXPECT_EQ(savedLines(*store), (QList<QByteArray> { lineOf(added), lineOf(second), lineOf(first) }));
    ASSERT_EQ(setAsideFiles().size(), 1);
    EXPECT_EQ(contentOf(stateDir() + u'/' + setAsideFiles().first()), original);
}

TEST_F(JunkStoreTest, ScrapsThatExpiredWhileClosedGoWithTheirPicturesAndTheFileIsRewritten)
{
    // Made 7200 seconds ago with a lifetime of 3600, so it ran out an hour before the clock's now.
    JunkItem expired = textScrap(u"expired"_s, 7200, JunkTTL::h1);
    expired.kind = JunkKind::Image;
    expired.mediaFile = JunkItem::idText(expired.id) + u".png"_s;
    expired.thumbFile = JunkItem::idText(expired.id) + u"-thumb.png"_s;
    // Pinning does not hold off expiry.
    expired.pinned = true;
    JunkItem kept = textScrap(u"kept"_s, 60);
    kept.kind = JunkKind::Image;
    kept.mediaFile = JunkItem::idText(kept.id) + u".png"_s;
    touchFile(mediaDir() + u'/' + *expired.mediaFile);
    touchFile(mediaDir() + u'/' + *expired.thumbFile);
    touchFile(mediaDir() + u'/' + *kept.mediaFile);
    // A file scrap's referenced file is never touched.
    JunkItem fileScrap = textScrap(u"file"_s, 7200, JunkTTL::h1);
    fileScrap.kind = JunkKind::FileRef;
    fileScrap.fileRefPath = m_home.file(u"document.txt"_s);
    touchFile(*fileScrap.fileRefPath);
    // Each line here is readable, so the rewrite that drops the two expired scraps needs no
    // set-aside copy. It also comes without any call to add or remove: loading queues it because
    // something expired.
    writeStoreFile(lineOf(expired) + "\n" + lineOf(kept) + "\n" + lineOf(fileScrap) + "\n");

    auto store = makeStore();
    EXPECT_EQ(textsOf(store->items()), (QStringList { u"kept"_s }));
    EXPECT_EQ(savedLines(*store), (QList<QByteArray> { lineOf(kept) }));
    EXPECT_FALSE(QFileInfo::exists(mediaDir() + u'/' + *expired.mediaFile));
    EXPECT_FALSE(QFileInfo::exists(mediaDir() + u'/' + *expired.thumbFile));
    EXPECT_TRUE(QFileInfo::exists(mediaDir() + u'/' + *kept.mediaFile));
    EXPECT_TRUE(QFileInfo::exists(*fileScrap.fileRefPath));
    EXPECT_TRUE(setAsideFiles().isEmpty());
}

// Expiry includes its own instant. The m5 scrap is made at now and lives 300 seconds: at 299 it
// stays and nothing is written or signalled, at 300 it goes, with one signal and one rewrite.
TEST_F(JunkStoreTest, PurgeRewritesOnlyWhenSomethingExpired)
{
    const JunkItem pinnedShort = textScrap(u"pinned"_s, 0, JunkTTL::m5, true);
    const JunkItem longer = textScrap(u"longer"_s, 0, JunkTTL::d1);
    writeStoreFile(lineOf(pinnedShort) + "\n" + lineOf(longer) + "\n");
    // An old modification time, so a rewrite would show even within one clock tick.
    const struct utimbuf old {
        1000000000, 1000000000
    };
    ASSERT_EQ(::utime(QFile::encodeName(storeFile()).constData(), &old), 0);
    // Read back from the disk after utime, so the later comparison is with what the file system
    // really stored.
    const qint64 before = mtimeNsOf(storeFile());

    auto store = makeStore();
    // Attached after the load, so it counts only what the two purges emit.
    QSignalSpy changed(store.get(), &JunkStore::itemsChanged);
    // The purge goes by the time passed in; the manual clock itself stays where it was.
    store->purgeExpired(m_clock.now.addSecs(299));
    ASSERT_TRUE(store->flushNow(kWait));
    EXPECT_EQ(mtimeNsOf(storeFile()), before);
    EXPECT_EQ(changed.count(), 0);

    // The pinned scrap's expiry has come: it goes, pinned or not.
    store->purgeExpired(m_clock.now.addSecs(300));
    EXPECT_EQ(textsOf(store->items()), (QStringList { u"longer"_s }));
    EXPECT_EQ(savedLines(*store), (QList<QByteArray> { lineOf(longer) }));
    EXPECT_EQ(changed.count(), 1);
}

// An unknown id must not queue a save, for update and remove alike. The missing store file proves
// it, since any save would have made one.
TEST_F(JunkStoreTest, UpdateOfAnUnknownIdChangesNothingAndDoesNotSave)
{
    auto store = makeStore();
    store->update(textScrap(u"stranger"_s));
    store->remove(QUuid::createUuid());
    ASSERT_TRUE(store->flushNow(kWait));
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storeFile()));

    // This scrap is 90 seconds older than the other, so only the pin set below can bring it to the
    // front.
    JunkItem item = textScrap(u"mine"_s, 100);
    const JunkItem other = textScrap(u"other"_s, 10);
    store->add(item);
    store->add(other);
    item.pinned = true;
    item.color = JunkColor::Red;
    store->update(item);
    // Pinned goes first.
    EXPECT_EQ(textsOf(store->items()), (QStringList { u"mine"_s, u"other"_s }));
    EXPECT_EQ(savedLines(*store), (QList<QByteArray> { lineOf(item), lineOf(other) }));
}

// The file keeps whole seconds. With now at 09:30:00, a falls at 09:29:59.800 and b at
// 09:29:59.300; after a reload both read 09:29:59.000 and only their order in the file tells them
// apart. A sort that did not keep the order of equal elements could swap them.
TEST_F(JunkStoreTest, SortKeepsFileOrderForScrapsOfTheSameSecond)
{
    JunkItem a = textScrap(u"a"_s);
    JunkItem b = textScrap(u"b"_s);
    a.createdAt = m_clock.now.addMSecs(-200);
    b.createdAt = m_clock.now.addMSecs(-700);
    {
        // This block destroys the first store, so the reloaded one has nothing but the file to go
        // by.
        auto store = makeStore();
        store->add(b);
        store->add(a);
        EXPECT_EQ(textsOf(store->items()), (QStringList { u"a"_s, u"b"_s }));
        ASSERT_TRUE(store->flushNow(kWait));
    }
    auto reloaded = makeStore();
    ASSERT_EQ(reloaded->items().size(), 2);
    EXPECT_EQ(reloaded->items().at(0).createdAt, reloaded->items().at(1).createdAt);
    EXPECT_EQ(reloaded->items().at(0).createdAt.time().msec(), 0);
    EXPECT_EQ(textsOf(reloaded->items()), (QStringList { u"a"_s, u"b"_s }));
}

TEST_F(JunkStoreTest, TheLimitCutsTheOldestUnpinnedScrapsWithTheirPictures)
{
    // 250 stored: the oldest is an unpinned picture, the second oldest pinned.
    QByteArray bytes;
    QList<JunkItem> stored;
    for (int i = 0; i < 250; ++i) {
        // Scrap i is 1000 - i seconds old: scrap 0 is the oldest at 1000 seconds and scrap 249 the
        // newest at 751.
        JunkItem item = textScrap(u"scrap %1"_s.arg(i), 1000 - i);
        if (i == 0) {
            item.kind = JunkKind::Image;
            item.mediaFile = JunkItem::idText(item.id) + u".png"_s;
            item.thumbFile = JunkItem::idText(item.id) + u"-thumb.png"_s;
            touchFile(mediaDir() + u'/' + *item.mediaFile);
            touchFile(mediaDir() + u'/' + *item.thumbFile);
        }
        item.pinned = i == 1;
        stored.append(item);
        bytes += lineOf(item) + '\n';
    }
    writeStoreFile(bytes);
    auto store = makeStore();
    ASSERT_EQ(store->items().size(), 250);

    QList<QByteArray> heard;
    QObject context;
    // The list of heard names is checked right after add, with no event processing between, so the
    // post has to be delivered inside the add call itself.
    AppBus::shared().observe(u"JunkItemAdded"_s, &context, [&](const BusNotification &n) {
        heard.append(n.name.toUtf8());
        // Posted once the scrap is in the list and limited.
        EXPECT_EQ(store->items().size(), 250);
    });
    const JunkItem added = textScrap(u"newest"_s);
    store->add(added);
    EXPECT_EQ(heard, (QList<QByteArray> { "JunkItemAdded" }));

    // The add makes 251 scraps, one too many, and the oldest unpinned one, scrap 0, is cut. What
    // stays is the pinned scrap 1, the added one, then 249 down to 2: 1 + 1 + 248 = 250 lines.
    const QList<QByteArray> lines = savedLines(*store);
    ASSERT_EQ(lines.size(), 250);
    EXPECT_EQ(lines.at(0), lineOf(stored.at(1)));
    EXPECT_EQ(lines.at(1), lineOf(added));
    EXPECT_EQ(lines.at(2), lineOf(stored.at(249)));
    EXPECT_EQ(lines.last(), lineOf(stored.at(2)));
    EXPECT_FALSE(QFileInfo::exists(mediaDir() + u'/' + *stored.at(0).mediaFile));
    EXPECT_FALSE(QFileInfo::exists(mediaDir() + u'/' + *stored.at(0).thumbFile));

    // A smaller limit takes effect at the next prune.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkMaxItems"_s, 50));
    // Changing the setting alone does not touch the list. After the prune it holds the pinned
    // scrap, though that is the oldest left, and 49 others.
    store->prune();
    EXPECT_EQ(store->items().size(), 50);
    EXPECT_EQ(savedLines(*store).size(), 50);
    EXPECT_TRUE(store->items().first().pinned);
}

// Scraps whose lines together pass the size the next start reads: the file keeps the newest
// that fit and stays readable, so the next start sets nothing aside and lists them all.
TEST_F(JunkStoreTest, TheFileNeverPassesTheSizeTheNextStartReads)
{
    // Raised above the 85 scraps used here, so that the limit on their number cuts none and only
    // the file's size can.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkMaxItems"_s, 500));
    // At 400000 characters a scrap, the 80 stored lines take a little over 32000000 bytes and all
    // 85 over 34000000.
    const QString text(400000, u'x');
    // Newest first, as the list shows them: five added now above 80 stored ones.
    QStringList expected;
    for (int i = 0; i < 5; ++i)
        expected.append(u"added %1 "_s.arg(4 - i) + text);
    QByteArray bytes;
    for (int i = 0; i < 80; ++i) {
        const QString scrap = u"stored %1 "_s.arg(i) + text;
        bytes += lineOf(textScrap(scrap, 1000 + i)) + '\n';
        expected.append(scrap);
    }
    // The starting file must itself be small enough to read; otherwise it would be set aside from
    // the outset and the later check would say nothing about the save.
    ASSERT_LT(bytes.size(), JunkStore::kMaxFileBytes);
    writeStoreFile(bytes);
    auto store = makeStore();
    ASSERT_EQ(store->items().size(), 80);
    // Ages run from 10 seconds for "added 0" down to 6 for "added 4", which is why the expected
    // list begins with "added 4".
    for (int i = 0; i < 5; ++i)
        store->add(textScrap(u"added %1 "_s.arg(i) + text, 10 - i));
    // The size limit applies to the file only: the running store still lists all 85.
    ASSERT_EQ(store->items().size(), 85);
    EXPECT_LE(savedFile(*store).size(), JunkStore::kMaxFileBytes);
    store.reset();

    auto next = makeStore();
    EXPECT_TRUE(setAsideFiles().isEmpty()) << "the next start set the history aside";
    const QStringList listed = textsOf(next->items());
    // The exact number that fits depends on the length of the lines, so the test allows up to ten
    // to be dropped. Those kept must be an unbroken run from the newest on, which the comparison
    // with the head of the expected list checks.
    ASSERT_GE(listed.size(), 75);
    EXPECT_EQ(listed, expected.mid(0, listed.size())) << "not the newest scraps were kept";
}

// A save killed before its rename leaves its temporary file behind; the next start removes it,
// and keeps a live process's write under way, the user's own files and links.
TEST_F(JunkStoreTest, TemporariesOfKilledSavesGoAtTheNextStart)
{
    // Supplies the id of a process that did exist and has ended. It is read while the process runs
    // and used only after waitForFinished, for by then no such writer is left.
    QProcess ended;
    ended.start(u"true"_s, {});
    ASSERT_TRUE(ended.waitForStarted(30000));
    const QByteArray dead = QByteArray::number(qint64(ended.processId()));
    ASSERT_TRUE(ended.waitForFinished(30000));
    // The test's own process stands for a writer that is still at work.
    const QByteArray alive = QByteArray::number(qint64(::getpid()));
    ASSERT_TRUE(QDir().mkpath(mediaDir()));
    const QString staleList = stateDir() + u"/.junk-items.ndjson.tmp."_s + QString::fromLatin1(dead) + u".k3x"_s;
    const QString stalePicture = mediaDir() + u"/.a.png.tmp."_s + QString::fromLatin1(dead) + u".9z"_s;
    const QString underWay = mediaDir() + u"/.b.png.tmp."_s + QString::fromLatin1(alive) + u".1a"_s;
    // Resembles a temporary name but has no leading dot, so it counts as the user's file and must
    // stay.
    const QString own = stateDir() + u"/notes.tmp.1.2"_s;
    // Has the name of a stale temporary and a dead writer's id. That it is a link is the one thing
    // that keeps it from removal.
    const QString link = mediaDir() + u"/.c.png.tmp."_s + QString::fromLatin1(dead) + u".7"_s;
    for (const QString &path : { staleList, stalePicture, underWay, own })
        touchFile(path);
    ASSERT_TRUE(QFile::link(own, link));

    auto store = makeStore();
    store->add(textScrap(u"after"_s));
    // Called for its drain alone; the files are looked at once the store's queued work is done.
    savedFile(*store);
    EXPECT_FALSE(QFileInfo::exists(staleList));
    EXPECT_FALSE(QFileInfo::exists(stalePicture));
    EXPECT_TRUE(QFileInfo::exists(underWay));
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A media folder replaced by a link is neither written into nor read through; a FIFO put in
// a picture's place is no picture, and reading it does not wait for a writer.
TEST_F(JunkStoreTest, MediaIsReadAndWrittenOnlyAsRegularFilesInTheStoresOwnFolder)
{
    auto store = makeStore();
    const Picture picture = Picture::filled(40, 20, 0xff3366cc);
    ASSERT_TRUE(addImageAndWait(*store, QUuid::createUuid(), picture));
    // A copy, so it still names the picture file after the disk and the list have changed.
    const JunkItem stored = store->items().at(0);
    ASSERT_TRUE(store->image(stored));

    const QString picturePath = mediaDir() + u'/' + *stored.mediaFile;
    ASSERT_TRUE(QFile::remove(picturePath));
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing. Nobody
    // does here, so such an open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(picturePath).constData(), 0600), 0);
    EXPECT_FALSE(store->image(stored));

    // The folder itself becomes a link to another folder, which holds a readable picture.
    const QString elsewhere = stateDir() + u"/elsewhere"_s;
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::remove(picturePath));
    ASSERT_TRUE(QDir(mediaDir()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere, mediaDir()));
    {
        // The planted file has the right name and real PNG data. A refusal to read it can then
        // come only from the link on the way, not from a missing or broken picture.
        QFile planted(elsewhere + u'/' + *stored.mediaFile);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(picture.pngData());
    }
    EXPECT_FALSE(store->image(stored)) << "read through the link";
    EXPECT_FALSE(addImageAndWait(*store, QUuid::createUuid(), picture));
    // The one file is the planted one; neither the new picture nor its thumbnail may have joined
    // it.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files).size(), 1) << "a picture was written through the link";
}

TEST_F(JunkStoreTest, JunkMaxItemsBounds)
{
    const struct {
        QVariant stored;
        int expected;
    } rows[] = {
        { QVariant(), 250 },
        { 10, 50 },
        { 1000, 500 },
        { u"text"_s, 250 },
        { u"100"_s, 250 },
        { 100, 100 },
        { 12.5, 250 },
        { true, 250 },
        { -7, 50 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        // An invalid QVariant stands for a setting that is absent, so it is removed; the row
        // before would otherwise leave its value behind.
        if (row.stored.isValid())
            ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkMaxItems"_s, row.stored));
        else
            ASSERT_TRUE(UserDefaults::shared().remove(u"JunkMaxItems"_s));
        EXPECT_EQ(junkMaxItems(), row.expected);
    }
}

TEST_F(JunkStoreTest, PicturesAndThumbnails)
{
    auto store = makeStore();
    const Picture wide = Picture::filled(1000, 500, 0xff3366cc);
    const QUuid wideID = QUuid::createUuid();
    ASSERT_TRUE(addImageAndWait(*store, wideID, wide));
    const Picture small = Picture::filled(200, 100, 0xff00aa00);
    const QUuid smallID = QUuid::createUuid();
    ASSERT_TRUE(addImageAndWait(*store, smallID, small));

    ASSERT_EQ(store->items().size(), 2);
    // Both scraps carry the same time, as the manual clock has not moved between the adds. Among
    // equals the one added last comes first.
    const JunkItem smallItem = store->items().at(0);
    const JunkItem wideItem = store->items().at(1);
    EXPECT_EQ(wideItem.id, wideID);
    EXPECT_EQ(wideItem.kind, JunkKind::Image);
    EXPECT_EQ(wideItem.mediaFile, JunkItem::idText(wideID) + u".png"_s);
    EXPECT_EQ(wideItem.thumbFile, JunkItem::idText(wideID) + u"-thumb.png"_s);
    EXPECT_EQ(wideItem.plainText, u"caption"_s);
    EXPECT_EQ(wideItem.source, JunkSource::Clipboard);
    EXPECT_EQ(wideItem.color, JunkColor::Blue);
    EXPECT_EQ(wideItem.origin, u"peer"_s);
    EXPECT_EQ(wideItem.createdAt, m_clock.now);
    EXPECT_EQ(wideItem.ttlSeconds, 3600);
    EXPECT_EQ(wideItem.expiresAt, m_clock.now.addSecs(3600));

    // The longer side comes down to 320 and the other keeps the proportion: 500 * 320 / 1000 =
    // 160. The 200 by 100 picture already fits, so its thumbnail has the same pixels and is not
    // enlarged.
    const std::optional<Picture> wideThumb = store->thumbnail(wideItem);
    ASSERT_TRUE(wideThumb);
    EXPECT_EQ(wideThumb->width(), 320);
    EXPECT_EQ(wideThumb->height(), 160);
    const std::optional<Picture> wideImage = store->image(wideItem);
    ASSERT_TRUE(wideImage);
    EXPECT_EQ(wideImage->pixelDigest(), wide.pixelDigest());
    const std::optional<Picture> smallThumb = store->thumbnail(smallItem);
    ASSERT_TRUE(smallThumb);
    EXPECT_EQ(smallThumb->pixelDigest(), small.pixelDigest());

    for (const QString &name : QDir(mediaDir()).entryList(QDir::Files))
        EXPECT_EQ(modeOf(mediaDir() + u'/' + name), 0600) << name.toStdString();
    // Two files for each picture, also for the small one whose thumbnail equals the original.
    EXPECT_EQ(QDir(mediaDir()).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(modeOf(mediaDir()), 0700);

    // Without its thumbnail the full picture stands in; without both, nothing.
    ASSERT_TRUE(QFile::remove(mediaDir() + u'/' + *wideItem.thumbFile));
    ASSERT_TRUE(store->thumbnail(wideItem));
    EXPECT_EQ(store->thumbnail(wideItem)->pixelDigest(), wide.pixelDigest());
    store->remove(smallID);
    // The pictures of a removed scrap are checked only after the drain, since their deletion may
    // still be queued when remove returns.
    ASSERT_TRUE(store->flushNow(kWait));
    EXPECT_FALSE(QFileInfo::exists(mediaDir() + u'/' + *smallItem.mediaFile));
    EXPECT_FALSE(QFileInfo::exists(mediaDir() + u'/' + *smallItem.thumbFile));
    EXPECT_FALSE(store->image(textScrap(u"no media"_s)));
}

// Both ways to fail, a picture with no data and a folder that cannot be made, must answer false
// and leave the list as it was. No scrap may point to a file that was never written.
TEST_F(JunkStoreTest, APictureThatDoesNotEncodeAddsNothing)
{
    auto store = makeStore();
    EXPECT_FALSE(addImageAndWait(*store, QUuid::createUuid(), Picture()));
    EXPECT_TRUE(store->items().isEmpty());
    ASSERT_TRUE(store->flushNow(kWait));
    EXPECT_TRUE(QDir(mediaDir()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storeFile()));

    // A media folder that cannot be made: a file stands in its place.
    ASSERT_TRUE(QDir(mediaDir()).removeRecursively());
    touchFile(mediaDir(), "not a folder");
    EXPECT_FALSE(addImageAndWait(*store, QUuid::createUuid(), Picture::filled(4, 4, 0xffffffff)));
    EXPECT_TRUE(store->items().isEmpty());
}

// Media names come from scrap data, so they are checked when used and not trusted as paths. Seen
// from the media folder, "../victim.png" and "a/../../victim.png" both lead to the victim file in
// the state folder, and the absolute name leads out of it altogether.
TEST_F(JunkStoreTest, MediaNamesThatAreNotPlainFileNamesAreNeverOpenedOrDeleted)
{
    touchFile(stateDir() + u"/victim.png"_s, "keep me");
    touchFile(m_home.file(u"outside.png"_s), "keep me too");
    const QString bad[] = {
        u"../victim.png"_s, m_home.file(u"outside.png"_s), u"."_s, u".."_s, u"a/../../victim.png"_s
    };
    auto store = makeStore();
    for (const QString &name : bad) {
        SCOPED_TRACE(name.toStdString());
        JunkItem item = textScrap(u"hostile"_s);
        item.kind = JunkKind::Image;
        item.mediaFile = name;
        item.thumbFile = name;
        store->add(item);
        EXPECT_FALSE(store->image(item));
        EXPECT_FALSE(store->thumbnail(item));
        // The call that would delete: removing a scrap takes its media files with it, so a name
        // that was followed would cost the victim its file. The contents are compared after the
        // drain.
        store->remove(item.id);
    }
    ASSERT_TRUE(store->flushNow(kWait));
    EXPECT_EQ(contentOf(stateDir() + u"/victim.png"_s), "keep me");
    EXPECT_EQ(contentOf(m_home.file(u"outside.png"_s)), "keep me too");
}

// A picture scrap with no origin, peer or transfer state, which the store treats as a candidate
// for an outgoing transfer. No media file is named, as the transfer calls do not need one here.
JunkItem outgoingPicture(const QDateTime &createdAt)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = JunkKind::Image;
    item.source = JunkSource::Clipboard;
    item.createdAt = createdAt;
    item.setTTL(JunkTTL::d1);
    return item;
}

// A file scrap as a peer offers it: nothing fetched yet, so it has a name and a file id but no
// path, and its state is "shadow". The peer is set both as origin and as transfer peer.
JunkItem offeredFile(const QDateTime &createdAt, const QString &peer, const QString &fileID, const QString &name)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.kind = JunkKind::FileRef;
    item.source = JunkSource::Ruzoda;
    item.createdAt = createdAt;
    item.setTTL(JunkTTL::d1);
    item.origin = peer;
    item.ruzodaPeer = peer;
    item.ruzodaFileID = fileID;
    item.fileRefName = name;
    item.ruzodaState = u"shadow"_s;
    return item;
}

// Gives a pointer into the store's own list, or null when no scrap has the id. It relies on
// items() returning a reference, and a change to the list can make the pointer stale, so look the
// scrap up again after each change.
const JunkItem *byID(const JunkStore &store, const QUuid &id)
{
    for (const JunkItem &item : store.items()) {
        if (item.id == id)
            return &item;
    }
    return nullptr;
}

TEST_F(JunkStoreTest, TransferStatesFollowTheClock)
{
    using namespace std::chrono_literals;
    auto store = makeStore();
    const JunkItem olderPicture = outgoingPicture(m_clock.now.addSecs(-60));
    const JunkItem newerPicture = outgoingPicture(m_clock.now.addSecs(-10));
    // Newer than both pictures, so the newest match is not simply the newest scrap in the list.
    JunkItem textNote = textScrap(u"text is never an outgoing candidate"_s);
    store->add(olderPicture);
    store->add(newerPicture);
    store->add(textNote);

    store->setRuzodaStateOfNewestMatch(u"sending"_s, true, std::nullopt);
    // Progress is held to the range 0 to 1: 1.7 is stored as 1.0, and -0.5 further down as 0.0.
    store->setRuzodaProgressOfNewestOutgoing(1.7);
    EXPECT_EQ(byID(*store, newerPicture.id)->ruzodaState, u"sending"_s);
    EXPECT_EQ(byID(*store, newerPicture.id)->ruzodaProgress, 1.0);
    EXPECT_FALSE(byID(*store, olderPicture.id)->ruzodaState);
    EXPECT_FALSE(byID(*store, textNote.id)->ruzodaState);
    store->setRuzodaProgressOfNewestOutgoing(-0.5);
    EXPECT_EQ(byID(*store, newerPicture.id)->ruzodaProgress, 0.0);
    // "sending" schedules no clearing; it stays until another call replaces it.
    EXPECT_EQ(m_clock.pendingTasks(), 0u);

    // "sent" shows for three seconds, then nothing.
    store->setRuzodaStateOfNewestMatch(u"sent"_s, true, std::nullopt);
    // 2900 ms is just short of the three seconds, and the next 100 ms land exactly on them. The
    // manual clock runs a task whose due time equals now, so the clear happens there.
    m_clock.advance(2900ms);
    EXPECT_EQ(byID(*store, newerPicture.id)->ruzodaState, u"sent"_s);
    m_clock.advance(100ms);
    EXPECT_FALSE(byID(*store, newerPicture.id)->ruzodaState);

    // A new transfer within the three seconds keeps "sending".
    store->setRuzodaStateOfNewestMatch(u"failed"_s, true, std::nullopt);
    m_clock.advance(1s);
    store->setRuzodaStateOfNewestMatch(u"sending"_s, true, std::nullopt);
    // The clear left by "failed" was due two seconds after "sending" began and runs within this
    // step. It must see that the state has changed since and leave it alone.
    m_clock.advance(5s);
    EXPECT_EQ(byID(*store, newerPicture.id)->ruzodaState, u"sending"_s);

    // A scrap removed before its clear is simply gone.
    store->setRuzodaStateOfNewestMatch(u"sent"_s, true, std::nullopt);
    store->remove(newerPicture.id);
    // The removed scrap's clear still comes due here and has to cope with finding no such scrap.
    m_clock.advance(3s);
    EXPECT_FALSE(byID(*store, newerPicture.id));

    // Transfer operations never save.
    const QByteArray before = savedFile(*store);
    // With the newer picture gone this falls to the older one. There is a real change in memory,
    // and the file must still keep the same bytes.
    store->setRuzodaStateOfNewestMatch(u"sending"_s, true, std::nullopt);
    EXPECT_EQ(savedFile(*store), before);
}

TEST_F(JunkStoreTest, IncomingTransfersMatchByOriginPeerAndName)
{
    using namespace std::chrono_literals;
    auto store = makeStore();
    const JunkItem fromA = offeredFile(m_clock.now.addSecs(-30), u"peer-a"_s, u"fa"_s, u"a.zip"_s);
    const JunkItem fromB = offeredFile(m_clock.now.addSecs(-20), u"peer-b"_s, u"fb"_s, u"b.zip"_s);
    JunkItem local = textScrap(u"local"_s);
    store->add(fromA);
    store->add(fromB);
    store->add(local);

    // Names a peer, so it reaches the older offer although peer-b's is newer. Without a peer, as
    // in the next call, the newest incoming scrap is taken.
    store->setRuzodaStateOfNewestMatch(u"sent"_s, false, u"peer-a"_s);
    EXPECT_EQ(byID(*store, fromA.id)->ruzodaState, u"sent"_s);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaState, u"shadow"_s);
    store->setRuzodaStateOfNewestMatch(u"sending"_s, false, std::nullopt);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaState, u"sending"_s);
    // A peer that no scrap belongs to matches nothing; the call must not fall back to the newest
    // scrap, which is the local note.
    store->setRuzodaStateOfNewestMatch(u"sending"_s, false, u"nobody"_s);
    EXPECT_FALSE(byID(*store, local.id)->ruzodaState);

    // Progress for a peer whose scrap already shows "sent" leaves the state.
    store->setIncomingRuzodaProgress(u"peer-a"_s, u"a.zip"_s, 0.4);
    EXPECT_EQ(byID(*store, fromA.id)->ruzodaProgress, 0.4);
    EXPECT_EQ(byID(*store, fromA.id)->ruzodaState, u"sent"_s);
    // Peer and file name must both match: the right peer with another name leaves the progress at
    // 0.0.
    store->setIncomingRuzodaProgress(u"peer-b"_s, u"other.zip"_s, 0.9);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaProgress, 0.0);
    store->setIncomingRuzodaProgress(u"peer-b"_s, u"b.zip"_s, 0.9);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaProgress, 0.9);

    // Finds the scrap by file id and also resets its progress, from 0.9 back to 0.0.
    store->setRuzodaState(u"shadow"_s, u"fb"_s);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaState, u"shadow"_s);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaProgress, 0.0);
    m_clock.advance(10s);
    // Only the first "sent" had a clear; "shadow" by file id has none.
    EXPECT_FALSE(byID(*store, fromA.id)->ruzodaState);
    EXPECT_EQ(byID(*store, fromB.id)->ruzodaState, u"shadow"_s);
}

TEST_F(JunkStoreTest, AFinishedFetchReachesTheFileWithTheNextSave)
{
    using namespace std::chrono_literals;
    auto store = makeStore();
    const JunkItem failed = offeredFile(m_clock.now.addSecs(-30), u"peer"_s, u"f1"_s, u"one.pdf"_s);
    const JunkItem fetched = offeredFile(m_clock.now.addSecs(-20), u"peer"_s, u"f2"_s, u"two.pdf"_s);
    store->add(failed);
    store->add(fetched);
    const QByteArray before = savedFile(*store);

    store->setRuzodaState(u"sending"_s, u"f1"_s);
    // No path means that the fetch failed. The scrap goes from "sending" back to "shadow" and
    // keeps its file id, so it can still be found for another try.
    store->completeIncomingRuzodaFile(u"f1"_s, std::nullopt);
    EXPECT_EQ(byID(*store, failed.id)->ruzodaState, u"shadow"_s);
    EXPECT_EQ(byID(*store, failed.id)->ruzodaFileID, u"f1"_s);

    // Only a path; no such file is made. Its last part differs from the offered "two.pdf", which
    // shows that the scrap takes its name from where the file landed.
    const QString landed = m_home.file(u"Downloads/Two (final).pdf"_s);
    store->completeIncomingRuzodaFile(u"f2"_s, landed);
    const JunkItem *done = byID(*store, fetched.id);
    EXPECT_EQ(done->fileRefPath, landed);
    EXPECT_EQ(done->fileRefName, u"Two (final).pdf"_s);
    EXPECT_EQ(done->ruzodaState, u"sent"_s);
    EXPECT_FALSE(done->ruzodaFileID);
    // The scrap no longer answers to the file id.
    store->completeIncomingRuzodaFile(u"f2"_s, std::nullopt);
    EXPECT_EQ(byID(*store, fetched.id)->ruzodaState, u"sent"_s);
    m_clock.advance(3s);
    EXPECT_FALSE(byID(*store, fetched.id)->ruzodaState);

    // Neither the state changes nor the new path has been saved so far. They wait for a change
    // that does save, here the next add, which writes the whole list.
    EXPECT_EQ(savedFile(*store), before);
    store->add(textScrap(u"next"_s));
    const QByteArray after = savedFile(*store);
    // The store writes each slash in JSON as \/, so the path is put in the same form before the
    // search.
    EXPECT_TRUE(after.contains("\"fileRefPath\":\"" + landed.toUtf8().replace("/", "\\/") + "\""))
        << after.toStdString();
    // Only the failed offer still has its id; the fetched one dropped it on completion.
    EXPECT_EQ(after.count("\"ruzodaFileID\""), 1);

    auto reloaded = makeStore();
    EXPECT_EQ(byID(*reloaded, failed.id)->ruzodaState, u"shadow"_s);
    EXPECT_FALSE(byID(*reloaded, fetched.id)->ruzodaState);
}

// The tokens are plain optional values, each with its own signal. Clearing one counts as a change
// too, so compose is signalled twice, once for setting and once for clearing, and preview once.
TEST_F(JunkStoreTest, RequestTokensAreKeptForTheWindow)
{
    auto store = makeStore();
    QSignalSpy preview(store.get(), &JunkStore::previewRequestIDChanged);
    QSignalSpy compose(store.get(), &JunkStore::composeRequestIDChanged);
    const QUuid id = QUuid::createUuid();
    store->setPreviewRequestID(id);
    store->setComposeRequestID(QUuid::createUuid());
    EXPECT_EQ(store->previewRequestID(), id);
    EXPECT_TRUE(store->composeRequestID());
    store->setComposeRequestID(std::nullopt);
    EXPECT_FALSE(store->composeRequestID());
    EXPECT_EQ(preview.count(), 1);
    EXPECT_EQ(compose.count(), 2);
}

// The quit path: a burst of changes, then the shared store's drain, leaves the list on disk.
TEST_F(JunkStoreTest, ABurstThenTheQuitFlushLeavesTheListAtQuit)
{
    // With the default of 250, part of the 300 scraps would be cut during the burst.
    ASSERT_TRUE(UserDefaults::shared().setValue(u"JunkMaxItems"_s, 500));
    JunkStore::flushSharedNow(); // never created yet: nothing happens
    EXPECT_FALSE(QFileInfo::exists(storeFile()));
    JunkStore &store = JunkStore::shared();
    // Stops the test if the shared store works on a home other than this test's, since the rest
    // would then look at the wrong file.
    ASSERT_EQ(store.fileURL(), storeFile());
    for (int i = 0; i < 300; ++i) {
        JunkItem item = textScrap(u"burst %1"_s.arg(i));
        item.createdAt = QDateTime::currentDateTimeUtc().addSecs(-i);
        // Pins nine of the 300 scraps, numbers 0, 37 and so on up to 296, so the order on disk is
        // not simply the order of adding.
        item.pinned = i % 37 == 0;
        store.add(item);
    }
    store.remove(store.items().at(5).id);
    JunkStore::flushSharedNow();
    // Built from the list as it stands after the removal, so the file must agree with memory in
    // content and in order, not only in length.
    QByteArray expected;
    for (const JunkItem &item : store.items())
        expected += lineOf(item) + '\n';
    EXPECT_EQ(store.items().size(), 299);
    EXPECT_EQ(contentOf(storeFile()), expected);
}

// As the unprivileged user, with no umask to lean on: every folder 0700, every file 0600.
TEST(JunkStoreAsUserTest, FoldersAndFilesArePrivateFromCreation)
{
    // The child's half of the test; the parent passes it by and starts the same test again as the
    // user. A umask of 077 would turn a file created as 0666 into 0600 and hide the wrong mode;
    // with 0 the mode asked for is the mode seen.
    if (TestUser::isChild()) {
        ::umask(0);
        JunkStore store(JunkStore::Options::standard());
        store.add(noteNow(u"secret clipboard text"_s));
        ASSERT_TRUE(addImageAndWait(store, QUuid::createUuid(), Picture::filled(640, 480, 0xff102030)));
        ASSERT_TRUE(store.flushNow(kWait));
        const QString home = QDir::homePath();
        EXPECT_EQ(modeOf(home + u"/.velmora"_s), 0700);
        EXPECT_EQ(modeOf(home + u"/.velmora/state"_s), 0700);
        EXPECT_EQ(modeOf(home + u"/.velmora/state/junk-media"_s), 0700);
        EXPECT_EQ(modeOf(store.fileURL()), 0600);
        const QStringList pictures = QDir(store.mediaDir()).entryList(QDir::Files);
        // The picture and its thumbnail, as 640 by 480 is larger than a thumbnail may be.
        EXPECT_EQ(pictures.size(), 2);
        for (const QString &name : pictures)
            EXPECT_EQ(modeOf(store.mediaDir() + u'/' + name), 0600) << name.toStdString();
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // Expectations that fail in the child reach the parent only through the exit code, so the
    // child's output is printed along with it.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

// A store file the user cannot read: the first change sets it aside, untouched, and starts anew.
TEST(JunkStoreAsUserTest, AnUnreadableFileIsSetAsideByTheFirstSave)
{
    if (TestUser::isChild()) {
        JunkStore store(JunkStore::Options::standard());
        EXPECT_TRUE(store.items().isEmpty());
        const JunkItem note = noteNow(u"after"_s);
        store.add(note);
        ASSERT_TRUE(store.flushNow(kWait));
        EXPECT_EQ(contentOf(store.fileURL()), *note.toLine() + '\n');
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const QString state = home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    // The folders were made by the parent and belong to its user. Renaming the file needs write
    // access to the folder that holds it, so the child's user must own them.
    for (const QString &path : { home.file(u".velmora"_s), state })
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0);
    const QString file = state + u"/junk-items.ndjson"_s;
    const QByteArray original = "{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"plainText\":\"before\"}\n";
    touchFile(file, original);
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), user.uid(), user.gid()), 0);
    // With mode 0000 the owner cannot open the file for reading but can still rename it, as
    // renaming depends on the folder and not on the file's mode. This comes last, after the
    // contents are written.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0000), 0);

    const TestUser::Outcome outcome = user.runCurrentTest(home);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    const QStringList aside = QDir(state).entryList({ u"junk-items.ndjson.unreadable-*"_s }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentOf(state + u'/' + aside.first()), original);
    // The copy does not keep the mode 0000 it had; it ends up readable by its owner.
    EXPECT_EQ(modeOf(state + u'/' + aside.first()), 0600);
}

// When the file cannot be set aside, it is never overwritten in that run.
TEST(JunkStoreAsUserTest, AFileThatCannotBeSetAsideIsNotRewritten)
{
    if (TestUser::isChild()) {
        // Set up before the store exists, so that messages from its loading are captured as well.
        SystemLog::Capture log;
        JunkStore store(JunkStore::Options::standard());
        EXPECT_TRUE(store.items().isEmpty());
        // Two separate saves: the second must hold back like the first and not take the failed
        // set-aside as done. flushNow is expected to give true although nothing is written, so
        // true means that the queue is drained, not that the file was saved.
        for (int i = 0; i < 2; ++i) {
            store.add(noteNow(u"note %1"_s.arg(i)));
            ASSERT_TRUE(store.flushNow(kWait));
        }
        EXPECT_TRUE(log.contains(u"not rewritten in this run"_s)) << log.lines().join(u'\n').toStdString();
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    // The state folder belongs to root: the user may read the file but not rename it.
    const QString state = home.file(u".velmora/state"_s);
    ASSERT_TRUE(QDir().mkpath(state));
    // Only the outer folder goes to the user. The state folder keeps its owner, and mode 0755 lets
    // others enter and read it but not rename or create anything in it.
    ASSERT_EQ(::chown(QFile::encodeName(home.file(u".velmora"_s)).constData(), user.uid(), user.gid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(state).constData(), 0755), 0);
    const QString file = state + u"/junk-items.ndjson"_s;
    const QByteArray original = "not json at all\n";
    touchFile(file, original);
    // The user could write into this file directly, so its permissions do not protect it. If the
    // bytes are unchanged at the end, it is because the store chose not to overwrite them.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);

    const TestUser::Outcome outcome = user.runCurrentTest(home);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
    EXPECT_EQ(contentOf(file), original);
}

} // namespace
