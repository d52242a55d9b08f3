/*
 * Runs RemoteManager against a shell script written to its helper path, so that refreshing,
 * testing and removing accounts work on text a script really printed. A test stores a reply in the
 * temporary home, calls the manager, waits for the returned future and compares the lists or the
 * result. The script also logs the names it was handed, which lets a test check arguments as well
 * as outcomes. The last tests need no script: they cover display names, rclone paths built from
 * saved metadata, and the bucket notification on the application bus.
 */
#include "Cloud/RemoteManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "CloudFixtures.h"
#include "Cloud/RemoteMetadata.h"
#include "Platform/AppBus.h"
#include "Support/QtPrinters.h"
#include "Support/ScopedEnvironment.h"
#include "Support/FileChecks.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// A stand-in account script whose replies are files the test writes.
class RemoteManagerTest : public ::testing::Test
{
protected:
    // The script chooses its reply by its first argument and reads it from $HOME when it runs, so
    // a test can change a reply between two calls without rewriting the script. A removal prints
    // its complaint to stderr and nothing to stdout.
    void SetUp() override
    {
        CloudHome::writeProgram(RemoteManager::helperScriptPath(),
            "case \"$1\" in\n"
            "remotes-list) cat \"$HOME/list.reply\" ;;\n"
            "remote-types) cat \"$HOME/types.reply\" ;;\n"
            "remote-test) printf '%s\\n' \"$2\" >> \"$HOME/tested\"; cat \"$HOME/test.reply\" ;;\n"
            "remote-remove) printf '%s\\n' \"$2\" >> \"$HOME/removed\"; echo 'rclone: cannot remove' >&2 ;;\n"
            "esac");
        // A refresh asks for both accounts and types, so both replies must exist before the first
        // one; a test then overrides just the reply it is about.
        reply(u"list.reply"_s, "[]");
        reply(u"types.reply"_s, "[]");
    }
    // ASSERT_TRUE compiles only in a function returning void, so this helper hands nothing back.
    void reply(const QString &name, const QByteArray &text)
    {
        ASSERT_TRUE(TreeFiles::writeFile(m_home.file(name), text));
    }
    void refresh()
    {
        awaitFuture(m_manager.refresh());
    }

    // Declared before the manager: members are built in order and destroyed in reverse, so the
    // home is there for the manager's whole life.
    CloudHome m_home;
    RemoteManager m_manager;
};

// Two of the three elements decode. "no type" lacks its type, and the extra member of "pics" is
// ignored. In the raw string the \n is a JSON escape, so the type decodes to " drive" with a line
// break and needs trimming.
const QByteArray kThree = R"([{"name": "work", "type": " drive\n"}, {"name": "no type"},
    {"name": "pics", "type": "googlephotos", "extra": 1}])";

struct ListCase {
    const char *name;
    QByteArray before; // the reply of a first refresh
    QByteArray reply;
    QList<Remote> expected;
};

// Only a JSON array replaces the list, and an empty array does so too. After kThree, an error text
// leaves work and pics in place, while [] leaves nothing.
TEST_F(RemoteManagerTest, TheAccountListKeepsWhatDecodesAndIgnoresWhatIsNoList)
{
    const QList<Remote> two { Remote(u"work"_s, u"drive"_s), Remote(u"pics"_s, u"googlephotos"_s) };
    const ListCase cases[] = {
        { "a faulty element is dropped, the rest kept in order, types trimmed", "[]", kThree, two },
        { "an error text leaves the list", kThree, "Error: rclone is not installed.", two },
        { "an object leaves the list", kThree, R"({"name": "x", "type": "s3"})", two },
        { "bytes that are not UTF-8 leave the list", kThree, "[\xff]", two },
        { "an empty array empties it", kThree, "[]", {} },
    };
    // One manager serves all cases, so the first refresh of a case also replaces whatever the case
    // before it left.
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.name);
        reply(u"list.reply"_s, c.before);
        refresh();
        reply(u"list.reply"_s, c.reply);
        // Created after the first refresh, so it counts the second one alone. A refused reply must
        // switch loading on and off as well.
        QSignalSpy loading(&m_manager, &RemoteManager::loadingChanged);
        refresh();
        EXPECT_EQ(m_manager.remotes(), c.expected);
        EXPECT_FALSE(m_manager.loading());
        EXPECT_EQ(loading.count(), 2); // on, then off
    }
}

