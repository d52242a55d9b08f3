// Items that paired devices share: the scraps, activity entries and echo keys they leave, the
// files written into the sender's folder (and nowhere else), and fetching an offered file.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "Foundation/Base64.h"
#include "Platform/Pasteboard.h"
#include "Relocation/TreeDigest.h"
#include "RuzodaClipboardFixture.h"
#include "Support/TreeFiles.h"
#include "Support/XClipboard.h"

using namespace Qt::StringLiterals;
using json = nlohmann::json;
using Kind = RuzodaManager::ActivityEvent::Kind;

namespace
{

std::string base64(const QByteArray &bytes)
{
    return Base64::encode(bytes).toStdString();
}

// A zip of the named entries ("name" for a file, "name/" for a folder, "name -> target" for a
// link), each file holding its own name.
QByteArray craftedZip(const QString &path, const QStringList &entries)
{
    // Python writes entry names exactly as given, including "..", absolute paths and files below a
    // link. System 3 marks the entries as made on Unix, so the upper 16 bits of external_attr are
    // read as the file mode. A link is an entry with a link mode whose content is its target.
    QStringList args { u"-c"_s,
        u"import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for spec in sys.argv[2:]:\n"
        "        name, _, target = spec.partition(' -> ')\n"
        "        info = zipfile.ZipInfo(name)\n"
        "        info.create_system = 3\n"
        "        mode = 0o120777 if target else (0o040755 if name.endswith('/') else 0o100644)\n"
        "        info.external_attr = mode << 16\n"
        "        z.writestr(info, target or ('' if name.endswith('/') else name))\n"_s,
        path };
    args << entries;
    QProcess python;
    python.start(u"python3"_s, args);
    // An empty result means the archive could not be made; a caller should check for it before it
    // relies on the archive.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every path below `root`, relative to it, links not followed.
QStringList treeOf(const QString &root)
{
    QStringList found;
    // Hidden and System make dot files and dangling links show up too, so nothing that was written
    // escapes the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    // Directory order is not fixed, so the list is sorted to compare it with a literal one.
    // Capitals sort before small letters: "Photos" comes before "notes.txt".
    found.sort();
    return found;
}

// Feeds clipboard events straight into the manager and looks at the traces they leave. Texts are
// there as soon as deliver() returns, while files and pictures are finished later and need
// settled() or scraps(). New scraps are at the front of the list, new log entries and echo keys at
// the end.
class ReceiveTest : public RuzodaTest
{
protected:
    void SetUp() override
    {
        m_manager = &makeManager();
        QDir().mkpath(m_home.file(u".velmora/state"_s));
    }

    void deliver(const json &clip)
    {
        m_manager->handleEvent({ { "event", "clipboard" }, { "clip", clip } });
    }

    // The scraps once every queued file and picture has been written and added.
    const QList<JunkItem> &settled()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Events run before each flush, so work that was handed to this thread is taken in
                // first. The flush gets one second per round within the overall limit.
                QCoreApplication::processEvents();
                return m_junk->flushNow(std::chrono::seconds(1));
            },
            30000));
        QCoreApplication::processEvents();
        return m_junk->items();
    }

    // Waits for the received-files writer: until `count` scraps are there.
    bool scraps(qsizetype count)
    {
        // `count` is the total in the list, not the number of new ones, so a test that delivers
        // twice has to raise it.
        return QTest::qWaitFor([&] { return m_junk->items().size() >= count; }, 30000);
    }

    QStringList activityTexts() const
    {
        QStringList texts;
        for (const auto &entry : m_manager->activityLog())
            texts.append(entry.text);
        return texts;
    }

    QString received(const QString &sender = u"Studio"_s) const
    {
        // The sender's name is used as a folder name here. A test whose sender has a slash must
        // pass the changed form, such as "Office-Laptop".
        return m_home.file(u".velmora/state/ruzoda-received/"_s + sender);
    }

    RuzodaManager *m_manager = nullptr;
};

