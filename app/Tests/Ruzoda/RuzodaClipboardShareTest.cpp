// Sharing what is copied on this machine: the watch on the test display's clipboard, what is
// held back, files in line or offered, and the frame a receiving daemon would take.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "Foundation/Base64.h"
#include "Platform/Pasteboard.h"
#include "Relocation/TreeDigest.h"
#include "RuzodaClipboardFixture.h"
#include "Support/ClipboardOffer.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TreeFiles.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using Kind = RuzodaManager::ActivityEvent::Kind;

namespace
{

bool copyText(const QByteArray &text)
{
    return XClipboard::copy(text);
}

std::function<bool()> showing(const QString &text)
{
    return [text] { return Pasteboard::string() == text; };
}

// A file of `size` bytes, sparse: measuring and reading it costs no disk.
bool sparseFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

class ShareTest : public RuzodaClipboardTest
{
protected:
    // A folder is sent as an archive made in the temporary folder: here one of the test's own,
    // so what is left there is this test's alone (the machine's /tmp holds every other test's,
    // their archives too).
    void SetUp() override
    {
        RuzodaClipboardTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(TreeFiles::makeFolder(m_temp));
        m_environment.set("TMPDIR", m_temp);
    }

    // Copies the files as a file browser does and waits for the capture to end. The new owner
    // takes the clipboard before the old one goes: an owner leaving first is a change of its
    // own, and the watch could read the next copy under it and offer that copy twice.
    bool copyFiles(const QStringList &paths)
    {
        const QString list = uriList(paths);
        return copyAndSettle(
            [&] {
                m_offer = std::make_unique<ClipboardOffer>(QStringList { u"text/uri-list="_s + list });
                return m_offer->isOffering();
            },
            [count = paths.size()] { return Pasteboard::fileURLs().size() == count; });
    }

    QString file(const QString &name, const QByteArray &bytes) const
    {
        const QString path = m_home.file(u"copied/"_s + name);
        EXPECT_TRUE(putFile(path, bytes));
        return path;
    }

    static QByteArray decoded(const json &entry)
    {
        return Base64::decodeStrict(QByteArray::fromStdString(entry.value("data", ""))).value_or(QByteArray());
    }

    std::unique_ptr<ClipboardOffer> m_offer;
    const QString m_temp = m_home.file(u"tmp"_s);
    ScopedEnvironment m_environment;
};

TEST_F(ShareTest, ACopiedTextGoesToTheMarkedConnectedDevice)
{
    RuzodaManager &manager = sharingManager({ { "P1", true } }, { u"P1"_s });
    ASSERT_TRUE(manager.clipWatchRunning());
    ASSERT_TRUE(copyAndSettle([] { return copyText("hello"); }, showing(u"hello"_s)));
    const QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), (json { { "cmd", "clipboard-share" }, { "kind", "text" }, { "text", "hello" }, { "peer", "P1" } }));
    ASSERT_EQ(sentEntries().size(), 1);
    const auto entry = sentEntries().last();
    EXPECT_EQ(entry.kind, Kind::Sent);
    EXPECT_EQ(entry.peer, u"P1"_s);
    EXPECT_EQ(entry.name, u"Mac P1"_s);
    EXPECT_EQ(entry.text, u"Sent “hello”"_s);
    EXPECT_EQ(entry.category, u"text"_s);
    EXPECT_EQ(entry.fileCount, 0);

    // The same text copied again is a new change and goes again.
    ASSERT_TRUE(copyAndSettle([] { return copyText("hello"); }, showing(u"hello"_s)));
    EXPECT_EQ(shares().size(), 2);
}

TEST_F(ShareTest, WhatWasOnTheClipboardBeforeTheWatchIsNotShared)
{
    ASSERT_TRUE(copyText("old words"));
    ASSERT_TRUE(QTest::qWaitFor([] { return Pasteboard::string() == u"old words"_s; }, kWaitMs));
    sharingManager({ { "P1", true } }, { u"P1"_s });
    ASSERT_TRUE(copyAndSettle([] { return copyText("new words"); }, showing(u"new words"_s)));
    const QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()["text"], "new words");
}