// Two operations start and two end, yet loading changes just twice: on with the first start, off
// with the last end.
TEST_F(RemoteManagerTest, OverlappingRefreshesLoadUntilTheLastHasEnded)
{
    QSignalSpy loading(&m_manager, &RemoteManager::loadingChanged);
    // Both calls are made before either is awaited; awaiting the first at once would leave no
    // overlap to test.
    QFuture<void> accounts = m_manager.refreshAccounts();
    QFuture<void> whole = m_manager.refresh();
    awaitFuture(accounts);
    // The accounts alone end first; the types are still being listed.
    EXPECT_EQ(m_manager.loading(), !whole.isFinished());
    awaitFuture(whole);
    EXPECT_FALSE(m_manager.loading());
    EXPECT_EQ(loading.count(), 2); // on, then off once
}

// Unlike the account list, the catalogue is taken whole or not at all. In the second reply s3 is
// complete but sftp has no oauth member, so s3 is not taken either and the earlier drive entry
// stays.
TEST_F(RemoteManagerTest, OneFaultyTypeSpoilsTheWholeCatalogue)
{
    reply(u"types.reply"_s, R"([{"id": "drive", "name": "Google Drive", "icon": "cloud", "oauth": true}])");
    refresh();
    const QList<RemoteType> one { RemoteType { u"drive"_s, u"Google Drive"_s, u"cloud"_s, true } };
    EXPECT_EQ(m_manager.availableTypes(), one);
    reply(u"types.reply"_s,
        R"([{"id": "s3", "name": "S3", "icon": "server", "oauth": false}, {"id": "sftp", "name": "SFTP", "icon": "t"}])");
    refresh();
    EXPECT_EQ(m_manager.availableTypes(), one);
}

// The match is case-sensitive. VelmoraCloud and VelmoraLocal count as whole names, so
// VelmoraCloud2 is shown; VLRuzoda_ counts only at the start, so "my VLRuzoda_x" is shown. Seven
// names go in and four come out.
TEST_F(RemoteManagerTest, UserRemotesHideOnlyTheApplicationsOwn)
{
    QByteArray list = "[";
    const QStringList names { u"VelmoraCloud"_s, u"VelmoraLocal"_s, u"VLRuzoda_abc123"_s, u"velmoracloud"_s,
        u"VelmoraCloud2"_s, u"my VLRuzoda_x"_s, u"work"_s };
    for (const QString &name : names)
        list += R"({"name": ")" + name.toUtf8() + R"(", "type": "local"},)";
    // Drops the comma after the last element, which JSON does not allow.
    list.chop(1);
    reply(u"list.reply"_s, list + "]");
    refresh();
    QStringList shown;
    for (const Remote &remote : m_manager.userRemotes())
        shown.append(remote.name);
    EXPECT_EQ(shown, QStringList({ u"velmoracloud"_s, u"VelmoraCloud2"_s, u"my VLRuzoda_x"_s, u"work"_s }));
    EXPECT_EQ(m_manager.remotes().size(), names.size());
}