TEST_F(ReceiveTest, TextsBecomeTextScrapsFromTheirSender)
{
    // Rows without a scrap text must leave no trace at all: no scrap, no log entry and no echo
    // key. The log line trims the text and shortens it after 40 characters, so 41 x's become 40
    // and an ellipsis while 40 y's stay whole.
    const struct {
        const char *name;
        json clip;
        std::optional<QString> scrap; // its text; none: nothing is made
        QString origin;
        QString logged;
    } rows[] = {
        { "without kind", { { "text", "hello there" }, { "from", "Studio" } }, u"hello there"_s, u"Studio"_s,
            u"Received “hello there”"_s },
        { "an unknown kind is text", { { "kind", "poem" }, { "text", "  roses  " }, { "from", "Studio" } },
            u"  roses  "_s, u"Studio"_s, u"Received “roses”"_s },
        { "without sender", { { "kind", "text" }, { "text", "who" } }, u"who"_s, u"device"_s, u"Received “who”"_s },
        { "empty sender", { { "text", "anon" }, { "from", "" } }, u"anon"_s, u"device"_s, u"Received “anon”"_s },
        { "41 characters", { { "text", std::string(41, 'x') }, { "from", "Studio" } }, QString(41, u'x'),
            u"Studio"_s, u"Received “"_s + QString(40, u'x') + u"…”"_s },
        { "40 characters", { { "text", std::string(40, 'y') }, { "from", "Studio" } }, QString(40, u'y'),
            u"Studio"_s, u"Received “"_s + QString(40, u'y') + u"”"_s },
        { "empty text", { { "kind", "text" }, { "text", "" }, { "from", "Studio" } }, std::nullopt, {}, {} },
        { "text not a string", { { "text", 12 }, { "from", "Studio" } }, std::nullopt, {}, {} },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one manager, so each is judged by how much the counts grow.
        const qsizetype scrapsBefore = m_junk->items().size();
        const qsizetype entriesBefore = m_manager->activityLog().size();
        const qsizetype keysBefore = m_manager->recentReceivedKeys().size();
        deliver(row.clip);
        if (!row.scrap) {
            EXPECT_EQ(m_junk->items().size(), scrapsBefore);
            EXPECT_EQ(m_manager->activityLog().size(), entriesBefore);
            EXPECT_EQ(m_manager->recentReceivedKeys().size(), keysBefore);
            continue;
        }
        // Checked without waiting: a text becomes a scrap within the deliver() call itself.
        ASSERT_EQ(m_junk->items().size(), scrapsBefore + 1);
        const JunkItem &item = m_junk->items().first();
        EXPECT_EQ(item.kind, JunkKind::Text);
        EXPECT_EQ(item.plainText, *row.scrap);
        EXPECT_EQ(item.source, JunkSource::Ruzoda);
        EXPECT_EQ(item.origin, row.origin);
        EXPECT_EQ(item.ruzodaState, u"sent"_s);
        EXPECT_EQ(item.ttlSeconds, 86400);
        EXPECT_EQ(item.expiresAt, now().addSecs(86400));
        // The key holds the text as received, spaces included. "  roses  " is trimmed in the log
        // only, because a trimmed key would not match the same text when it is copied again.
        EXPECT_EQ(m_manager->recentReceivedKeys().last(), u"t:"_s + *row.scrap);
        const auto &entry = m_manager->activityLog().last();
        EXPECT_EQ(entry.kind, Kind::Received);
        // Without a peer, the entry counts as a transfer for whichever device lastTransferEvent is
        // asked about.
        EXPECT_EQ(entry.peer, QString());
        EXPECT_EQ(entry.name, row.origin);
        EXPECT_EQ(entry.text, row.logged);
        EXPECT_EQ(entry.category, u"text"_s);
        EXPECT_EQ(entry.fileCount, 0);
    }
}