// Each row copies something that must not leave, then a plain text that must: only the plain
// texts are shared, one request each.
TEST_F(ShareTest, HeldBackItemsSendNothing)
{
    RuzodaManager &manager = sharingManager({ { "P1", true }, { "P2", false }, { "P3", true } }, { u"P1"_s, u"P2"_s });
    const struct {
        const char *name;
        std::function<bool()> copy;
        std::function<bool()> arrived;
        std::function<void()> before;
        bool suppressedAfter; // the one-shot flag once the held-back item was taken
    } rows[] = {
        { "concealed by its marker",
            [this] {
                m_offer = std::make_unique<ClipboardOffer>(
                    QStringList { u"text/plain;charset=utf-8=secret"_s, u"org.nspasteboard.ConcealedType=1"_s });
                return m_offer->isOffering();
            },
            [] { return Pasteboard::types().contains(u"org.nspasteboard.ConcealedType"_s); },
            [] {},
            false },
        { "concealed by the password-manager hint",
            [this] {
                m_offer = std::make_unique<ClipboardOffer>(
                    QStringList { u"text/plain;charset=utf-8=hunter2"_s, u"x-kde-passwordManagerHint=secret"_s });
                return m_offer->isOffering();
            },
            [] { return Pasteboard::types().contains(u"x-kde-passwordManagerHint"_s); },
            [] {},
            false },
        { "a pending suppression outlives a concealed item",
            [this] {
                m_offer = std::make_unique<ClipboardOffer>(
                    QStringList { u"text/plain;charset=utf-8=pin 1234"_s, u"org.nspasteboard.ConcealedType=1"_s });
                return m_offer->isOffering();
            },
            [] { return Pasteboard::types().contains(u"org.nspasteboard.ConcealedType"_s); },
            [&] { manager.setSuppressNextOutgoing(true); },
            true },
        { "suppressed once", [] { return copyText("from a scrap"); }, showing(u"from a scrap"_s),
            [&] { manager.setSuppressNextOutgoing(true); }, false },
        { "received from a device", [] { return copyText("came from P1"); }, showing(u"came from P1"_s),
            [&] { manager.rememberReceived(u"t:came from P1"_s); }, false },
    };
    qsizetype expected = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        ASSERT_TRUE(copyAndSettle(row.copy, row.arrived));
        EXPECT_EQ(shares().size(), expected);
        EXPECT_EQ(manager.suppressNextOutgoing(), row.suppressedAfter);
        if (row.suppressedAfter)
            manager.setSuppressNextOutgoing(false);
        const QByteArray plain = QByteArray("shared after ") + row.name;
        ASSERT_TRUE(copyAndSettle([&] { return copyText(plain); }, showing(QString::fromUtf8(plain))));
        ++expected;
        const QList<json> sent = shares();
        ASSERT_EQ(sent.size(), expected);
        // P2 is marked but not connected, P3 connected but not marked.
        EXPECT_EQ(sent.last()["peer"], "P1");
        EXPECT_EQ(sent.last()["text"], plain.toStdString());
    }
    m_offer.reset();
}

TEST_F(ShareTest, TheWatchFollowsTheSwitchAndTheMarkedDevices)
{
    RuzodaManager &manager = sharingManager({ { "P1", true } }, {});
    EXPECT_FALSE(manager.clipWatchRunning());
    manager.setClipboardSharing(u"P1"_s, true);
    EXPECT_TRUE(manager.clipWatchRunning());
    m_switches->setShareEnabled(false);
    EXPECT_FALSE(manager.clipWatchRunning());
    m_switches->setShareEnabled(true);
    EXPECT_TRUE(manager.clipWatchRunning());
    manager.setClipboardSharing(u"P1"_s, false);
    EXPECT_FALSE(manager.clipWatchRunning());

    // A capture while sharing is off sends nothing, and neither does a direct send.
    manager.setClipboardSharing(u"P1"_s, true);
    m_switches->setShareEnabled(false);
    manager.sendClipboardItem({ { "kind", "text" }, { "text", "x" } }, { u"P1"_s });
    ASSERT_TRUE(flushRequests());
    EXPECT_TRUE(shares().isEmpty());
    EXPECT_TRUE(sentEntries().isEmpty());
}

TEST_F(ShareTest, TwoDevicesGetOneRequestAndOneEntryEach)
{
    sharingManager({ { "P1", true }, { "P2", true } }, { u"P1"_s, u"P2"_s });
    ASSERT_TRUE(copyAndSettle([] { return copyText("to both"); }, showing(u"to both"_s)));
    QStringList peers;
    for (const json &share : shares())
        peers.append(QString::fromStdString(share["peer"]));
    peers.sort();
    EXPECT_EQ(peers, (QStringList { u"P1"_s, u"P2"_s }));
    QStringList logged;
    for (const auto &entry : sentEntries())
        logged.append(entry.peer + u" "_s + entry.name);
    logged.sort();
    EXPECT_EQ(logged, (QStringList { u"P1 Mac P1"_s, u"P2 Mac P2"_s }));
}