// Unless the reply has a boolean ok and a message, the test counts as failed and the reply itself
// becomes the message, cut to 400 characters: 1000 letters come back as 400. So {"ok": true} alone
// is still a failure.
TEST_F(RemoteManagerTest, TestRepliesAreReadOrQuotedInPart)
{
    struct Case {
        const char *name;
        QByteArray reply;
        std::pair<bool, QString> expected;
    };
    const QByteArray longError(1000, 'e');
    const QByteArray noMessage = R"({"ok": true})";
    const Case cases[] = {
        { "a long error text", longError, { false, QString(400, u'e') } },
        { "a whole reply", R"({"ok": true, "message": "Connected to work."})", { true, u"Connected to work."_s } },
        { "a reply without message", noMessage, { false, QString::fromUtf8(noMessage) } },
        { "ok of the wrong kind", R"({"ok": "yes", "message": "m"})", { false, u"{\"ok\": \"yes\", \"message\": \"m\"}"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply(u"test.reply"_s, c.reply);
        EXPECT_EQ(awaitFuture(m_manager.testRemote(u"work box"_s)), c.expected);
    }
    // One line for each of the four cases. The script logs only its second argument, so the space
    // shows that the name arrived as one argument.
    EXPECT_EQ(FileChecks::contentOf(m_home.file(u"tested"_s)), QByteArray("work box\n").repeated(4));
}

// The script only logs the name and complains. The shorter list comes from the reply swapped in
// before the removal.
TEST_F(RemoteManagerTest, ARemovalRefreshesEvenWhenTheScriptComplains)
{
    reply(u"list.reply"_s, kThree);
    refresh();
    reply(u"list.reply"_s, R"([{"name": "pics", "type": "googlephotos"}])");
    awaitFuture(m_manager.removeRemote(u"work"_s));
    EXPECT_EQ(FileChecks::contentOf(m_home.file(u"removed"_s)), "work\n");
    EXPECT_EQ(m_manager.remotes(), QList<Remote> { Remote(u"pics"_s, u"googlephotos"_s) });
}

TEST_F(RemoteManagerTest, AMissingOrSilentScriptLeavesTheListsAndFailsTheTest)
{
    reply(u"list.reply"_s, kThree);
    refresh();
    ASSERT_TRUE(QFile::remove(RemoteManager::helperScriptPath()));
    refresh();
    EXPECT_EQ(m_manager.remotes().size(), 2);
    const auto [ok, message] = awaitFuture(m_manager.testRemote(u"work"_s));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(message.contains(u"rclone-helper.sh"_s)) << message.toStdString();
}

// The script's time limit stops it; what it printed until then is its reply.
TEST_F(RemoteManagerTest, AScriptPastItsLimitIsStoppedAndWhatItPrintedCounts)
{
    // The minute's limit a twentieth as long: three seconds.
    ScopedEnvironment environment;
    environment.set("VELMORA_TEST_TIME_SCALE", u"0.05"_s);
    // exec puts sleep in the shell's own process, so stopping the script stops the sleep too.
    // Other commands get [] at once, which leaves the account list as the one call to reach the
    // limit.
    CloudHome::writeProgram(RemoteManager::helperScriptPath(),
        "if [ \"$1\" = remotes-list ]; then echo '[{\"name\": \"late\", \"type\": \"s3\"}]'; exec sleep 600; fi\n"
        "echo '[]'");
    QFuture<void> refreshed = m_manager.refresh();
    // The wait of three minutes is shorter than the sleep of ten, so the future can finish in time
    // only if the script is stopped.
    ASSERT_TRUE(QTest::qWaitFor([&refreshed] { return refreshed.isFinished(); }, 180000));
    EXPECT_EQ(m_manager.remotes(), QList<Remote> { Remote(u"late"_s, u"s3"_s) });
    EXPECT_FALSE(m_manager.loading());
}

// VelmoraCloud counts although userRemotes hides it: a, b and VelmoraCloud make three, the limit
// for googlephotos. Counting the shown accounts alone would give two.
TEST_F(RemoteManagerTest, AccountLimitsCountEveryAccountOfTheType)
{
    EXPECT_EQ(RemoteManager::accountLimit(u"googlephotos"_s), 3);
    EXPECT_EQ(RemoteManager::accountLimit(u"webdav"_s), 5);
    EXPECT_EQ(RemoteManager::accountLimit(u"s3"_s), 10);
    reply(u"list.reply"_s,
        R"([{"name": "a", "type": "googlephotos"}, {"name": "b", "type": "googlephotos"},
            {"name": "VelmoraCloud", "type": "googlephotos"}, {"name": "c", "type": "drive"}])");
    refresh();
    EXPECT_TRUE(m_manager.atAccountLimit(u"googlephotos"_s));
    EXPECT_FALSE(m_manager.atAccountLimit(u"drive"_s));
}

// The table is matched by exact case: "drive" becomes "Google Drive", but "Drive" is not found and
// is merely capitalised. Capitalising also lowers the other letters, so "my TYPE" becomes "My
// Type".
TEST(RemoteTypeTest, DisplayNamesComeFromTheTableOrCapitalisedWords)
{
    const std::pair<QString, QString> cases[] = {
        { u"onedrive"_s, u"OneDrive"_s },
        { u"drive"_s, u"Google Drive"_s },
        { u"googlephotos"_s, u"Google Photos"_s },
        { u"sftp"_s, u"Sftp"_s },
        { u"webdav"_s, u"Webdav"_s },
        { u"Drive"_s, u"Drive"_s },
        { u"my TYPE"_s, u"My Type"_s },
        { QString(), QString() },
    };
    for (const auto &[id, shown] : cases) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(RemoteType::displayName(id), shown);
    }
}