TEST_F(ReceiveTest, OnlyTheNewest40KeysAreRemembered)
{
    // The 41 texts are numbered 0 to 40, so one too many arrives and "item 0" is the one
    // forgotten.
    for (int i = 0; i < 41; ++i)
        deliver({ { "text", "item " + std::to_string(i) }, { "from", "Studio" } });
    const QStringList keys = m_manager->recentReceivedKeys();
    ASSERT_EQ(keys.size(), 40);
    EXPECT_EQ(keys.first(), u"t:item 1"_s);
    EXPECT_EQ(keys.last(), u"t:item 40"_s);
}

TEST_F(ReceiveTest, ImagesMustBeStrictBase64OfAPicture)
{
    const Picture picture = Picture::filled(30, 20, 0xff3366cc);
    const QByteArray png = picture.pngData();
    // The second row is a valid picture apart from one line feed after 8 characters of base64, so
    // a decoder that skips white space would let it through.
    const struct {
        const char *name;
        json data;
        bool made;
    } rows[] = {
        { "a picture", base64(png), true },
        { "line breaks in the base64", base64(png).insert(8, "\n"), false },
        { "not base64", "***", false },
        { "base64 of no picture", base64("just words"), false },
        { "not a string", 42, false },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Waits for the previous row's picture first, and keeps the size as a number because
        // settled() refers to the live list, which grows.
        const qsizetype before = settled().size();
        const qsizetype entries = m_manager->activityLog().size();
        deliver({ { "kind", "image" }, { "data", row.data }, { "from", "Studio" } });
        const QList<JunkItem> &items = settled();
        if (!row.made) {
            EXPECT_EQ(items.size(), before);
            EXPECT_EQ(m_manager->activityLog().size(), entries);
            continue;
        }
        ASSERT_EQ(items.size(), before + 1);
        const JunkItem &item = items.first();
        EXPECT_EQ(item.kind, JunkKind::Image);
        EXPECT_EQ(item.plainText, u"From Studio"_s);
        EXPECT_EQ(item.origin, u"Studio"_s);
        EXPECT_EQ(item.source, JunkSource::Ruzoda);
        // Marked once it exists: the mark finds the image itself.
        EXPECT_EQ(item.ruzodaState, u"sent"_s);
        const std::optional<Picture> stored = m_junk->image(item);
        ASSERT_TRUE(stored.has_value());
        // The pixels are compared, so the test does not depend on the stored file having the same
        // bytes as the PNG that was sent.
        EXPECT_EQ(stored->pixelDigest(), picture.pixelDigest());
        // Made from the PNG bytes as they arrived, which is the form imageEchoKey sees again if
        // the picture is copied here.
        EXPECT_EQ(m_manager->recentReceivedKeys().last(), u"i:"_s + RuzodaManager::imageEchoKey(png));
        EXPECT_EQ(m_manager->activityLog().last().text, u"Received an image"_s);
        EXPECT_EQ(m_manager->activityLog().last().category, u"image"_s);
    }
}

