/*
 * Drives RemoteManager through the bundle's account script to list, test, browse and remove
 * accounts in a real rclone configuration. Tests create their accounts with rclone directly, call
 * refresh() to fill the manager, and then compare its view with what was created or with rclone's
 * own answer. The script has to be installed before the manager's first call, which SetUp sees to.
 */
#include "Cloud/RemoteManager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

#include "CloudFixtures.h"
#include "Support/QtPrinters.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The bundle's real account script, installed where the application runs it, over the real
// rclone and a configuration of the test's own.
class RcloneHelperScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CloudHome::installHelperScript();
    }
    void create(const QStringList &args)
    {
        // An account that was not created would make later expectations fail far from the cause,
        // so the status is checked here with the arguments printed.
        int status = -1;
        m_home.rclone(QStringList { u"config"_s, u"create"_s } + args, &status);
        ASSERT_EQ(status, 0) << args.join(u' ').toStdString();
    }
    // Joins name and type into one text, for example "dav box=webdav", so a single list comparison
    // covers names, types and order.
    QStringList names() const
    {
        QStringList found;
        for (const Remote &remote : m_manager.remotes())
            found.append(remote.name + u'=' + remote.type);
        return found;
    }

    // Declared before the manager, so it is built first and torn down last.
    CloudHome m_home;
    RemoteManager m_manager;
};

TEST_F(RcloneHelperScriptTest, ListsTestsAndRemovesAccountsWithBlanksInTheirNames)
{
    const QString files = m_home.folder(u"files"_s);
    create({ u"my files"_s, u"alias"_s, u"remote"_s, files });
    WebDavServer server(m_home.folder(u"served"_s));
    ASSERT_TRUE(server.isRunning());
    create({ u"dav box"_s, u"webdav"_s, u"url"_s, server.url(), u"vendor"_s, u"other"_s });

    awaitFuture(m_manager.refresh());
    // In rclone's own order, by name.
    EXPECT_EQ(names(), QStringList({ u"dav box=webdav"_s, u"my files=alias"_s }));
    QStringList typeIds;
    for (const RemoteType &type : m_manager.availableTypes())
        typeIds.append(type.id);
    // The catalogue offers what this rclone has a backend for.
    EXPECT_TRUE(typeIds.contains(u"drive"_s)) << typeIds.join(u' ').toStdString();
    EXPECT_TRUE(typeIds.contains(u"webdav"_s));
    EXPECT_TRUE(typeIds.contains(u"sftp"_s));

    const auto local = awaitFuture(m_manager.testRemote(u"my files"_s));
    EXPECT_TRUE(local.first) << local.second.toStdString();
    const auto live = awaitFuture(m_manager.testRemote(u"dav box"_s));
    EXPECT_TRUE(live.first) << live.second.toStdString();
    server.stop();
    // The account is unchanged and only its server is gone, so the failure must come from a live
    // attempt, and rclone's reason must reach the caller.
    const auto stopped = awaitFuture(m_manager.testRemote(u"dav box"_s));
    EXPECT_FALSE(stopped.first);
    EXPECT_TRUE(stopped.second.contains(u"connection refused"_s)) << stopped.second.toStdString();

    // A name like this would be read as a flag on rclone's command line, so it is refused with a
    // message of its own.
    const auto refused = awaitFuture(m_manager.testRemote(u"--help"_s));
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.contains(u"begins with \"-\""_s)) << refused.second.toStdString();

    awaitFuture(m_manager.removeRemote(u"my files"_s));
    // No refresh() stands before this: the manager's list is already up to date when the removal's
    // future finishes. The next line asks rclone itself, so an entry dropped from the list alone
    // would not pass.
    EXPECT_EQ(names(), QStringList({ u"dav box=webdav"_s }));
    EXPECT_FALSE(m_home.rclone({ u"listremotes"_s }).contains(u"my files"_s));
}

TEST_F(RcloneHelperScriptTest, AnAccountWithAnOddNameStaysOneJsonText)
{
    // rclone refuses names with quotes, "$", "@" or letters outside ASCII: these are the odd
    // ones it takes.
    const QString name = u"x_1.2-y  z"_s;
    create({ name, u"alias"_s, u"remote"_s, m_home.folder(u"u"_s) });
    awaitFuture(m_manager.refresh());
    EXPECT_EQ(names(), QStringList({ name + u"=alias"_s }));
    EXPECT_TRUE(awaitFuture(m_manager.testRemote(name)).first);
}

TEST_F(RcloneHelperScriptTest, FolderListingsGiveOnlyFoldersInRclonesOrder)
{
    const QString root = m_home.folder(u"tree"_s);
    // mkpath also makes the parents, so the top level ends up with four folders: a, b, Photos and
    // "with space".
    for (const QString &folder : { u"b"_s, u"a"_s, u"with space"_s, u"Photos/2024/inner"_s, u"Photos/2024/x"_s })
        ASSERT_TRUE(QDir().mkpath(root + u'/' + folder));
    ASSERT_TRUE(CloudHome::writeFile(root + u"/c.txt"_s, "file"));
    ASSERT_TRUE(CloudHome::writeFile(root + u"/Photos/2024/p.jpg"_s, "file"));
    create({ u"tree"_s, u"alias"_s, u"remote"_s, root });

    // The expected order is taken from rclone at run time. The size check below keeps two empty
    // lists from counting as a match.
    QStringList rclonesOrder;
    const nlohmann::json listed = nlohmann::json::parse(
        m_home.rclone({ u"lsjson"_s, u"--dirs-only"_s, u"tree:"_s }).toStdString(), nullptr, false);
    ASSERT_TRUE(listed.is_array());
    for (const nlohmann::json &entry : listed)
        rclonesOrder.append(QString::fromStdString(entry["Name"].get<std::string>()));
    EXPECT_EQ(awaitFuture(m_manager.listFolders(u"tree"_s, QString())), rclonesOrder);
    EXPECT_EQ(rclonesOrder.size(), 4);
    EXPECT_EQ(awaitFuture(m_manager.listFolders(u"tree"_s, u"Photos/2024"_s)), QStringList({ u"inner"_s, u"x"_s }));
    // A folder that does not exist and an account name that begins with "-" both give an empty
    // list.
    EXPECT_EQ(awaitFuture(m_manager.listFolders(u"tree"_s, u"nowhere"_s)), QStringList());
    EXPECT_EQ(awaitFuture(m_manager.listFolders(u"-tree"_s, QString())), QStringList());
}

} // namespace
