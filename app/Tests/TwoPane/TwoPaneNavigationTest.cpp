/*
 * Drives a TwoPaneWindowModel through folder moves, breadcrumbs, selection totals, destinations,
 * account picks and hooks, and checks what it reports back. A test prepares its surroundings
 * first: folders, a drive report, or a small script that answers for the cloud helper and is read
 * by a refresh. It then makes the model, moves a pane with calls such as jump() or goHome(), and
 * compares paths and texts. Remotes, their metadata and the cloud roots sit in shared objects, so
 * they have to be filled before the model is asked about them. Several tests walk a table with one
 * model, so a row begins where the row before left the panes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "Cloud/CloudRoots.h"
#include "Cloud/RemoteManager.h"
#include "Cloud/RemoteMetadata.h"
#include "Cloud/RemoteMetadataRecord.h"
#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformTools.h"
#include "Support/CloudRootsRefresh.h"
#include "Support/DriveFixture.h"
#include "Support/TreeFiles.h"
#include "Transfers/PairHistory.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Segment = TwoPaneWindowModel::BreadcrumbSegment;

class TwoPaneNavigationTest : public TwoPaneTest
{
protected:
    // Remotes the model sees, from an account script that reports them.
    void offerRemotes(const QByteArray &json)
    {
        // The quoted 'EOF' stops the shell from expanding anything in the JSON, and the line
        // breaks around it keep the closing EOF on a line of its own, without which the
        // here-document would not end. The type list is answered with an empty array.
        CloudHome::writeProgram(RemoteManager::helperScriptPath(),
            "case \"$1\" in remotes-list) cat <<'EOF'\n" + json + "\nEOF\n;; remote-types) echo '[]';; esac");
        // Waits for the refresh to finish, because the shared manager reports the new remotes only
        // after the script's answer has been read.
        awaitFuture(RemoteManager::shared().refresh());
    }
    void setBucket(const QString &remote, const QString &bucket)
    {
        // Reads the record, changes one field and writes it back, so whatever else is kept for
        // this remote survives.
        RemoteMetadataRecord record = RemoteMetadata::shared().recordFor(remote);
        record.defaultBucket = bucket;
        RemoteMetadata::shared().setRecord(remote, record);
    }
};

TEST_F(TwoPaneNavigationTest, GoUpFollowsTheRulesOfEachPath)
{
    struct Case {
        const char *name;
        Side side;
        QString start;
        QString expected;
        bool disabled;
    };
    // A pane lists its folder and walks each folder in it for its size. Only the root and a
    // folder just below it are the machine's: the next case's jump, at once, cancels the walks
    // started there (the root's reach /tmp, /proc and every mount). Deeper folders are the
    // test's own, and the pane ends in one.
    const QString deep = folder(u"up/share/doc"_s);
    // Each QFileInfo::path() drops one name: up/share/doc gives up/share, which in turn gives up.
    const QString share = QFileInfo(deep).path();
    const QString up = QFileInfo(share).path();
    // The trailing slash row guards against cutting at the last slash alone: "share/" would then
    // become "share", the same folder, instead of its parent. On a remote the colon belongs to the
    // root, so "work:a/b" goes to "work:a", then "work:", and stays there.
    const Case cases[] = {
        { "root", Side::Left, u"/"_s, u"/"_s, true },
        { "one level", Side::Left, u"/usr"_s, u"/"_s, false },
        { "deeper", Side::Left, deep, share, false },
        { "trailing slash", Side::Left, share + u'/', up, false },
        { "remote root", Side::Right, u"work:"_s, u"work:"_s, true },
        { "remote folder", Side::Right, u"work:a"_s, u"work:"_s, false },
        { "remote deeper", Side::Right, u"work:a/b"_s, u"work:a"_s, false },
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->jump(c.side, c.start);
        model->setSelected(true, u"x"_s, c.side);
        // Asked before goUp(), since the answer belongs to the starting folder: /usr may go up,
        // but the "/" it ends in may not.
        EXPECT_EQ(model->isGoUpDisabled(c.side), c.disabled);
        // Called for the disabled rows too, so the method itself has to stay put at a root and
        // cannot lean on a greyed-out button.
        model->goUp(c.side);
        EXPECT_EQ(model->paneFolder(c.side), c.expected);
    }
}

TEST_F(TwoPaneNavigationTest, PairedGoUpStopsAtTheRootAndFollowsAtEqualDepth)
{
    // Both roots end in the same name because pairPanes() refuses folders whose last names differ.
    const QString l = folder(u"L/Site"_s);
    const QString r = folder(u"R/Site"_s);
    for (const QString &sub : { u"/x/y"_s, u"/p/q"_s })
        QDir().mkpath(l + sub), QDir().mkpath(r + sub);
    struct Case {
        const char *name;
        QString left;
        QString right;
        QString leftAfter;
        QString rightAfter;
    };
    // Depth is counted from each pane's pair root, and names play no part. With x/y and p/q both
    // are two deep, so both rise. With x/y and p the right pane is already at the level the left
    // one rises to, so it waits. With the left pane at its root nothing moves, not even a right
    // pane that is one deeper.
    const Case cases[] = {
        { "both two deep", l + u"/x/y"_s, r + u"/p/q"_s, l + u"/x"_s, r + u"/p"_s },
        { "other shallower", l + u"/x/y"_s, r + u"/p"_s, l + u"/x"_s, r + u"/p"_s },
        { "both one deep", l + u"/x"_s, r + u"/p"_s, l, r },
        { "at the root", l, r + u"/p"_s, l, r + u"/p"_s },
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->jump(Side::Left, l);
        model->jump(Side::Right, r);
        // The pair made in the first pass survives the later ones, as the jumps back to the roots
        // and into their subfolders stay inside the pair.
        if (!model->isPaired())
            model->pairPanes();
        ASSERT_TRUE(model->isPaired());
        // The root has a parent on disk, yet going up is disabled: while paired, the pair root is
        // the ceiling.
        EXPECT_TRUE(model->isGoUpDisabled(Side::Left));
        EXPECT_TRUE(model->goUpHelp().startsWith(u"Go up one level. When both panes"_s));
        model->jump(Side::Left, c.left);
        model->jump(Side::Right, c.right);
        model->goUp(Side::Left);
        EXPECT_EQ(model->leftPath(), c.leftAfter);
        EXPECT_EQ(model->rightPath(), c.rightAfter);
        EXPECT_TRUE(model->isPaired());
    }
    // Holds because the "at the root" row runs last and its refused goUp() set this message. A row
    // added after it would need this check moved.
    EXPECT_EQ(model->statusMessage(), u"Already at the pair root — unpair first to navigate higher."_s);
}

TEST_F(TwoPaneNavigationTest, BreadcrumbsAndDisplayPaths)
{
    // Gives the model two known accounts; "gone" in the table is left out of this list, which is
    // why its title falls back to "Cloud". The default bucket must be set as well, since it
    // decides where the root segment of "arch" points.
    offerRemotes(R"([{"name":"work","type":"drive"},{"name":"arch","type":"s3"}])");
    setBucket(u"arch"_s, u"photos"_s);
    const QString home = QDir::homePath();
    struct Case {
        const char *name;
        QString path;
        // A segment lists its position from 0, its title, the path it leads to, and whether it is
        // the last one.
        QList<Segment> expected;
        QString display;
    };
    // The default bucket is folded into the account's segment: "arch:photos/VELM-x" has two
    // segments, and the first leads to "arch:photos". "photosX" merely begins with that name, so
    // it is a bucket of its own and the first segment leads to "arch:". For the home folder with a
    // trailing slash, the segment's path loses the slash while the display path keeps it.
    const Case cases[] = {
        { "home", home, { { 0, u"~"_s, home, true } }, home },
        { "home slash", home + u'/', { { 0, u"~"_s, home, true } }, home + u'/' },
        { "inside home",
            home + u"/a/b"_s,
            { { 0, u"~"_s, home, false }, { 1, u"a"_s, home + u"/a"_s, false }, { 2, u"b"_s, home + u"/a/b"_s, true } },
            home + u"/a/b"_s },
        { "root", u"/"_s, { { 0, u"/"_s, u"/"_s, true } }, u"/"_s },
        { "drive",
            u"/Volumes/NVMe/VELM-Office-iMac"_s,
            { { 0, u"/"_s, u"/"_s, false },
                { 1, u"Volumes"_s, u"/Volumes"_s, false },
                { 2, u"NVMe"_s, u"/Volumes/NVMe"_s, false },
                { 3, u"VELM-Office-iMac"_s, u"/Volumes/NVMe/VELM-Office-iMac"_s, true } },
            u"/Volumes/NVMe/VELM-Office-iMac"_s },
        { "remote",
            u"work:Projects/2024"_s,
            { { 0, u"Google Drive · work"_s, u"work:"_s, false },
                { 1, u"Projects"_s, u"work:Projects"_s, false },
                { 2, u"2024"_s, u"work:Projects/2024"_s, true } },
            u"Google Drive · work › Projects › 2024"_s },
        { "unknown remote",
            u"gone:a"_s,
            { { 0, u"Cloud · gone"_s, u"gone:"_s, false }, { 1, u"a"_s, u"gone:a"_s, true } },
            u"Cloud · gone › a"_s },
        { "bucket itself",
            u"arch:photos"_s,
            { { 0, u"Amazon S3 · arch"_s, u"arch:photos"_s, true } },
            u"Amazon S3 · arch"_s },
        { "inside the bucket",
            u"arch:photos/VELM-x"_s,
            { { 0, u"Amazon S3 · arch"_s, u"arch:photos"_s, false },
                { 1, u"VELM-x"_s, u"arch:photos/VELM-x"_s, true } },
            u"Amazon S3 · arch › VELM-x"_s },
        { "another bucket",
            u"arch:photosX/a"_s,
            { { 0, u"Amazon S3 · arch"_s, u"arch:"_s, false },
                { 1, u"photosX"_s, u"arch:photosX"_s, false },
                { 2, u"a"_s, u"arch:photosX/a"_s, true } },
            u"Amazon S3 · arch › photosX › a"_s },
    };
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy because the table is const and the titles are rewritten below.
        QList<Segment> expected = c.expected;
        // The type's display name is the remote catalogue's; the table above names two.
        for (Segment &segment : expected) {
            segment.title.replace(u"Google Drive"_s, RemoteType::displayName(u"drive"_s));
            segment.title.replace(u"Amazon S3"_s, RemoteType::displayName(u"s3"_s));
        }
        // Both calls take the path as an argument, so no pane moves and the folders in the table
        // need not exist.
        EXPECT_EQ(model->breadcrumbs(c.path), expected);
        QString display = c.display;
        display.replace(u"Google Drive"_s, RemoteType::displayName(u"drive"_s));
        display.replace(u"Amazon S3"_s, RemoteType::displayName(u"s3"_s));
        EXPECT_EQ(model->displayPath(c.path), display);
    }
}

TEST_F(TwoPaneNavigationTest, SelectionBarCountsSelectableEntries)
{
    const QString base = folder(u"bar"_s);
    // The sizes add up to 1500 + 2000 + 500 = 4000 bytes, which reads as "4 KB" in units of 1000;
    // in units of 1024 it would come to about 3.9.
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/a"_s, QByteArray(1500, 'a')));
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/b"_s, QByteArray(2000, 'b')));
    ASSERT_TRUE(TreeFiles::writeFile(base + u"/c"_s, QByteArray(500, 'c')));
    const QString apps = folder(u"apps"_s);
    // Both .app entries are listed and counted, but neither can be selected, so this folder has
    // items and still nothing to select.
    plant(apps, { u"One.app/"_s, u"Two.app"_s });
    auto model = makeModel();
    model->jump(Side::Left, base);
    // A local folder's entries are there as soon as jump() returns, so no wait is needed here.
    EXPECT_EQ(model->selectionSummary(Side::Left), u"3 items"_s);
    model->setAllSelected(true, Side::Left);
    EXPECT_TRUE(model->allSelected(Side::Left));
    EXPECT_EQ(model->selectionSummary(Side::Left), u"3 selected · 4 KB"_s);
    model->setSelected(false, u"b"_s, Side::Left);
    EXPECT_FALSE(model->allSelected(Side::Left));
    model->setAllSelected(false, Side::Left);
    EXPECT_TRUE(model->leftSelection().isEmpty());
    model->jump(Side::Left, apps);
    EXPECT_FALSE(model->hasSelectableEntries(Side::Left));
    // Nothing selectable must not count as "all selected", although zero of zero would satisfy a
    // plain comparison of counts.
    EXPECT_FALSE(model->allSelected(Side::Left));
    EXPECT_EQ(model->selectionSummary(Side::Left), u"2 items"_s);
    model->setAllSelected(true, Side::Left);
    EXPECT_TRUE(model->leftSelection().isEmpty());
}

TEST_F(TwoPaneNavigationTest, HomeAndItsHelpFollowTheDestinationsThereAre)
{
    const QString home = QDir::homePath();
    auto model = makeModel();
    // Without a drive or a cloud folder, the right pane's Home falls back to the same home folder
    // as the left one's.
    EXPECT_EQ(model->homePath(Side::Right), home);
    EXPECT_EQ(
        model->homeHelp(Side::Right), u"No external destinations available — jumps to "_s + home + u" for now."_s);
    EXPECT_EQ(model->homeHelp(Side::Left), u"Jump to your home folder ("_s + home + u")."_s);
    EXPECT_EQ(model->destinationMenuHelp(),
        u"Pick a destination — connect your NVMe or a cloud account to see options here."_s);
    // An unplugged drive leaves its folder: it is no drive.
    const QString unplugged = folder(u"Volumes/NVMe"_s);
    // The status now names a folder that exists but has nothing mounted on it, so a check for
    // existence alone would take it for the drive.
    reportDrive(unplugged);
    EXPECT_FALSE(TwoPaneWindowModel::drivePath().has_value());
    EXPECT_EQ(model->homePath(Side::Right), home);
    model->goHome(Side::Right);
    EXPECT_EQ(model->rightPath(), home);
    // Going Home must not create this computer's folder here: it would land on the disk that holds
    // the mount point instead of on the drive.
    EXPECT_FALSE(QFileInfo::exists(perMacFolder(unplugged)));
}

// The right pane's first folder: this computer's folder on a mounted drive, else in the first
// cloud folder of this computer (each made on the way), else the home folder.
TEST_F(TwoPaneNavigationTest, TheRightPaneStartsAtTheDriveThenTheFirstCloudFolderThenHome)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString cloud = folder(u"Cloud Storage/Dropbox"_s);
    // Answers list-cloud-roots with one "label, tab, path" line per root. The doubled backslashes
    // reach the script as \t and \n for printf to expand, and the path is quoted because "Cloud
    // Storage" contains a space.
    CloudHome::writeProgram(m_cloud.file(u".velmora/velmora.sh"_s),
        "[ \"$1\" = list-cloud-roots ] && printf 'Dropbox\\t%s\\nOther\\t/nowhere\\n' \"" + QFile::encodeName(cloud)
            + "\"");
    ASSERT_TRUE(refreshSharedCloudRoots());
    // Both lines are kept, in order, even the one whose path is /nowhere; the first is what the
    // fallback uses.
    ASSERT_EQ(CloudRoots::shared().roots().size(), 2u);
    reportDrive(drive.path());
    struct Case {
        const char *name;
        bool plugged;
        QString expected;
    };
    // The order matters: the second row unplugs the drive, and it stays unplugged for the rest of
    // the test.
    const Case cases[] = {
        { "drive mounted", true, drive.path() + u"/VELM-Offices-MacBook-Pro"_s },
        { "drive unplugged", false, cloud + u"/VELM-Offices-MacBook-Pro"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.plugged)
            ASSERT_TRUE(drive.unplug());
        // A new model per row, so the right path comes from this appear() and not from the row
        // before.
        auto model = makeModel();
        model->appear();
        EXPECT_EQ(model->rightPath(), c.expected);
        EXPECT_TRUE(QFileInfo(c.expected).isDir());
        EXPECT_EQ(model->homePath(Side::Right), c.expected);
    }
    // The unplugged drive's empty mount point was not written to.
    EXPECT_TRUE(QDir(drive.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    // The script now prints nothing, which leaves no cloud roots. With the drive still unplugged,
    // the home folder is the one choice left.
    CloudHome::writeProgram(m_cloud.file(u".velmora/velmora.sh"_s), "exit 0");
    ASSERT_TRUE(refreshSharedCloudRoots());
    auto model = makeModel();
    model->appear();
    EXPECT_EQ(model->rightPath(), QDir::homePath());
}

TEST_F(TwoPaneNavigationTest, TheComputerNameMakesTheFolderName)
{
    struct Case {
        const char *name;
        QString computer;
        QString folder;
    };
    // Quote marks, straight or curly, are dropped and spaces become hyphens, so "Office's MacBook
    // Pro" turns into "Offices-MacBook-Pro" behind the "VELM-" prefix. If nothing is left, "Mac"
    // is used, and a ".local" ending is cut off.
    const Case cases[] = {
        { "quotes and spaces", u"Office's MacBook Pro"_s, u"VELM-Offices-MacBook-Pro"_s },
        { "only quotes", u"' \u2019 \" "_s, u"VELM-Mac"_s },
        { "local suffix", u"studio.local"_s, u"VELM-studio"_s },
    };
    offerRemotes(R"([{"name":"work","type":"drive"}])");
    auto model = makeModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The name changes while the model lives, so it has to be read again on each call; a value
        // kept from construction would fail from the second row on.
        m_env.set("VELMORA_TEST_COMPUTER_NAME", c.computer);
        EXPECT_EQ(model->accountDestination(u"work"_s).path, u"work:"_s + c.folder);
    }
}

TEST_F(TwoPaneNavigationTest, PickerLabelsIconsAndHelp)
{
    offerRemotes(R"([{"name":"work","type":"drive"},{"name":"pics","type":"googlephotos"},
        {"name":"disk","type":"local"},{"name":"box1","type":"sftp"}])");
    struct Icon {
        QString label;
        QString symbol;
    };
    // Labels that share words must still be told apart: "iCloud Drive" from "Google Drive", and
    // "Nextcloud" from "iCloud". "OneDrive - Personal" shows that a label may carry more than the
    // service's name.
    const Icon icons[] = {
        { u"Dropbox"_s, u"shippingbox"_s },
        { u"OneDrive - Personal"_s, u"cloud"_s },
        { u"iCloud Drive"_s, u"icloud"_s },
        { u"Google Drive"_s, u"g.circle.fill"_s },
        { u"Box"_s, u"shippingbox"_s },
        { u"Nextcloud"_s, u"cloud.fill"_s },
    };
    for (const Icon &icon : icons)
        EXPECT_EQ(TwoPaneWindowModel::cloudFolderIcon(icon.label), icon.symbol) << icon.label.toStdString();
    // Matched by position with the accounts in the JSON above: drive, googlephotos, local, sftp.
    // Reordering one list means reordering the other.
    const QStringList symbols { u"externaldrive.connected.to.line.below.fill"_s,
        u"photo.on.rectangle.angled"_s,
        u"folder.fill"_s,
        u"cloud.fill"_s };
    const QList<Remote> &remotes = RemoteManager::shared().remotes();
    // Fatal on purpose of the loop below, which uses the same index for both lists and would run
    // past the symbols if there were more accounts.
    ASSERT_EQ(remotes.size(), 4);
    for (qsizetype i = 0; i < remotes.size(); ++i) {
        const TwoPaneWindowModel::SymbolLabel label = TwoPaneWindowModel::accountLabel(remotes[i]);
        EXPECT_EQ(label.symbol, symbols[i]);
        EXPECT_EQ(label.text, RemoteType::displayName(remotes[i].type) + u" · "_s + remotes[i].name);
    }
    auto model = makeModel();
    EXPECT_EQ(model->destinationMenuHelp(),
        u"Pick a destination — "_s + RemoteType::displayName(u"drive"_s) + u" (work), "_s
            + RemoteType::displayName(u"googlephotos"_s) + u" (pics), "_s + RemoteType::displayName(u"local"_s)
            + u" (disk), "_s + RemoteType::displayName(u"sftp"_s) + u" (box1)"_s);
}

// A pick of an account makes the folder with rclone; on a bucket store also the marker.
TEST_F(TwoPaneNavigationTest, AnAccountPickMakesTheFolderAndOnABucketTheMarker)
{
    const QString store = folder(u"store"_s);
    QDir().mkpath(store + u"/photos"_s);
    // Both names are rclone aliases of one local folder, so what rclone makes can be checked on
    // disk: "arch:photos/X" is store/photos/X and "work:X" is store/X.
    for (const QString &name : { u"arch"_s, u"work"_s }) {
        int status = -1;
        m_cloud.rclone({ u"config"_s, u"create"_s, name, u"alias"_s, u"remote="_s + store }, &status);
        ASSERT_EQ(status, 0);
    }
    // The account list calls the alias "arch" a bucket store, as it would an S3 account.
    offerRemotes(R"([{"name":"arch","type":"s3"},{"name":"work","type":"webdav"}])");
    setBucket(u"arch"_s, u"photos"_s);
    // A static setting that outlasts the model, so the last line of the test takes it back with
    // nullopt.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { u"/usr/bin/rclone"_s });
    auto model = makeModel();
    struct Case {
        const char *name;
        QString remote;
        QString path;
        QString made;
        bool marker;
    };
    const Case cases[] = {
        { "bucket store",
            u"arch"_s,
            u"arch:photos/VELM-Offices-MacBook-Pro"_s,
            store + u"/photos/VELM-Offices-MacBook-Pro"_s,
            true },
        { "plain account",
            u"work"_s,
            u"work:VELM-Offices-MacBook-Pro"_s,
            store + u"/VELM-Offices-MacBook-Pro"_s,
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Points into the manager's list, and stays null if the name is missing; the assertion
        // below then stops the test before it is dereferenced.
        const Remote *remote = nullptr;
        for (const Remote &r : RemoteManager::shared().remotes())
            remote = r.name == c.remote ? &r : remote;
        ASSERT_NE(remote, nullptr);
        EXPECT_EQ(model->accountDestination(c.remote).isBucketBacked, c.marker);
        // The folder and marker are looked for on disk right after this, so the pick has to be
        // finished first.
        awaitFuture(model->openAccount(*remote));
        EXPECT_EQ(model->rightPath(), c.path);
        EXPECT_TRUE(QFileInfo(c.made).isDir());
        // An object store has no empty folders, so a small object has to stand in the new one to
        // make it exist. A plain account needs none.
        EXPECT_EQ(QFileInfo::exists(c.made + u"/.velmora-keep"_s), c.marker);
        // A remote listing arrives later. Without this wait, the check for an empty pane would
        // pass simply because nothing had been listed yet.
        ASSERT_TRUE(waitForRightPane(*model));
        // The marker stays out of the listing.
        EXPECT_TRUE(model->rightEntries().isEmpty()) << model->rightError().value_or(QString()).toStdString();
    }
    PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
}

TEST_F(TwoPaneNavigationTest, ManageAccountsUsesTheDelegatesOpener)
{
    int opened = 0;
    TwoPaneWindowModel::Hooks hooks;
    // Counts through a reference, so the counter has to outlive the model that holds this hook.
    hooks.openRemotesWindow = [&opened] {
        ++opened;
    };
    auto model = makeModel(std::move(hooks));
    model->openRemotesWindow();
    EXPECT_EQ(opened, 1);
    // Without an opener nothing happens.
    makeModel()->openRemotesWindow();
    // Still 1: the second model was made without hooks, so its call has to notice that no opener
    // is set and return.
    EXPECT_EQ(opened, 1);
}

TEST_F(TwoPaneNavigationTest, ChooseFolderSetsThePaneAndACancelChangesNothing)
{
    const QString chosen = folder(u"chosen"_s);
    QString asked;
    // Stands for the user's reply, where an empty optional is a cancel. The hook captures it by
    // reference, so changing it later changes the next answer of the same model.
    std::optional<QString> answer = chosen;
    TwoPaneWindowModel::Hooks hooks;
    hooks.chooseFolder = [&](const QString &message) {
        asked = message;
        return answer;
    };
    auto model = makeModel(std::move(hooks));
    model->chooseFolder(Side::Right);
    EXPECT_EQ(asked, u"Choose folder for the right pane"_s);
    EXPECT_EQ(model->rightPath(), chosen);
    answer.reset();
    model->chooseFolder(Side::Left);
    // The question was asked, so the unchanged left path below is due to the cancel and not to a
    // chooser that never opened.
    EXPECT_EQ(asked, u"Choose folder for the left pane"_s);
    EXPECT_EQ(model->leftPath(), QDir::homePath());
}

} // namespace