TEST_F(ReceiveTest, OneItemCanCarryOfferedAndInLineFiles)
{
    // An entry with data carries its contents and is written at once. One with an id and no data
    // is merely offered and has to be fetched later.
    deliver({ { "kind", "files" },
        { "from", "Studio" },
        { "fromPeer", "P1" },
        { "files",
            { { { "name", "notes.txt" }, { "isDir", false }, { "data", base64("the notes") } },
                { { "name", "Movie" }, { "isDir", true }, { "id", "F9" }, { "size", 104857600 } } } } });
    // The placeholder first, then the two entries, offered before received.
    ASSERT_GE(m_junk->items().size(), 1);
    // Copied, not referenced, since the list changes when the written file is added at its front.
    const JunkItem placeholder = m_junk->items().first();
    EXPECT_EQ(placeholder.kind, JunkKind::FileRef);
    EXPECT_EQ(placeholder.ruzodaFileID, u"F9"_s);
    EXPECT_EQ(placeholder.ruzodaPeer, u"P1"_s);
    EXPECT_EQ(placeholder.ruzodaSizeBytes, 104857600);
    EXPECT_TRUE(placeholder.ruzodaIsDir);
    EXPECT_EQ(placeholder.ruzodaState, u"shadow"_s);
    EXPECT_EQ(activityTexts(), (QStringList { u"Studio offered Movie — open to receive"_s, u"Received notes.txt"_s }));
    // Only contents that were received leave a key. "the notes" is 9 bytes, which makes 12
    // characters of base64; the offered Movie has none.
    EXPECT_EQ(m_manager->recentReceivedKeys(), QStringList { u"f:notes.txt=12"_s });

    // The in-line file is written in the background, so its scrap comes after the placeholder and
    // then stands before it.
    ASSERT_TRUE(scraps(2));
    const JunkItem &file = m_junk->items().first();
    EXPECT_EQ(file.kind, JunkKind::FileRef);
    EXPECT_EQ(file.fileRefPath, received() + u"/notes.txt"_s);
    EXPECT_EQ(file.fileRefName, u"notes.txt"_s);
    EXPECT_EQ(file.origin, u"Studio"_s);
    QFile written(received() + u"/notes.txt"_s);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "the notes");

    // Without the sender's peer id the offer is logged but makes no placeholder.
    deliver({ { "kind", "files" }, { "from", "Studio" }, { "files", { { { "name", "Big" }, { "id", "F10" } } } } });
    EXPECT_EQ(activityTexts().last(), u"Studio offered Big — open to receive"_s);
    // Still the placeholder and the one file: the second offer added no scrap.
    EXPECT_EQ(m_junk->items().size(), 2);
}

TEST_F(ReceiveTest, ManyFilesMakeOneGroupAndFoldersAreUnpacked)
{
    json files = json::array();
    for (const char *name : { "a", "b", "c", "d" })
        files.push_back({ { "name", name }, { "data", base64(name) } });
    // The slash in the sender's name must not make a folder within a folder, so it becomes a
    // hyphen and all four files land in "Office-Laptop".
    deliver({ { "kind", "files" }, { "from", "Office/Laptop" }, { "files", files } });
    // The log names the first file and counts the others, 4 - 1 = 3, while fileCount holds all
    // four.
    EXPECT_EQ(activityTexts().last(), u"Received a and 3 more"_s);
    EXPECT_EQ(m_manager->activityLog().last().fileCount, 4);
    ASSERT_TRUE(scraps(1));
    EXPECT_EQ(m_junk->items().first().kind, JunkKind::FileGroup);
    EXPECT_EQ(m_junk->items().first().plainText, u"4 files"_s);
    EXPECT_EQ(treeOf(received(u"Office-Laptop"_s)), (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s }));

    // A folder travels as its archive and lands unpacked, under its own name.
    const QString photos = m_home.file(u"source/Photos"_s);
    ASSERT_TRUE(putFile(photos + u"/one.jpg"_s, "one"));
    ASSERT_TRUE(putFile(photos + u"/sub/two.jpg"_s, "two"));
    const std::optional<QByteArray> zip = RuzodaManager::zipFolder(photos);
    ASSERT_TRUE(zip.has_value());
    deliver({ { "kind", "files" },
        { "from", "Studio" },
        { "files", { { { "name", "Photos.zip" }, { "isDir", true }, { "data", base64(*zip) } } } } });
    // The group from before is the first scrap and the unpacked folder the second.
    ASSERT_TRUE(scraps(2));
    const JunkItem &folder = m_junk->items().first();
    EXPECT_EQ(folder.kind, JunkKind::FileRef);
    EXPECT_EQ(folder.fileRefPath, received() + u"/Photos"_s);
    EXPECT_EQ(folder.fileRefName, u"Photos"_s);
    // Equal digests show that the tree came through zipFolder, base64 and unpacking unchanged, the
    // subfolder included.
    EXPECT_EQ(treeDigest(received() + u"/Photos"_s), treeDigest(photos));
    // No archive is left behind.
    EXPECT_EQ(treeOf(received()).filter(u".zip"_s), QStringList());
}