TEST_F(ShareTest, AFileAndAFolderTravelInLine)
{
    sharingManager({ { "P1", true } }, { u"P1"_s });
    const QString text = file(u"a.txt"_s, "a b c\n");
    ASSERT_TRUE(putFile(m_home.file(u"copied/Photos/one.jpg"_s), "jpeg one"));
    ASSERT_TRUE(putFile(m_home.file(u"copied/Photos/deep/.hidden"_s), "hidden"));
    ASSERT_TRUE(TreeFiles::makeLink(u"one.jpg"_s, m_home.file(u"copied/Photos/link.jpg"_s)));
    const QString photos = m_home.file(u"copied/Photos"_s);
    ASSERT_TRUE(copyFiles({ text, photos }));

    const QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    const json &files = sent.first()["files"];
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(sent.first()["kind"], "files");
    EXPECT_EQ(files[0]["name"], "a.txt");
    EXPECT_EQ(files[0]["isDir"], false);
    EXPECT_EQ(decoded(files[0]), "a b c\n");
    EXPECT_EQ(files[1]["name"], "Photos.zip");
    EXPECT_EQ(files[1]["isDir"], true);

    // The archive holds the folder itself, which unpacks to the same tree.
    const QString zip = m_home.file(u"check/Photos.zip"_s);
    ASSERT_TRUE(putFile(zip, decoded(files[1])));
    ASSERT_TRUE(TreeFiles::run(u"unzip"_s, { u"-q"_s, zip, u"-d"_s, m_home.file(u"check/out"_s) }));
    EXPECT_EQ(QDir(m_home.file(u"check/out"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { u"Photos"_s });
    EXPECT_EQ(treeDigest(m_home.file(u"check/out/Photos"_s)), treeDigest(photos));

    const auto entry = sentEntries().last();
    EXPECT_EQ(entry.text, u"Sent a.txt, Photos.zip"_s);
    EXPECT_EQ(entry.category, u"files"_s);
    EXPECT_EQ(entry.fileCount, 2);
    // Nothing of the archive is left in the temporary folder.
    ASSERT_EQ(QDir::tempPath(), m_temp);
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList({ u"*.zip"_s }, QDir::Files).isEmpty());
}

TEST_F(ShareTest, AFolderTheArchiverCannotZipIsLeftOut)
{
    sharingManager({ { "P1", true } }, { u"P1"_s });
    const QString text = file(u"notes.txt"_s, "notes");
    // A pipe is nothing an archive can hold.
    const QString odd = m_home.file(u"copied/Odd"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(odd));
    ASSERT_TRUE(TreeFiles::run(u"mkfifo"_s, { odd + u"/pipe"_s }));

    ASSERT_TRUE(copyFiles({ odd, text }));
    QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(sent.first()["files"].size(), 1u);
    EXPECT_EQ(sent.first()["files"][0]["name"], "notes.txt");

    // Alone it makes nothing to send; a missing item is skipped too.
    ASSERT_TRUE(copyFiles({ odd, m_home.file(u"copied/gone.txt"_s) }));
    EXPECT_EQ(shares().size(), 1);
}

TEST_F(ShareTest, ACopiedImageFileTravelsAsAFile)
{
    sharingManager({ { "P1", true } }, { u"P1"_s });
    const Picture picture = Picture::filled(16, 16, 0xff2050a0);
    const QString path = file(u"shot.png"_s, picture.pngData());
    ASSERT_TRUE(copyFiles({ path }));
    const QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()["kind"], "files");
    EXPECT_EQ(decoded(sent.first()["files"][0]), picture.pngData());
}

TEST_F(ShareTest, ACopiedPictureTravelsAsPNG)
{
    RuzodaManager &manager = sharingManager({ { "P1", true } }, { u"P1"_s });
    const Picture picture = Picture::filled(24, 12, 0xffcc3300);
    const QString path = m_home.file(u"picture.png"_s);
    ASSERT_TRUE(putFile(path, picture.pngData()));
    ASSERT_TRUE(copyAndSettle(
        [&] {
            m_offer = std::make_unique<ClipboardOffer>(QStringList { u"image/png=@"_s + path });
            return m_offer->isOffering();
        },
        [] { return Pasteboard::picture().has_value(); }));
    QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()["kind"], "image");
    const std::optional<QByteArray> png = Base64::decodeStrict(QByteArray::fromStdString(sent.first()["data"]));
    ASSERT_TRUE(png.has_value());
    const std::optional<Picture> back = Picture::decode(*png);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->pixelDigest(), picture.pixelDigest());
    EXPECT_EQ(sentEntries().last().text, u"Sent an image"_s);
    EXPECT_EQ(sentEntries().last().category, u"image"_s);

    // The same picture received from a device is not sent back.
    manager.rememberReceived(u"i:"_s + RuzodaManager::imageEchoKey(*png));
    ASSERT_TRUE(copyAndSettle(
        [&] {
            m_offer = std::make_unique<ClipboardOffer>(QStringList { u"image/png=@"_s + path });
            return m_offer->isOffering();
        },
        [] { return Pasteboard::picture().has_value(); }));
    EXPECT_EQ(shares().size(), 1);
    m_offer.reset();
}