// Only outer slashes go: "//a//b//" becomes "a//b". The bucket is put in front for type s3 alone,
// so work, a drive account, ignores the one it has, and a blank bucket counts as none.
TEST(RclonePathTest, TrimsSlashesAndStartsS3AccountsAtTheirBucket)
{
    CloudHome home;
    {
        RemoteMetadata store;
        for (const auto &[name, bucket] : { std::pair { u"s3box"_s, u"media"_s },
                 std::pair { u"blank"_s, u"   "_s },
                 std::pair { u"work"_s, u"ignored"_s } }) {
            // This is a copy, so the change reaches the store only through setRecord.
            RemoteMetadataRecord record = store.recordFor(name);
            record.defaultBucket = bucket;
            store.setRecord(name, record);
        }
        store.save();
    }
#ifdef VELMORA_TEST_BUILD
    RemoteMetadata::resetSharedForTesting();
#endif
    struct Case {
        QString path, remote, type, expected;
    };
    const Case cases[] = {
        { u"/a/b/"_s, u"work"_s, u"drive"_s, u"work:a/b"_s },
        { u"/"_s, u"work"_s, u"drive"_s, u"work:"_s },
        { u"/x"_s, u"work"_s, u"drive"_s, u"work:x"_s },
        { QString(), u"s3box"_s, u"s3"_s, u"s3box:media"_s },
        { u"/x/y"_s, u"s3box"_s, u"s3"_s, u"s3box:media/x/y"_s },
        { u"/x"_s, u"blank"_s, u"s3"_s, u"blank:x"_s },
        { u"/x"_s, u"unknown"_s, u"s3"_s, u"unknown:x"_s },
        { u"//a//b//"_s, u"my box"_s, u"sftp"_s, u"my box:a//b"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.remote + u' ' + c.path).toStdString());
        EXPECT_EQ(RemoteManager::rclonePath(c.path, c.remote, c.type), c.expected);
    }
#ifdef VELMORA_TEST_BUILD
    RemoteMetadata::resetSharedForTesting();
#endif
}

// Clearing a bucket still sends the newBucket key, with an invalid value, so a listener can tell
// it from a key that is absent. The size is checked right after the posts, with no event loop
// between, so delivery must be immediate.
TEST(RemoteBucketTest, TheChangeIsAnnouncedWithTheAccountAndItsNewBucket)
{
    QList<QVariantMap> seen;
    QObject context;
    AppBus::shared().observe(QString::fromUtf16(RemoteManager::kRemoteBucketChanged),
        &context,
        [&seen](const BusNotification &notification) { seen.append(notification.userInfo); });
    RemoteManager::postRemoteBucketChanged(u"s3box"_s, u"photos"_s);
    RemoteManager::postRemoteBucketChanged(u"s3box"_s, std::nullopt);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].value(u"remoteName"_s), u"s3box"_s);
    EXPECT_EQ(seen[0].value(u"newBucket"_s), u"photos"_s);
    EXPECT_TRUE(seen[1].contains(u"newBucket"_s));
    EXPECT_FALSE(seen[1].value(u"newBucket"_s).isValid());
}

} // namespace
