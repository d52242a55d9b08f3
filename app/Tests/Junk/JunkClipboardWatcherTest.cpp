/*
 * Checks what a JunkClipboardWatcher makes of each clipboard change: a text, picture or file scrap
 * in the store, or nothing. Most tests let another program take the clipboard, wait until the
 * change count differs from the one the watcher last saw, fire one tick by hand and read the
 * store. Between ticks the watcher remembers that count and a signature of the last contents,
 * which is how repeats are dropped. Later tests go the other way: scraps and the application's own
 * texts are put on the clipboard and must not come back as new scraps. The last test covers the
 * ClipboardCapture switches without a clipboard.
 */
#include "Junk/JunkClipboardWatcher.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "Junk/ClipboardCapture.h"
#include "JunkStoreFixture.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "RestorePoints/Views/RestorePointItemList.h"
#include "Foundation/NotificationDrain.h"
#include "Ruzoda/RuzodaManager.h"
#include "Support/ClipboardOffer.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;

namespace
{

// An upper limit, not an expected duration: each wait ends as soon as its condition holds.
constexpr int kJunkClipboardWatcherWaitMs = 20000;

// Stores a picture scrap as a capture would and waits until the store has it.
bool addImage(JunkStore &store, const Picture &picture)
{
    // Empty until the store calls back, which keeps "no answer yet" apart from an answer of false.
    // The function returns false in both cases.
    std::optional<bool> added;
    store.addImage(store.mediaDir(),
        QUuid::createUuid(),
        picture,
        u"Image"_s,
        JunkStore::kThumbMax,
        JunkSource::Clipboard,
        JunkTTL::d1,
        false,
        std::nullopt,
        std::nullopt,
        [&](bool result) { added = result; });
    return QTest::qWaitFor([&] { return added.has_value(); }, kJunkClipboardWatcherWaitMs) && *added;
}

// Copies made by other programs on the test's own X display, polled by a watcher over a store
// of the test's home.
class JunkClipboardWatcherTest : public JunkStoreFixture
{
protected:
    void SetUp() override
    {
        // Skipping returns before anything is built and the test body is not run, so the members
        // may still be null at teardown.
        if (const auto missing = XClipboard::missing())
            GTEST_SKIP() << *missing;
        m_store = makeStore();
        m_capture = std::make_unique<ClipboardCapture>(UserDefaults::shared());
        NotificationDrain::Options drain = NotificationDrain::Options::standard();
        drain.stateFolder = m_home.file(u".velmora/state"_s);
        m_drain = std::make_unique<NotificationDrain>(drain);
        // The bridge is given plain pointers to the store, the capture switches and the drain, so
        // those three must exist before it, and the watcher, which points to the bridge, comes
        // last.
        RuzodaManager::Options bridge;
        bridge.junk = m_store.get();
        bridge.capture = m_capture.get();
        bridge.notifications = m_drain.get();
        m_bridge = std::make_unique<RuzodaManager>(bridge);
        m_watcher = makeWatcher();
    }

    // Also called inside a test to get a watcher that remembers no earlier signature. The watcher
    // is not started here; tests drive it by ticks.
    std::unique_ptr<JunkClipboardWatcher> makeWatcher()
    {
        JunkClipboardWatcher::Services services;
        services.store = m_store.get();
        services.capture = m_capture.get();
        services.bridge = m_bridge.get();
        // Reads m_junkOn at each call, so a test can switch the feature off and on under a watcher
        // that already exists.
        services.junkInEffect = [this] {
            return m_junkOn;
        };
        return std::make_unique<JunkClipboardWatcher>(services);
    }

    // Waits for the clipboard to change from what the watcher last saw (and, when given, for
    // the copy to be what it offers), then polls once.
    bool poll(const std::function<bool()> &arrived = {})
    {
        // Without a new change the tick would have nothing to look at and a test expecting no
        // scrap would pass for the wrong reason. On a timeout no tick is fired and the caller gets
        // false.
        if (!QTest::qWaitFor(
                [&] { return Pasteboard::changeCount() != m_watcher->lastChangeCount() && (!arrived || arrived()); },
                kJunkClipboardWatcherWaitMs))
            return false;
        m_watcher->tickFired();
        return true;
    }