// The frame decides: a selection whose raw size is within the limit but whose frame (base64
// grows it by a third) is not is offered; one past the raw limit is offered unread.
TEST_F(ShareTest, LargeSelectionsAreOffered)
{
    const json offers = json::array({ { { "reply", reply({ { "fileID", "F-1" }, { "size", 50331648 } }) } },
        { { "reply", reply({ { "fileID", "F-2" }, { "size", 67108865 }, { "isDir", true } }) } } });
    sharingManager({ { "P1", true } }, { u"P1"_s }, { { "offer-file", offers } });
    const QString past = m_home.file(u"copied/big.bin"_s);
    ASSERT_TRUE(sparseFile(past, 48 * 1024 * 1024 + 1));
    ASSERT_TRUE(copyFiles({ past }));
    ASSERT_EQ(requests(u"offer-file"_s).size(), 1);
    EXPECT_EQ(requests(u"offer-file"_s).first()["path"], past.toStdString());
    QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first()["files"],
        (json::array({ { { "name", "big.bin" }, { "id", "F-1" }, { "size", 50331648 }, { "isDir", false } } })));
    EXPECT_EQ(sentEntries().last().text, u"Offered big.bin (large — sent when opened)"_s);

    const QString folder = m_home.file(u"copied/Huge"_s);
    ASSERT_TRUE(sparseFile(folder + u"/part1"_s, 32 * 1024 * 1024));
    ASSERT_TRUE(sparseFile(folder + u"/part2"_s, 32 * 1024 * 1024 + 1));
    ASSERT_TRUE(copyFiles({ folder }));
    sent = shares();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.last()["files"][0]["name"], "Huge");
    EXPECT_EQ(sent.last()["files"][0]["isDir"], true);
    EXPECT_EQ(sentEntries().last().fileCount, 1);
}

// Each item is offered once, in pasteboard order; refused ones and replies without an
// identifier are left out; every marked connected device gets the same identifiers.
TEST_F(ShareTest, OffersGoOutInOrderOnceForAllDevices)
{
    const json offers = json::array({ { { "reply", reply({ { "fileID", "F-a" }, { "size", 31457280 } }) } },
        { { "reply", reply({ { "ok", false }, { "error", "no such file" } }) } },
        { { "reply", reply({ { "fileID", "" } }) } },
        { { "reply", reply({ { "fileID", "F-d" }, { "size", "many" }, { "isDir", "yes" } }) } } });
    RuzodaManager &manager =
        sharingManager({ { "P1", true }, { "P2", true }, { "P3", false } }, { u"P1"_s, u"P2"_s, u"P3"_s },
            { { "offer-file", offers } });
    QList<QUrl> urls;
    for (const char *name : { "a.mov", "gone.mov", "c.mov", "d.mov" })
        urls.append(QUrl::fromLocalFile(m_home.file(u"copied/"_s + QString::fromLatin1(name))));
    await(manager.offerClipboardFiles(urls, { u"P2"_s, u"P1"_s, u"P3"_s }), 60000);

    QStringList offered;
    for (const json &request : requests(u"offer-file"_s))
        offered.append(QString::fromStdString(request["path"]));
    EXPECT_EQ(offered, (QStringList { urls[0].toLocalFile(), urls[1].toLocalFile(), urls[2].toLocalFile(), urls[3].toLocalFile() }));
    const json entries = json::array({ { { "name", "a.mov" }, { "id", "F-a" }, { "size", 31457280 }, { "isDir", false } },
        { { "name", "d.mov" }, { "id", "F-d" }, { "size", 0 }, { "isDir", false } } });
    const QList<json> sent = shares();
    ASSERT_EQ(sent.size(), 2);
    // In the order the capture listed the devices; P3 is not connected.
    EXPECT_EQ(sent[0], (json { { "cmd", "clipboard-share" }, { "kind", "files" }, { "files", entries }, { "peer", "P2" } }));
    EXPECT_EQ(sent[1]["peer"], "P1");
    EXPECT_EQ(sent[1]["files"], entries);
    const QList<RuzodaManager::ActivityEvent> logged = sentEntries();
    ASSERT_EQ(logged.size(), 2);
    for (const auto &entry : logged) {
        EXPECT_EQ(entry.text, u"Offered 2 items (large — sent when opened)"_s);
        EXPECT_EQ(entry.category, u"files"_s);
        EXPECT_EQ(entry.fileCount, 2);
    }
    EXPECT_EQ(logged[0].name, u"Mac P2"_s);
}