TEST_F(ReceiveTest, MalformedItemsAreDropped)
{
    // The rows are a missing list, a list that is a string, a list whose entry is no object, an
    // image without data, a kind that is no string with an empty text, and a clip that is no
    // object.
    const json rows[] = {
        { { "kind", "files" }, { "from", "Studio" } },
        { { "kind", "files" }, { "files", "a.txt" } },
        { { "kind", "files" }, { "files", { "a.txt" } } },
        { { "kind", "image" } },
        { { "kind", 7 }, { "text", "" } },
        "not an object",
    };
    for (const json &row : rows) {
        SCOPED_TRACE(row.dump());
        deliver(row);
    }
    // settled() waits for background work, so an item that was wrongly accepted would have turned
    // up by now.
    EXPECT_TRUE(settled().isEmpty());
    EXPECT_TRUE(m_manager->activityLog().isEmpty());
    EXPECT_TRUE(m_manager->recentReceivedKeys().isEmpty());
    // Not even the folder for received items is created when there is nothing to write.
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora/state/ruzoda-received"_s)));
}

// Crafted names and archives leave nothing outside the sender's folder; what can be kept is.
TEST_F(ReceiveTest, NothingLandsOutsideTheSendersFolder)
{
    // The temporary home's own name goes into the file name under /tmp, so a file left by another
    // run cannot be taken for this one's.
    const QString unique = QFileInfo(m_home.path()).fileName();
    const QString outside = m_home.file(u"outside"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(outside));
    const struct {
        const char *name;
        QStringList archive; // entries of a folder's archive; empty: a plain file entry
        QString entryName;
        QStringList kept;     // below the sender's folder afterwards
        std::optional<QString> listed; // the scrap's path, relative to the sender's folder
    } rows[] = {
        { "a path as a file name", {}, u"../../escape.txt"_s, {}, std::nullopt },
        { "an absolute file name", {}, u"/tmp/"_s + unique + u"-escape.txt"_s, {}, std::nullopt },
        { "a dot name", {}, u"."_s, {}, std::nullopt },
        { "climbing entries are skipped",
            { u"Album/"_s, u"Album/ok.jpg"_s, u"Album/../../../escape.txt"_s }, u"Album.zip"_s,
            { u"Album"_s, u"Album/ok.jpg"_s }, u"Album"_s },
        { "absolute entries are skipped", { u"Set/"_s, u"Set/ok.txt"_s, outside + u"/abs.txt"_s }, u"Set.zip"_s,
            { u"Set"_s, u"Set/ok.txt"_s }, u"Set"_s },
        { "a file through a link of the archive",
            { u"Trip/"_s, u"Trip/out -> "_s + outside, u"Trip/out/planted.txt"_s }, u"Trip.zip"_s,
            { u"Trip"_s, u"Trip/out"_s }, u"Trip"_s },
        { "an archive whose folder is a link", { u"Linked -> "_s + outside, u"Linked/x.txt"_s }, u"Linked.zip"_s,
            { u"Linked"_s }, std::nullopt },
        { "a name that is only the archive suffix", { u"x.txt"_s }, u".zip"_s, {}, std::nullopt },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a folder of its own, named after the row with hyphens for spaces, so
        // `kept` can be the complete contents.
        const QString sender = QString::fromLatin1(row.name).replace(u' ', u'-');
        json entry = { { "name", row.entryName.toStdString() } };
        if (row.archive.isEmpty()) {
            entry["data"] = base64("payload");
        } else {
            const QByteArray zip = craftedZip(m_home.file(u"crafted.zip"_s), row.archive);
            ASSERT_FALSE(zip.isEmpty());
            entry["data"] = base64(zip);
            entry["isDir"] = true;
        }
        const qsizetype before = m_junk->items().size();
        // Called directly and not through an event: it writes and reports what it wrote, and adds
        // no scraps, which the unchanged count below confirms.
        const QList<RuzodaManager::ReceivedFile> written =
            RuzodaManager::writeReceivedFiles(received(sender), json::array({ entry }), sender);
        EXPECT_EQ(treeOf(received(sender)), row.kept);
        if (row.listed) {
            ASSERT_EQ(written.size(), 1);
            EXPECT_EQ(written.first().path, received(sender) + u"/"_s + *row.listed);
        } else {
            EXPECT_TRUE(written.isEmpty());
        }
        EXPECT_EQ(m_junk->items().size(), before);
        // Compared after every row, so a failure is reported under the row that caused it.
        EXPECT_EQ(treeOf(outside), QStringList());
        // Both climbing names lead here when followed from the sender's folder: "../../escape.txt"
        // goes up past the sender and ruzoda-received, and so does the Album entry after its first
        // ".." has left Album.
        EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora/state/escape.txt"_s)));
        EXPECT_FALSE(QFileInfo::exists(u"/tmp/"_s + unique + u"-escape.txt"_s));
    }
    // Looks one level up as well: between the senders' folders there may be folders, but no loose
    // files.
    EXPECT_EQ(QDir(m_home.file(u".velmora/state/ruzoda-received"_s)).entryList(QDir::Files), QStringList());

    // Links planted where received items land are replaced, never written through.
    const QString sender = received(u"Planted"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(sender));
    ASSERT_TRUE(putFile(outside + u"/keep.txt"_s, "keep me"));
    // Both names are about to be received, one as a file and one as a folder. Opening the existing
    // name for writing would follow the link and change keep.txt.
    ASSERT_TRUE(TreeFiles::makeLink(outside + u"/keep.txt"_s, sender + u"/notes.txt"_s));
    ASSERT_TRUE(TreeFiles::makeLink(outside, sender + u"/Photos"_s));
    const QByteArray photos = craftedZip(m_home.file(u"photos.zip"_s), { u"Photos/"_s, u"Photos/in.jpg"_s });
    const QList<RuzodaManager::ReceivedFile> written = RuzodaManager::writeReceivedFiles(sender,
        json::array({ { { "name", "notes.txt" }, { "data", base64("new notes") } },
            { { "name", "Photos.zip" }, { "isDir", true }, { "data", base64(photos) } } }),
        u"Planted"_s);
    // Results come in the order of the entries, so the file is first and the folder last.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written.first().path, sender + u"/notes.txt"_s);
    EXPECT_EQ(written.last().path, sender + u"/Photos"_s);
    EXPECT_FALSE(QFileInfo(sender + u"/notes.txt"_s).isSymLink());
    EXPECT_EQ(treeOf(sender), (QStringList { u"Photos"_s, u"Photos/in.jpg"_s, u"notes.txt"_s }));
    // The link to the folder was replaced as well: in.jpg is in the sender's own Photos and not
    // here.
    EXPECT_EQ(treeOf(outside), QStringList { u"keep.txt"_s });
    QFile kept(outside + u"/keep.txt"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep me");

    // A sender's folder that is itself a planted link receives nothing.
    const QString linked = received(u"LinkedSender"_s);
    // Here the replacement rule does not apply: the link stands for the whole folder, so nothing
    // is written and nothing is reported.
    ASSERT_TRUE(TreeFiles::makeLink(outside, linked));
    EXPECT_TRUE(RuzodaManager::writeReceivedFiles(linked,
        json::array({ { { "name", "x.txt" }, { "data", base64("x") } } }), u"LinkedSender"_s)
                    .isEmpty());
    EXPECT_EQ(treeOf(outside), QStringList { u"keep.txt"_s });
}

TEST_F(ReceiveTest, FetchingAnOfferedFile)
{
    JunkItem scrap;
    scrap.id = QUuid::createUuid();
    scrap.kind = JunkKind::FileRef;
    scrap.plainText = u"Movie"_s;
    scrap.fileRefName = u"Movie"_s;
    scrap.source = JunkSource::Ruzoda;
    scrap.createdAt = now();
    scrap.expiresAt = now().addDays(1);
    scrap.ruzodaFileID = u"F9"_s;
    scrap.ruzodaPeer = u"P1"_s;
    scrap.ruzodaIsDir = true;
    // The scrap starts as a transfer in progress at 0.4, so both outcomes are visible: an accepted
    // request must leave it alone, and a refused one must reset it.
    scrap.ruzodaState = u"sending"_s;
    scrap.ruzodaProgress = 0.4;
    m_junk->add(scrap);

    // The replies are used in order: the first call is accepted, the second one refused.
    scriptReplies({ { "fetch-file",
        json::array({ { { "reply", reply() } },
            { { "reply", reply({ { "ok", false }, { "error", "  device not connected " } }) } } }) } });
    // Answered: the events carry the rest.
    await(m_manager->fetchOfferedFile(u"P1"_s, u"F9"_s, scrap), 60000);
    EXPECT_EQ(m_junk->items().first().ruzodaState, u"sending"_s);
    EXPECT_FALSE(m_manager->lastError().has_value());
    // Guards the loop below, which would pass without checking anything if no fetch-file request
    // had been sent.
    bool found = false;
    for (const FakeRavelind::Request &request : m_daemon.requests()) {
        if (request.parsed.value("cmd", "") != "fetch-file")
            continue;
        found = true;
        // The whole object is compared, so an extra or missing field fails too. The name and isDir
        // come from the scrap, the peer and id from the arguments.
        EXPECT_EQ(request.parsed,
            (json { { "cmd", "fetch-file" }, { "peer", "P1" }, { "id", "F9" }, { "name", "Movie" }, { "isDir", true } }));
    }
    EXPECT_TRUE(found);

    // Refused: back to a placeholder, with the error as a sentence.
    await(m_manager->fetchOfferedFile(u"P1"_s, u"F9"_s, scrap), 60000);
    EXPECT_EQ(m_junk->items().first().ruzodaState, u"shadow"_s);
    // The progress has to go back with the state, or the placeholder would still show the 0.4 of
    // the failed transfer.
    EXPECT_EQ(m_junk->items().first().ruzodaProgress, 0);
    // The daemon's text is trimmed and gets a capital first letter before it is shown.
    EXPECT_EQ(m_manager->lastError(), u"Device not connected"_s);
}

// What came from a device and is copied again here is not shared back; what is copied anew is.
class ReceivedEchoTest : public RuzodaClipboardTest
{
};

TEST_F(ReceivedEchoTest, AReceivedTextCopiedAgainIsNotSharedBack)
{
    // The sender must be connected and marked for sharing; otherwise nothing would be sent in
    // either half of the test, and the empty list would prove nothing.
    RuzodaManager &manager = sharingManager({ { "P1", true } }, { u"P1"_s });
    manager.handleEvent({ { "event", "clipboard" }, { "clip", { { "text", "from the other Mac" }, { "from", "Mac P1" } } } });
    // The copy has the same text as the received item, so its key "t:from the other Mac" matches.
    // copyAndSettle returns once the capture has ended and the requests are through, so an empty
    // list means the text was held back and is not just late.
    ASSERT_TRUE(copyAndSettle([] { return XClipboard::copy("from the other Mac"); },
        [] { return Pasteboard::string() == u"from the other Mac"_s; }));
    EXPECT_TRUE(shares().isEmpty());
    // After 40 newer items it is forgotten, and goes.
    for (int i = 0; i < 40; ++i)
        manager.rememberReceived(u"t:other "_s + QString::number(i));
    // The 40 keys added above fill the whole memory and push the first one out, so the same copy
    // now counts as new and is shared once.
    ASSERT_TRUE(copyAndSettle([] { return XClipboard::copy("from the other Mac"); },
        [] { return Pasteboard::string() == u"from the other Mac"_s; }));
    EXPECT_EQ(shares().size(), 1);
}

} // namespace