    // Another program's copy, polled once it owns the clipboard: the end of an earlier owner
    // is a change of its own, which would otherwise be polled in its place.
    void copyAndPoll(const QByteArray &text, const QString &target = {})
    {
        ASSERT_TRUE(XClipboard::copy(text, target));
        // With the default target the text itself is compared; for a named target it is enough
        // that the type is on offer.
        ASSERT_TRUE(poll([&] {
            return target.isEmpty() ? Pasteboard::string() == QString::fromUtf8(text)
                                    : Pasteboard::types().contains(target);
        }));
    }

    // Each part is a type, "=" and its value, or "=@" and the path of a file holding it. The offer
    // ends when this function returns, so the tick must have read what it needs by then. Pictures
    // may still be on their way into the store, which is why picture tests go through settled().
    void offerAndPoll(const QStringList &parts)
    {
        ClipboardOffer offer(parts);
        ASSERT_TRUE(offer.isOffering());
        ASSERT_TRUE(poll());
    }

    // The store once every queued picture has been saved and added.
    const QList<JunkItem> &settled()
    {
        // Flushing finishes the queued work; handling the pending events afterwards lets results
        // that were posted to this thread reach the list before it is read.
        EXPECT_TRUE(m_store->flushNow(std::chrono::seconds(30)));
        QCoreApplication::processEvents();
        return m_store->items();
    }