TEST_F(ShareTest, NothingIsAnnouncedWhenEveryItemIsRefusedOrSharingWentOff)
{
    const json refusing = json::array({ { { "reply", reply({ { "ok", false } }) } } });
    RuzodaManager &manager = sharingManager({ { "P1", true } }, { u"P1"_s }, { { "offer-file", refusing } });
    const QList<QUrl> urls { QUrl::fromLocalFile(m_home.file(u"copied/x.mov"_s)) };
    await(manager.offerClipboardFiles(urls, { u"P1"_s }), 60000);
    EXPECT_EQ(requests(u"offer-file"_s).size(), 1);
    EXPECT_TRUE(shares().isEmpty());
    EXPECT_TRUE(sentEntries().isEmpty());

    // Accepted, but sharing is switched off before the offers are done: announced to nobody.
    scriptReplies({ { "offer-file", json::array({ { { "delayMs", 300 }, { "reply", reply({ { "fileID", "F1" } }) } } }) } });
    QFuture<void> run = manager.offerClipboardFiles(urls, { u"P1"_s });
    m_switches->setShareEnabled(false);
    await(run, 60000);
    EXPECT_EQ(requests(u"offer-file"_s).size(), 2);
    EXPECT_TRUE(shares().isEmpty());
}

// The frame a payload makes, as the receiving daemon counts it: the item's JSON with what the
// daemon's encoder escapes, plus room for the sender's name and time.
TEST(RuzodaClipboardFrame, EachCharacterCountsAsTheDaemonWritesIt)
{
    const json empty = { { "kind", "text" }, { "text", "" } };
    const qint64 base = RuzodaManager::clipboardFrameBytes(empty);
    EXPECT_GT(base, qint64(empty.dump().size()));
    const struct {
        const char *name;
        std::string text;
        qint64 grows;
    } rows[] = {
        { "plain letters", "abcd", 4 },
        { "quote and backslash", "\"\\", 4 },
        { "line break", "\n", 2 },
        { "markup signs", "<&>", 18 },
        { "two-byte letter", "\xC3\xA9", 2 },
        { "line separator", "\xE2\x80\xA8", 6 },
        { "control character", "\x01", 6 },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RuzodaManager::clipboardFrameBytes({ { "kind", "text" }, { "text", row.text } }) - base, row.grows);
    }
    // The per-device keys are not part of the frame.
    EXPECT_EQ(RuzodaManager::clipboardFrameBytes({ { "kind", "text" }, { "text", "" }, { "cmd", "clipboard-share" },
                  { "peer", "P1" } }),
        base);
    // Base64 contents count whole.
    const std::string data(4000, 'A');
    EXPECT_GE(RuzodaManager::clipboardFrameBytes({ { "kind", "image" }, { "data", data } }), qint64(data.size()));
}

TEST_F(ShareTest, ATextPastTheFrameLimitIsNotShared)
{
    sharingManager({ { "P1", true } }, { u"P1"_s });
    const qint64 base = RuzodaManager::clipboardFrameBytes({ { "kind", "text" }, { "text", "" } });
    const qint64 fits = RuzodaManager::kLargeItemLimit - base;
    EXPECT_EQ(RuzodaManager::clipboardFrameBytes({ { "kind", "text" }, { "text", std::string(fits, 'a') } }),
        RuzodaManager::kLargeItemLimit);
    // Within the raw limit, one byte past the frame limit: made here rather than through another
    // program, since our own writes are changes like any other.
    const QString past(fits + 1, u'b');
    ASSERT_TRUE(copyAndSettle([&] {
        Pasteboard::setString(past);
        return true;
    }));
    EXPECT_TRUE(shares().isEmpty());
    EXPECT_TRUE(sentEntries().isEmpty());
}

} // namespace