    QString writePicture(const QString &name, const Picture &picture) const
    {
        const QString path = m_home.file(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and its buffer written out, when it goes out of scope, so the
        // contents are complete before the caller hands the path to another program.
        file.write(picture.pngData());
        return path;
    }

    QString makeFile(const QString &name) const
    {
        const QString path = m_home.file(u"files/"_s + name);
        // Succeeds when the folder is there already, so tests can make many files in a row.
        QDir().mkpath(m_home.file(u"files"_s));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    // Builds the text/uri-list form: percent-encoded URLs with CRLF between them and none after
    // the last. A space in a name becomes %20, so the encoded bytes are plain ASCII and Latin-1
    // loses nothing.
    static QString uriList(const QStringList &paths)
    {
        QStringList lines;
        for (const QString &path : paths)
            lines.append(QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()));
        return lines.join(u"\r\n"_s);
    }

    // Members are destroyed in reverse order. With the watcher last and the bridge after the three
    // objects it points to, nothing outlives what it uses; keep this order when adding members.
    std::unique_ptr<JunkStore> m_store;
    std::unique_ptr<ClipboardCapture> m_capture;
    std::unique_ptr<NotificationDrain> m_drain;
    // The bridge the copies of received scraps tell to hold back the next share.
    std::unique_ptr<RuzodaManager> m_bridge;
    bool m_junkOn = true;
    std::unique_ptr<JunkClipboardWatcher> m_watcher;
};

TEST_F(JunkClipboardWatcherTest, ConcealedAndTransientContentIsNeverCaptured)
{
    struct Case {
        const char *name;
        QString marker;
    };
    // Each marker is offered beside ordinary text, so the text would be captured if the marker
    // were overlooked.
    const Case cases[] = {
        { "concealed", u"org.nspasteboard.ConcealedType=1"_s },
        { "transient", u"org.nspasteboard.TransientType=1"_s },
        { "password manager hint", u"x-kde-passwordManagerHint=secret"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The text differs from case to case. Each case ends with its text captured, and the same
        // text in the next case would be dropped as a repeat, whatever the marker did.
        const QString secret = u"hunter2 "_s + QString::fromLatin1(c.name);
        m_store->removeAll();
        offerAndPoll({ u"text/plain="_s + secret, c.marker });
        EXPECT_TRUE(m_store->items().isEmpty());
        // The signature of a text is "txt:" followed by the text itself, so a marked copy must not
        // end up there either.
        EXPECT_NE(m_watcher->lastSignature(), u"txt:"_s + secret);
        // The same text from a program that marks nothing is captured: the marked copy left
        // no signature behind.
        copyAndPoll(secret.toUtf8());
        ASSERT_EQ(m_store->items().size(), 1);
        EXPECT_EQ(m_store->items().first().plainText, secret);
    }
}

TEST_F(JunkClipboardWatcherTest, TextCopiesMakeOneScrapPerNewText)
{
    struct Case {
        const char *name;
        QList<QByteArray> copies;
        QStringList scraps;
    };
    // Only the directly preceding contents count as a repeat: A, B, A gives three scraps although
    // A is still in the store. Text made up of blanks is dropped, but blanks around other text are
    // kept as they are.
    const Case cases[] = {
        { "the same twice", { "A", "A" }, { u"A"_s } },
        { "back to the first", { "A", "B", "A" }, { u"A"_s, u"B"_s, u"A"_s } },
        { "only blanks", { "  \n\t \n" }, {} },
        { "surrounding spaces kept", { "  padded  \n" }, { u"  padded  \n"_s } },
        { "text beyond ASCII", { "caf\xc3\xa9 \xe2\x80\x94 ok" }, { u"café — ok"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->removeAll();
        // Emptying the store does not clear the watcher's signature. The first case ends on "A"
        // and the second starts with it, so with the old watcher that first copy would be lost.
        m_watcher = makeWatcher();
        for (const QByteArray &copy : c.copies)
            copyAndPoll(copy);
        QStringList texts = textsOf(m_store->items());
        // Newest first in the store.
        std::reverse(texts.begin(), texts.end());
        EXPECT_EQ(texts, c.scraps);
        for (const JunkItem &item : m_store->items()) {
            EXPECT_EQ(item.kind, JunkKind::Text);
            EXPECT_EQ(item.source, JunkSource::Clipboard);
        }
    }
}

TEST_F(JunkClipboardWatcherTest, AFloodOfChangesBetweenPollsMakesOneScrapOfTheLast)
{
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(XClipboard::copy("flood " + QByteArray::number(i)));
    // A tick asks whether the count differs, not by how much, and the clipboard holds just the
    // latest contents. The 29 texts before it are gone by then.
    ASSERT_TRUE(poll());
    EXPECT_EQ(textsOf(m_store->items()), QStringList { u"flood 29"_s });
}

TEST_F(JunkClipboardWatcherTest, FileListsUpToTheLimitMakeOneScrap)
{
    // One file more than the default limit of 25, with padded numbers so that the names in the
    // summaries have a fixed form.
    QStringList paths;
    for (int i = 1; i <= 26; ++i)
        paths.append(makeFile(u"f%1.txt"_s.arg(i, 2, 10, QChar(u'0'))));
    struct Case {
        const char *name;
        // An invalid value stands for no setting: the key is then removed, so that the value from
        // the case before does not linger.
        QVariant maxSetting;
        int count;
        QString summary;
    };
    // An empty summary means that nothing is captured. A summary names at most four files and
    // counts the rest, so 25 files give "+21 more" and 5 give "+1 more". A setting of 2 is raised
    // to 5, which refuses 6 files and takes 5. Neighbouring cases differ in their file count,
    // because one watcher runs them all and would drop an equal list as a repeat.
    const Case cases[] = {
        { "above the default limit", {}, 26, {} },
        { "at the default limit", {}, 25, u"25 files — f01.txt, f02.txt, f03.txt, f04.txt, +21 more"_s },
        { "three files", {}, 3, u"3 files — f01.txt, f02.txt, f03.txt"_s },
        { "a limit below 5 counts as 5", 2, 6, {} },
        { "at the raised limit", 2, 5, u"5 files — f01.txt, f02.txt, f03.txt, f04.txt, +1 more"_s },
        { "a limit that is no integer", u"many"_s, 25, u"25 files — f01.txt, f02.txt, f03.txt, f04.txt, +21 more"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->removeAll();
        if (c.maxSetting.isValid())
            UserDefaults::shared().setValue(QString::fromLatin1(JunkClipboardWatcher::kMaxFilesKey), c.maxSetting);
        else
            UserDefaults::shared().remove(QString::fromLatin1(JunkClipboardWatcher::kMaxFilesKey));
        const QStringList copied = paths.mid(0, c.count);
        ASSERT_TRUE(XClipboard::copy(uriList(copied).toUtf8(), u"text/uri-list"_s));
        ASSERT_TRUE(poll());
        if (c.summary.isEmpty()) {
            EXPECT_TRUE(m_store->items().isEmpty());
        } else {
            ASSERT_EQ(m_store->items().size(), 1);
            const JunkItem &item = m_store->items().first();
            EXPECT_EQ(item.kind, JunkKind::FileGroup);
            EXPECT_EQ(item.plainText, c.summary);
            ASSERT_TRUE(item.files.has_value());
            ASSERT_EQ(item.files->size(), c.count);
            // The last entry shows that the scrap keeps the whole list, beyond the names in its
            // summary, and that each name is the final part of its path.
            EXPECT_EQ(item.files->last(), (JunkFile { copied.last(), QFileInfo(copied.last()).fileName() }));
        }
        // The same list again is a repeat, captured or not.
        const qsizetype before = m_store->items().size();
        ASSERT_TRUE(XClipboard::copy(uriList(copied).toUtf8(), u"text/uri-list"_s));
        ASSERT_TRUE(poll());
        EXPECT_EQ(m_store->items().size(), before);
    }
}

TEST_F(JunkClipboardWatcherTest, OneFileIsAFileReferenceEvenWithItsIcon)
{
    const QString path = makeFile(u"report with spaces.pdf"_s);
    // The offer carries a file list and a picture at once. The list has to win, or copying a file
    // would store its icon.
    const QString icon = writePicture(u"icon.png"_s, Picture::filled(64, 64, 0xff2266aa));
    offerAndPoll({ u"text/uri-list="_s + uriList({ path }), u"image/png=@"_s + icon });
    // A picture scrap would arrive late, so the count proves something only after the store has
    // settled.
    const QList<JunkItem> &items = settled();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.first().kind, JunkKind::FileRef);
    // The percent-encoding is undone: the scrap holds the real path with its spaces.
    EXPECT_EQ(items.first().fileRefPath, path);
    EXPECT_EQ(items.first().fileRefName, u"report with spaces.pdf"_s);
    EXPECT_EQ(items.first().plainText, u"report with spaces.pdf"_s);
}

TEST_F(JunkClipboardWatcherTest, OnlyLocalFileURLsCountAsFiles)
{
    const QString path = makeFile(u"kept.txt"_s);
    // None of these lines names a local file: a comment, a web address, a relative file URL, a
    // file URL with a host, and plain words. The list comes out empty and the watcher goes on to
    // the text.
    offerAndPoll(
        { u"text/uri-list=# a comment\r\nhttps://example.com/x\r\nfile:relative\r\nfile://elsewhere/etc/passwd\r\n"_s
          u"not a url at all\r\n"_s,
            u"text/plain=fallback text"_s });
    EXPECT_EQ(textsOf(m_store->items()), QStringList { u"fallback text"_s });
    // Unusable lines do not spoil the rest. One local file remains, so this is a reference to a
    // single file and not a group.
    offerAndPoll({ u"text/uri-list=https://example.com/y\r\n"_s + uriList({ path }) });
    ASSERT_EQ(m_store->items().size(), 2);
    EXPECT_EQ(m_store->items().first().fileRefPath, path);
}

TEST_F(JunkClipboardWatcherTest, PicturesAreToldApartByTheirPixels)
{
    // Both pictures have the same size, so width and height alone could not tell them apart.
    const QString red = writePicture(u"red.png"_s, Picture::filled(640, 400, 0xffcc0000));
    const QString blue = writePicture(u"blue.png"_s, Picture::filled(640, 400, 0xff0000cc));
    offerAndPoll({ u"image/png=@"_s + red });
    // The scrap appears some time after the tick, so the test waits for the count instead of
    // reading it straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->items().size() == 1; }, kJunkClipboardWatcherWaitMs));
    // Another picture of the same size is another scrap.
    offerAndPoll({ u"image/png=@"_s + blue });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->items().size() == 2; }, kJunkClipboardWatcherWaitMs));
    // The same picture again, from a new owner, is not.
    offerAndPoll({ u"image/png=@"_s + blue });
    // An unwanted third scrap would come late as well, so everything queued is finished before
    // counting.
    const QList<JunkItem> &items = settled();
    ASSERT_EQ(items.size(), 2);
    for (const JunkItem &item : items) {
        EXPECT_EQ(item.kind, JunkKind::Image);
        EXPECT_EQ(item.plainText, u"Image"_s);
        EXPECT_EQ(item.source, JunkSource::Clipboard);
    }
    const std::optional<Picture> newest = m_store->image(items.first());
    ASSERT_TRUE(newest.has_value());
    // Pixels are compared, not file bytes, since the same picture can be encoded as PNG in more
    // than one way.
    EXPECT_EQ(newest->pixelDigest(), Picture::filled(640, 400, 0xff0000cc).pixelDigest());
    // The first 12 characters hold the kind and the size. The part after them has to depend on the
    // pixels, or red and blue would have been taken for one picture.
    EXPECT_EQ(m_watcher->lastSignature().value_or(QString()).left(12), u"img:640x400:"_s);
}

TEST_F(JunkClipboardWatcherTest, PicturesInOtherFormatsArePicturesToo)
{
    struct Case {
        const char *name;
        const char *format;
        QString type;
    };
    const Case cases[] = {
        { "BMP", "BMP", u"image/bmp"_s },
        { "JPEG", "JPEG", u"image/jpeg"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->removeAll();
        // An uneven size, with width and height far apart, would show up if the two were swapped
        // or rounded.
        QImage image(321, 123, QImage::Format_RGB32);
        image.fill(QColor(u"#3366cc"_s));
        const QString path = m_home.file(u"picture."_s + QString::fromLatin1(c.format).toLower());
        ASSERT_TRUE(image.save(path, c.format));
        offerAndPoll({ c.type + u"=@"_s + path });
        const QList<JunkItem> &items = settled();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().kind, JunkKind::Image);
        const std::optional<Picture> kept = m_store->image(items.first());
        ASSERT_TRUE(kept.has_value());
        // Size alone is checked because JPEG is lossy and may shift the colours a little.
        EXPECT_EQ(kept->width(), 321);
        EXPECT_EQ(kept->height(), 123);
    }
}

TEST_F(JunkClipboardWatcherTest, OddAndBrokenContentAddsNothingOrFallsThrough)
{
    struct Case {
        const char *name;
        QStringList parts;
        QStringList texts;
    };
    const QString garbage = m_home.file(u"garbage.bin"_s);
    {
        // The inner block closes the file, so its bytes are on disk before an offer reads them.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x7f'));
    }
    // A picture that cannot be decoded does not end the search: the text offered beside it is
    // still taken. Types the watcher has no use for, and an empty text, leave the store as it was.
    const Case cases[] = {
        { "a picture that does not decode, with text",
            { u"image/png=@"_s + garbage, u"text/plain=caption"_s },
            { u"caption"_s } },
        { "odd types only",
            { u"application/x-odd=1"_s, u"image/x-nonsense=@"_s + garbage, u"chromium/x-web=zz"_s },
            {} },
        { "an empty offer", { u"text/plain="_s }, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->removeAll();
        offerAndPoll(c.parts);
        // Read after settling, so that a picture stored by mistake would be seen here.
        EXPECT_EQ(textsOf(settled()), c.texts);
    }
}

TEST_F(JunkClipboardWatcherTest, TextOfManyMegabytesIsCapturedOnce)
{
    // Large enough that X has to pass it over in pieces. With the ending added it is 12582915
    // bytes, all ASCII, so the number of characters must equal the number of bytes.
    QByteArray big(12 * 1024 * 1024, 'x');
    big.append("end");
    copyAndPoll(big);
    ASSERT_EQ(m_store->items().size(), 1);
    EXPECT_EQ(m_store->items().first().plainText.size(), big.size());
    // The ending shows that the last piece arrived and was joined on in the right place.
    EXPECT_TRUE(m_store->items().first().plainText.endsWith(u"xend"_s));
    // A repeat is recognised at this size too.
    copyAndPoll(big);
    EXPECT_EQ(m_store->items().size(), 1);
}

TEST_F(JunkClipboardWatcherTest, AnOwnerThatNeverAnswersCostsOneTimeoutAndAddsNothing)
{
    {
        ClipboardOffer offer({ u"text/plain=never served"_s });
        ASSERT_TRUE(offer.isOffering());
        // Frozen after it has taken the clipboard: the change is noticed, but the request for the
        // text gets no answer.
        offer.freeze();
        QElapsedTimer spent;
        spent.start();
        ASSERT_TRUE(poll());
        // The measured time covers both the wait for the change and the tick. The tick blocks
        // while it waits for the owner, so waiting again for each type would add up and pass this
        // limit.
        EXPECT_LT(spent.elapsed(), 12000);
        EXPECT_TRUE(m_store->items().isEmpty());
    }
    // The next program's copy is captured as usual.
    copyAndPoll("after the stuck owner");
    EXPECT_EQ(textsOf(m_store->items()), QStringList { u"after the stuck owner"_s });
}

TEST_F(JunkClipboardWatcherTest, AutoWatchOffLeavesTheHotKeyCapture)
{
    // Set after the watcher was made, so the setting has to be looked up when the tick runs.
    UserDefaults::shared().setValue(QString::fromLatin1(JunkClipboardWatcher::kAutoWatchKey), false);
    copyAndPoll("wanted later");
    EXPECT_TRUE(m_store->items().isEmpty());
    // The tick before this passed over the text without using it up: the hot key can still take
    // it, and the scrap records that source.
    m_watcher->captureFromHotKey();
    ASSERT_EQ(m_store->items().size(), 1);
    EXPECT_EQ(m_store->items().first().source, JunkSource::Hotkey);
    // With the feature off, or capture off, the hot key does nothing.
    ASSERT_TRUE(XClipboard::copy("not wanted"));
    // The refusals below mean something only once the new text has arrived; before that the hot
    // key would be looking at the old contents.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Pasteboard::changeCount() != m_watcher->lastChangeCount(); }, kJunkClipboardWatcherWaitMs));
    m_junkOn = false;
    m_watcher->captureFromHotKey();
    // Turned back on first, so that the next refusal is due to the capture switch alone.
    m_junkOn = true;
    m_capture->setEnabled(false);
    m_watcher->captureFromHotKey();
    EXPECT_EQ(m_store->items().size(), 1);
    m_capture->setEnabled(true);
    // The two refused attempts must not have marked the change as seen, or this one would find
    // nothing to take.
    m_watcher->captureFromHotKey();
    EXPECT_EQ(textsOf(m_store->items()), (QStringList { u"not wanted"_s, u"wanted later"_s }));
    // The hot key took this change: the next poll does not look at it again.
    const qsizetype before = m_store->items().size();
    // Called directly, because poll() would wait for a change that is not coming.
    m_watcher->tickFired();
    EXPECT_EQ(m_store->items().size(), before);
}

TEST_F(JunkClipboardWatcherTest, TheTimerPollsTwiceASecondWhileStarted)
{
    // Changes made while stopped are not captured.
    ASSERT_TRUE(XClipboard::copy("before start"));
    // The change has to be known before start() is called. Otherwise it could arrive afterwards
    // and rightly be captured.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Pasteboard::changeCount() != m_watcher->lastChangeCount(); }, kJunkClipboardWatcherWaitMs));
    QSignalSpy running(m_watcher.get(), &JunkClipboardWatcher::isRunningChanged);
    m_watcher->start();
    // A second start changes nothing: the signal is counted once.
    m_watcher->start();
    EXPECT_TRUE(m_watcher->isRunning());
    EXPECT_EQ(running.count(), 1);
    ASSERT_TRUE(XClipboard::copy("while running"));
    // No tick is fired by hand here, so the scrap can come from the running timer alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store->items().size() == 1; }, kJunkClipboardWatcherWaitMs));
    EXPECT_EQ(textsOf(m_store->items()), QStringList { u"while running"_s });
    m_watcher->stop();
    EXPECT_FALSE(m_watcher->isRunning());
}

// ---- Copy-back ----

struct CopyCase {
    const char *name;
    JunkItem item;
    // Targets the other programs are offered, and what xclip pastes for the first.
    QStringList targets;
    // Left empty for a picture, which is compared by its pixels instead.
    QByteArray pasted;
    // Whether the copy must hold back the bridge's next share. In the cases below this holds for
    // scraps from another device that end up as plain text, including a picture whose file is
    // gone, but not for their rich text or pictures.
    bool suppressesBridge;
};

TEST_F(JunkClipboardWatcherTest, CopyBackOffersItsTargetsAndIsNeverCapturedAgain)
{
    const QString target = makeFile(u"target.txt"_s);
    const QString link = m_home.file(u"files/link.txt"_s);
    // The link names its target relative to its own folder, so it resolves inside "files".
    ASSERT_TRUE(QFile::link(u"target.txt"_s, link));
    const QString other = makeFile(u"other.txt"_s);
    ASSERT_TRUE(addImage(*m_store, Picture::filled(80, 60, 0xff11aa33)));
    const JunkItem stored = m_store->items().first();
    // Has a media file name with nothing behind it, so the copy has to fall back to the scrap's
    // text, "Image".
    JunkItem missingPicture = stored;
    missingPicture.mediaFile = u"gone.png"_s;
    missingPicture.origin = u"Other Mac"_s;

    // These scraps are never added to the store; copyScrap() works from the item it is given.
    auto scrap = [](JunkKind kind, const QString &text) {
        JunkItem item;
        item.id = QUuid::createUuid();
        item.kind = kind;
        item.plainText = text;
        return item;
    };
    JunkItem rich = scrap(JunkKind::RichText, u"bold words"_s);
    rich.richHTML = u"<b>bold words</b>"_s;
    rich.origin = u"Other Mac"_s;
    JunkItem fromPeer = scrap(JunkKind::Text, u"from the other Mac"_s);
    fromPeer.origin = u"Other Mac"_s;
    JunkItem file = scrap(JunkKind::FileRef, u"link.txt"_s);
    file.fileRefPath = link;
    JunkItem group = scrap(JunkKind::FileGroup, u"2 files"_s);
    group.files = QList<JunkFile> { { target, u"target.txt"_s }, { other, u"other.txt"_s } };
    JunkItem pictureFromPeer = stored;
    pictureFromPeer.origin = u"Other Mac"_s;

    // The first target of each case is the one pasted, so put the one that matters most first. For
    // the file behind a link the expected URL is that of the target, not of the link.
    const CopyCase cases[] = {
        { "text",
            scrap(JunkKind::Text, u"plain words"_s),
            { u"UTF8_STRING"_s, u"text/plain"_s },
            "plain words",
            false },
        { "text from a paired device", fromPeer, { u"UTF8_STRING"_s }, "from the other Mac", true },
        { "rich text", rich, { u"text/html"_s, u"UTF8_STRING"_s }, "<b>bold words</b>", false },
        { "rich text without HTML",
            scrap(JunkKind::RichText, u"only plain"_s),
            { u"UTF8_STRING"_s },
            "only plain",
            false },
        { "picture from a paired device", pictureFromPeer, { u"image/png"_s }, {}, false },
        { "picture whose file is gone", missingPicture, { u"UTF8_STRING"_s }, "Image", true },
        { "file behind a link",
            file,
            { u"text/uri-list"_s, u"x-special/gnome-copied-files"_s, u"UTF8_STRING"_s },
            QUrl::fromLocalFile(target).toEncoded(),
            false },
        { "file group",
            group,
            { u"text/uri-list"_s, u"x-special/gnome-copied-files"_s },
            QUrl::fromLocalFile(target).toEncoded() + "\r\n" + QUrl::fromLocalFile(other).toEncoded(),
            false },
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a hold left by the one before cannot pass for the result of
        // this one.
        m_bridge->setSuppressNextOutgoing(false);
        const qsizetype before = m_store->items().size();
        const qint64 count = Pasteboard::changeCount();
        m_watcher->copyScrap(c.item);
        // One change, counted at once; its echo from the server is not counted again.
        EXPECT_EQ(Pasteboard::changeCount(), count + 1);
        // The watcher notes which change was its own. If the count was 7, the copy makes it 8 and
        // 8 is noted; the tick that meets 8 skips it and clears the note.
        EXPECT_EQ(m_watcher->suppressedChangeCount(), count + 1);
        const QStringList offered = XClipboard::targets();
        for (const QString &type : c.targets)
            EXPECT_TRUE(offered.contains(type)) << type.toStdString() << " not in " << offered.join(u' ').toStdString();
        const QString first = c.targets.first();
        // An empty target asks for plain text, which is what UTF8_STRING stands for in the table.
        const std::optional<QByteArray> pasted = XClipboard::paste(first == u"UTF8_STRING"_s ? QString() : first);
        ASSERT_TRUE(pasted.has_value());
        if (first == u"image/png"_s) {
            const std::optional<Picture> picture = Picture::decode(*pasted);
            ASSERT_TRUE(picture.has_value());
            EXPECT_EQ(picture->pixelDigest(), Picture::filled(80, 60, 0xff11aa33).pixelDigest());
        } else {
            // Trimmed because a pasted list may end in a line break that the expected value lacks.
            EXPECT_EQ(pasted->trimmed(), c.pasted);
        }
        EXPECT_EQ(m_bridge->suppressNextOutgoing(), c.suppressesBridge);
        // Checked again after other programs have listed and pasted the contents, since serving
        // them must not count as a change.
        EXPECT_EQ(Pasteboard::changeCount(), count + 1);
        // The next poll skips our own write.
        ASSERT_TRUE(poll());
        EXPECT_EQ(settled().size(), before);
        // The note is used up by one tick, so a later copy by another program is not skipped as
        // well.
        EXPECT_FALSE(m_watcher->suppressedChangeCount().has_value());
    }
    // The file group's plain text is its paths, one a line.
    m_watcher->copyScrap(group);
    EXPECT_EQ(Pasteboard::string(), target + u'\n' + other);
}

TEST_F(JunkClipboardWatcherTest, TheApplicationsOwnCopiesAreNeverCapturedAnotherProgramsAre)
{
    RestorePointItem row;
    row.id = QUuid::createUuid();
    row.originalPath = m_home.file(u"Projects"_s);
    // One selected row gives the copy key something to put on the clipboard.
    RestorePointItemList list({ row });
    list.selectAll();
    struct Case {
        const char *name;
        std::function<void()> copy;
    };
    const Case cases[] = {
        { "a copy button's text", [] { Pasteboard::setString(u"PIN 4711-0815"_s); } },
        { "cleared, then text",
            [] {
                // Clearing and setting may count as two changes before the single poll, and
                // neither may lead to a scrap.
                Pasteboard::clearContents();
                Pasteboard::setString(u"the pairing code"_s);
            } },
        { "a log as HTML", [] { Pasteboard::setHTML(u"<p>log</p>"_s, u"log"_s); } },
        { "a fetched file", [this] { Pasteboard::setFiles({ makeFile(u"fetched.txt"_s) }); } },
        { "a picture", [] { Pasteboard::setPicture(Picture::filled(8, 8, 0xff2233dd)); } },
        { "a list's rows by the copy key",
            [&list] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, u"c"_s);
                // Sent straight to the list, so the test does not depend on which window has the
                // keyboard focus.
                QCoreApplication::sendEvent(&list, &press);
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_store->removeAll();
        const qint64 before = Pasteboard::changeCount();
        c.copy();
        // Greater, not exactly one more, as a case may change the clipboard more than once.
        ASSERT_GT(Pasteboard::changeCount(), before);
        ASSERT_TRUE(poll());
        EXPECT_TRUE(settled().isEmpty());
        // The same contents from another program are the user's copy.
        const QString copied = Pasteboard::string();
        // Empty where the contents have no text form, in which case there is nothing for another
        // program to repeat as text.
        if (!copied.isEmpty()) {
            // The added space tells the two copies apart: with equal text, the arrival check in
            // copyAndPoll() would already match the application's own copy.
            copyAndPoll(copied.toUtf8() + " ");
            ASSERT_EQ(settled().size(), 1);
        }
    }
}

TEST_F(JunkClipboardWatcherTest, ThePairedDevicesTextIsCopiedAndTheWatcherSkipsOnlyThatChange)
{
    JunkItem item;
    item.id = QUuid::createUuid();
    item.plainText = u"copied back"_s;
    m_watcher->copyScrap(item);
    // The skipped change leaves no signature behind. If it did, the same text from another program
    // below would be dropped as a repeat.
    ASSERT_TRUE(poll());
    EXPECT_TRUE(m_store->items().isEmpty());
    // Another program's copy of the very same text right after is a change of its own.
    copyAndPoll("copied back");
    EXPECT_EQ(textsOf(m_store->items()), QStringList { u"copied back"_s });
}

// Uses a home of its own instead of the fixture, so it also runs where the X clipboard tests are
// skipped.
TEST(ClipboardCaptureTest, EachSwitchStoresARealChangeAndSignalsAfterTheWrite)
{
    TempHome home;
    UserDefaults &defaults = UserDefaults::shared();
    // Written before the object is made, so the switch meets a value of the wrong type from the
    // start. The other key is left unset, and both must read as on.
    defaults.setValue(QString::fromLatin1(ClipboardCapture::kShareEnabledKey), u"yes"_s);
    ClipboardCapture capture(defaults);
    // Not a Bool: on.
    EXPECT_TRUE(capture.enabled());
    EXPECT_TRUE(capture.shareEnabled());
    QList<QVariant> seenAtSignal;
    // Reads the stored value while the signal is being delivered. Finding false there proves that
    // the write came first, so a listener may rely on the settings.
    QObject::connect(&capture, &ClipboardCapture::enabledChanged, [&](bool) {
        seenAtSignal.append(defaults.value(QString::fromLatin1(ClipboardCapture::kEnabledKey)));
    });
    QSignalSpy shared(&capture, &ClipboardCapture::shareEnabledChanged);
    // The value it has already: nothing written, nothing signalled.
    capture.setEnabled(true);
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(ClipboardCapture::kEnabledKey)));
    EXPECT_TRUE(seenAtSignal.isEmpty());
    capture.setEnabled(false);
    EXPECT_EQ(seenAtSignal, QList<QVariant> { QVariant(false) });
    // The stored text counted as on, so switching off is a real change and replaces it with a
    // proper false.
    capture.setShareEnabled(false);
    EXPECT_EQ(shared.count(), 1);
    EXPECT_EQ(defaults.value(QString::fromLatin1(ClipboardCapture::kShareEnabledKey)), QVariant(false));
    // A second object reads the same settings, which shows that the switch is kept there and not
    // just in the first one.
    EXPECT_FALSE(ClipboardCapture(defaults).enabled());
}

} // namespace
