// The folder browser's state against a real rclone remote over a folder of the test's home.
// The S3 rows name the same remote as an account of type "s3": its top folders are buckets.
#include "Cloud/RemoteFolderBrowserModel.h"
#include "Cloud/RemoteType.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Cloud/RemoteMetadata.h"
#include "CloudFixtures.h"
#include "Platform/PlatformTools.h"
#include "Support/TestBundle.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// Upper limit for one wait, in milliseconds. The waits end as soon as their condition holds, so a
// generous value costs time only when a test is about to fail.
constexpr int kRemoteFolderBrowserModelWaitMs = 60000;
using Crumbs = QList<RemoteFolderBrowserModel::Crumb>;

// Runs the event loop until no listing is in progress, and returns false on timeout, so callers
// wrap it in ASSERT_TRUE. It returns at once when nothing is loading, so it must follow the call
// that starts the listing.
bool listed(const RemoteFolderBrowserModel &model)
{
    return QTest::qWaitFor([&model] { return !model.loading(); }, kRemoteFolderBrowserModelWaitMs);
}

// One walk: the account, its default bucket, the folders on disk, where the user goes, and
// what the browser shows and hands back there.
struct WalkCase {
    const char *name;
    QString type;
    // Three inputs matter here: nullopt for no bucket, a name, and blanks, which an S3 account
    // treats like no bucket. Other account types ignore the value.
    std::optional<QString> bucket;
    // Relative to the folder the remote serves. A slash nests folders, so "media/x/y" yields a
    // bucket, a folder in it and a subfolder.
    QStringList onDisk;
    QStringList enter; // folders opened in turn after the browser appears
    // Counted from the top of the remote, bucket included, even where the crumbs and the preview
    // leave the bucket out.
    QString path;
    QStringList folders;
    // Pairs of the text shown and the full path it leads to. A single-segment S3 bucket gets no
    // crumb, so "media/x" gives just {"x", "media/x"}. A bucket with a slash in it keeps all of
    // its segments.
    Crumbs crumbs;
    // What the user reads, as opposed to what is handed back. At "media/x" in bucket "media" the
    // preview is "fs:x" while the chosen location is "fs:media/x"; at the bucket itself they are
    // "fs:/" and "fs:media".
    QString preview;
    QString chosen;
    QString homeHelp;
};

// The S3 rows separate hiding the bucket from hiding its name: with bucket "media" and path
// "media/media", only the first segment is dropped and the deeper folder of the same name still
// shows as a crumb.
const WalkCase kWalkCases[] = {
    { "RootOfAnOrdinaryAccount",
        u"local"_s,
        std::nullopt,
        { u"a"_s, u"b"_s },
        {},
        QString(),
        { u"a"_s, u"b"_s },
        {},
        u"fs:"_s,
        u"fs:"_s,
        u"Jump to remote root"_s },
    { "OrdinaryAccountIgnoresABucket",
        u"drive"_s,
        u"a"_s,
        { u"a/x"_s },
        { u"a"_s },
        u"a"_s,
        { u"x"_s },
        { { u"a"_s, u"a"_s } },
        u"fs:a"_s,
        u"fs:a"_s,
        u"Jump to remote root"_s },
    { "S3WithoutBucketListsBuckets",
        u"s3"_s,
        std::nullopt,
        { u"b1"_s, u"b2"_s },
        {},
        QString(),
        { u"b1"_s, u"b2"_s },
        {},
        u"fs:"_s,
        u"fs:"_s,
        u"Jump to bucket root"_s },
    { "S3OpensAtItsBucket",
        u"s3"_s,
        u"media"_s,
        { u"media/x"_s, u"other"_s },
        {},
        u"media"_s,
        { u"x"_s },
        {},
        u"fs:/"_s,
        u"fs:media"_s,
        u"Jump to bucket root"_s },
    { "S3FolderInsideTheBucket",
        u"s3"_s,
        u"media"_s,
        { u"media/x/y"_s },
        { u"x"_s },
        u"media/x"_s,
        { u"y"_s },
        { { u"x"_s, u"media/x"_s } },
        u"fs:x"_s,
        u"fs:media/x"_s,
        u"Jump to bucket root"_s },
    { "S3BucketWithASlashIsNeverLeftOut",
        u"s3"_s,
        u"media/sub"_s,
        { u"media/sub/x"_s },
        { u"x"_s },
        u"media/sub/x"_s,
        {},
        { { u"media"_s, u"media"_s }, { u"sub"_s, u"media/sub"_s }, { u"x"_s, u"media/sub/x"_s } },
        u"fs:x"_s,
        u"fs:media/sub/x"_s,
        u"Jump to bucket root"_s },
    { "S3BucketNameAgainDeeperIsShown",
        u"s3"_s,
        u"media"_s,
        { u"media/media/z"_s },
        { u"media"_s },
        u"media/media"_s,
        { u"z"_s },
        { { u"media"_s, u"media/media"_s } },
        u"fs:media"_s,
        u"fs:media/media"_s,
        u"Jump to bucket root"_s },
    { "S3BucketOfBlanksCountsAsNone",
        u"s3"_s,
        u"   "_s,
        { u"b1"_s },
        {},
        QString(),
        { u"b1"_s },
        {},
        u"fs:"_s,
        u"fs:"_s,
        u"Jump to bucket root"_s },
    { "HostileNamesAreOneArgumentEach",
        u"local"_s,
        std::nullopt,
        { u"\"quoted\" 'twice'/-dash/100%/naïve ü/inside"_s },
        { u"\"quoted\" 'twice'"_s, u"-dash"_s, u"100%"_s, u"naïve ü"_s },
        u"\"quoted\" 'twice'/-dash/100%/naïve ü"_s,
        { u"inside"_s },
        { { u"\"quoted\" 'twice'"_s, u"\"quoted\" 'twice'"_s },
            { u"-dash"_s, u"\"quoted\" 'twice'/-dash"_s },
            { u"100%"_s, u"\"quoted\" 'twice'/-dash/100%"_s },
            { u"naïve ü"_s, u"\"quoted\" 'twice'/-dash/100%/naïve ü"_s } },
        u"fs:\"quoted\" 'twice'/-dash/100%/naïve ü"_s,
        u"fs:\"quoted\" 'twice'/-dash/100%/naïve ü"_s,
        u"Jump to remote root"_s },
    // rclone shows a line break in a name as its control picture, and takes that form back.
    { "ANewlineInAName",
        u"local"_s,
        std::nullopt,
        { u"line\nbreak/in"_s },
        { u"line\u240abreak"_s },
        u"line\u240abreak"_s,
        { u"in"_s },
        { { u"line\u240abreak"_s, u"line\u240abreak"_s } },
        u"fs:line\u240abreak"_s,
        u"fs:line\u240abreak"_s,
        u"Jump to remote root"_s },
    { "AMissingFolderListsEmpty",
        u"local"_s,
        std::nullopt,
        { u"a"_s },
        { u"gone"_s },
        u"gone"_s,
        {},
        { { u"gone"_s, u"gone"_s } },
        u"fs:gone"_s,
        u"fs:gone"_s,
        u"Jump to remote root"_s },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WalkCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

class BrowserWalkTest : public ::testing::TestWithParam<WalkCase>
{
};

} // namespace

TEST_P(BrowserWalkTest, ShowsAndHandsBack)
{
    const WalkCase &c = GetParam();
    // Folders and bucket setting are in place before the model is built, so its first listing
    // already sees them.
    BrowserHome fixture;
    fixture.makeFolders(c.onDisk);
    BrowserHome::setBucket(u"fs"_s, c.bucket);
    RemoteFolderBrowserModel model(Remote(u"fs"_s, c.type));
    model.appear();
    ASSERT_TRUE(listed(model));
    for (const QString &folder : c.enter) {
        // The expected final folders double as a switch: when that list is empty, the check that
        // each folder is on show is waived. The row for a missing folder needs this, because
        // "gone" can be entered but is never listed.
        ASSERT_TRUE(model.folders().contains(folder) || c.folders.isEmpty()) << folder.toStdString();
        model.enter(folder);
        // Loading has to be set before enter() returns. Otherwise the wait that follows could pass
        // on the previous listing.
        EXPECT_TRUE(model.loading());
        ASSERT_TRUE(listed(model));
    }
    EXPECT_EQ(model.path(), c.path);
    EXPECT_EQ(model.folders(), c.folders);
    EXPECT_EQ(model.crumbs(), c.crumbs);
    EXPECT_EQ(model.destinationPreview(), c.preview);
    EXPECT_EQ(model.choose(), c.chosen);
    EXPECT_EQ(model.homeHelp(), c.homeHelp);

    // Home goes back to where the browser opened.
    model.goHome();
    ASSERT_TRUE(listed(model));
    // Home is the trimmed bucket for an S3 account that has one, and the remote's root otherwise.
    // The row with "   " as its bucket therefore expects an empty path, as does the "drive" row
    // with bucket "a".
    EXPECT_EQ(model.path(),
        c.bucket && !c.bucket->trimmed().isEmpty() && c.type == u"s3"_s ? c.bucket->trimmed() : QString());
}

// The last argument supplies the name of each instance. GoogleTest wants these unique and made of
// letters, digits and underscores, which is why the rows are named without spaces.
INSTANTIATE_TEST_SUITE_P(RealRemote, BrowserWalkTest, ::testing::ValuesIn(kWalkCases), caseName<WalkCase>);

// Nothing is listed here: appear() is not called, so these texts must be available from the
// account alone.
TEST(RemoteFolderBrowserModelTest, TitleTypeAndSymbolFollowTheAccount)
{
    struct Case {
        Remote remote;
        QString title, typeName, symbol;
    };
    // The optional third argument of Remote is a display name and wins over the remote's own name
    // in the title, so "gp" reads "Browse Family photos". Without it the title falls back to the
    // name, as in "Browse gd".
    const Case cases[] = {
        { Remote(u"gd"_s, u"drive"_s),
            u"Browse gd"_s,
            u"Google Drive"_s,
            u"externaldrive.connected.to.line.below.fill"_s },
        { Remote(u"gp"_s, u"googlephotos"_s, u"Family photos"_s),
            u"Browse Family photos"_s,
            u"Google Photos"_s,
            u"photo.on.rectangle.angled"_s },
        { Remote(u"l"_s, u"local"_s), u"Browse l"_s, u"Local"_s, u"folder.fill"_s },
        { Remote(u"b"_s, u"s3"_s), u"Browse b"_s, u"Amazon S3"_s, u"cloud.fill"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remote.name.toStdString());
        RemoteFolderBrowserModel model(c.remote);
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.typeName(), c.typeName);
        EXPECT_EQ(model.symbolName(), c.symbol);
        // The static lookup by type must agree with the model, so that an account has one symbol
        // wherever it is drawn.
        EXPECT_EQ(RemoteType::symbolName(c.remote.type), c.symbol);
    }
}

TEST(RemoteFolderBrowserModelTest, FolderNamesTheFormTakes)
{
    struct Case {
        QString typed;
        bool valid;
    };
    // The name is judged after trimming, so " .. " is refused like "..", while "  New Folder \n"
    // passes. A slash or colon refuses the name wherever it stands. Only one or two dots alone are
    // refused; "..." is an ordinary name, and so is one that starts with a dash.
    const Case cases[] = {
        { u"Photos"_s, true },
        { u"  New Folder \n"_s, true },
        { u"-dash"_s, true },
        { u"100% \"real\""_s, true },
        { QString(), false },
        { u" \t\n "_s, false },
        { u"a/b"_s, false },
        { u"a:b"_s, false },
        { u"."_s, false },
        { u".."_s, false },
        { u" .. "_s, false },
        { u"..."_s, true },
    };
    // One model serves all the rows, so the verdict must depend on the latest text alone and not
    // on an earlier row.
    RemoteFolderBrowserModel model(Remote(u"fs"_s, u"local"_s));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        model.setNewFolderName(c.typed);
        EXPECT_EQ(model.isValidFolderName(), c.valid);
    }
}

TEST(RemoteFolderBrowserModelTest, CreatesTheTrimmedNameAndOpensIt)
{
    struct Case {
        const char *name;
        QString type;
        std::optional<QString> bucket;
        QStringList enter;
        QString typed;
        QString onDisk; // the new folder, relative to the root
        // Whether a ".velmora-keep" file is expected in the new folder. Only the S3 row has one.
        bool marker;
    };
    const Case cases[] = {
        { "at the root", u"local"_s, std::nullopt, {}, u"  New Folder  "_s, u"New Folder"_s, false },
        { "inside a folder", u"local"_s, std::nullopt, { u"a"_s }, u"-odd \"name\""_s, u"a/-odd \"name\""_s, false },
        { "in an S3 bucket, with its marker", u"s3"_s, u"media"_s, {}, u"New Folder"_s, u"media/New Folder"_s, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BrowserHome fixture;
        fixture.makeFolders({ u"a"_s, u"media"_s });
        BrowserHome::setBucket(u"fs"_s, c.bucket);
        RemoteFolderBrowserModel model(Remote(u"fs"_s, c.type));
        model.appear();
        ASSERT_TRUE(listed(model));
        for (const QString &folder : c.enter) {
            model.enter(folder);
            ASSERT_TRUE(listed(model));
        }
        // Kept now because a successful creation moves the model into the new folder, after which
        // path() no longer gives the parent.
        const QString parent = model.path();
        model.beginNewFolder();
        EXPECT_TRUE(model.showNewFolder());
        EXPECT_TRUE(model.newFolderName().isEmpty());
        model.setNewFolderName(c.typed);
        QStringList created;
        // Connected before the creation starts, so the list holds every emission. Comparing it
        // with a one-element list also catches a signal sent twice.
        QObject::connect(
            &model, &RemoteFolderBrowserModel::folderCreated, [&created](const QString &n) { created << n; });
        model.createFolder();
        EXPECT_TRUE(model.creating());
        // Both flags are awaited because a successful creation goes on to open the new folder, and
        // that starts a listing of its own.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !model.creating() && !model.loading(); }, kRemoteFolderBrowserModelWaitMs));
        EXPECT_EQ(model.createError(), std::nullopt);
        EXPECT_FALSE(model.showNewFolder());
        const QString name = c.typed.trimmed();
        EXPECT_EQ(created, QStringList { name });
        // At the root no slash is put in front, so "  New Folder  " becomes "New Folder". Inside a
        // folder the parts are joined, as in "a/-odd \"name\"", and in the S3 row the bucket is
        // the parent, giving "media/New Folder".
        EXPECT_EQ(model.path(), parent.isEmpty() ? name : parent + u'/' + name);
        EXPECT_TRUE(QFileInfo(fixture.root(c.onDisk)).isDir()) << c.onDisk.toStdString();
        // Checked in both directions: local folders must stay free of the marker, and the S3
        // folder must have it.
        EXPECT_EQ(QFile::exists(fixture.root(c.onDisk + u"/.velmora-keep"_s)), c.marker);
        EXPECT_EQ(model.notice(), std::nullopt);
    }
}

TEST(RemoteFolderBrowserModelTest, AFailedCreationKeepsTheFormWithTheReason)
{
    BrowserHome fixture;
    // A file already holds the name.
    fixture.makeFolders({ u"a"_s });
    // The file makes rclone itself fail when it is asked for a folder of that name, so the reason
    // shown below is a real one.
    ASSERT_TRUE(CloudHome::writeFile(fixture.root(u"a/taken"_s), "a file"));
    RemoteFolderBrowserModel model(Remote(u"fs"_s, u"local"_s));
    model.appear();
    ASSERT_TRUE(listed(model));
    model.enter(u"a"_s);
    ASSERT_TRUE(listed(model));
    model.beginNewFolder();
    model.setNewFolderName(u"taken"_s);
    model.createFolder();
    // Only the creation is awaited, since a failure opens no folder and so starts no listing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.creating(); }, kRemoteFolderBrowserModelWaitMs));
    ASSERT_TRUE(model.createError());
    // Matched as a fragment because the rest of the message is rclone's own wording.
    EXPECT_TRUE(model.createError()->contains(u"not a directory"_s)) << model.createError()->toStdString();
    // The form stays open with the typed name, and the browser stays in "a", so the user can
    // correct the name and try again.
    EXPECT_TRUE(model.showNewFolder());
    EXPECT_EQ(model.newFolderName(), u"taken"_s);
    EXPECT_EQ(model.path(), u"a"_s);

    // Opening the form again starts it afresh.
    model.beginNewFolder();
    EXPECT_EQ(model.createError(), std::nullopt);
    EXPECT_TRUE(model.newFolderName().isEmpty());
}

// Outputs the real rclone does not give: a silent refusal and a folder whose marker fails.
TEST(RemoteFolderBrowserModelTest, ASilentRefusalAndAMarkerNotWritten)
{
    CloudHome home;
    TestBundle bundle(std::nullopt, std::nullopt);
    // The script plays rclone by its first argument: listings are empty, mkdir fails without a
    // word for one path alone, and rcat always fails with a reason. The cat before that message
    // reads all the input first, so the failure comes from the exit code and not from a pipe
    // closed early.
    CloudHome::writeProgram(bundle.resources() + u"/bin/rclone"_s,
        "case \"$1\" in\n"
        "lsjson) echo '[]' ;;\n"
        "mkdir) [ \"$2\" = 'fs:media/refused' ] && exit 1; exit 0 ;;\n"
        "rcat) cat >/dev/null; echo 'bucket is read-only' >&2; exit 1 ;;\n"
        "esac");
    RemoteMetadata::resetSharedForTesting();
    BrowserHome::setBucket(u"fs"_s, u"media"_s);
    RemoteFolderBrowserModel model(Remote(u"fs"_s, u"s3"_s));
    model.appear();
    ASSERT_TRUE(listed(model));

    model.beginNewFolder();
    model.setNewFolderName(u"refused"_s);
    model.createFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.creating(); }, kRemoteFolderBrowserModelWaitMs));
    // The program printed nothing, so the model has to supply a sentence of its own rather than
    // show an empty error.
    EXPECT_EQ(model.createError(), u"rclone refused to create the folder."_s);

    // The form is still open after the refusal, so a new name can be set without beginNewFolder().
    // The leftover error must be gone once this second attempt succeeds.
    model.setNewFolderName(u"kept"_s);
    model.createFolder();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !model.creating() && !model.loading(); }, kRemoteFolderBrowserModelWaitMs));
    // A marker that could not be written does not undo the creation. The form closes and the
    // folder opens as on success, and the problem goes to the notice, with the program's own words
    // in brackets.
    EXPECT_EQ(model.createError(), std::nullopt);
    EXPECT_FALSE(model.showNewFolder());
    EXPECT_EQ(model.path(), u"media/kept"_s);
    ASSERT_TRUE(model.notice());
    EXPECT_TRUE(model.notice()->startsWith(u"Folder created; marker not written (bucket is read-only"_s))
        << model.notice()->toStdString();
    // The note stays until the next navigation.
    model.reload();
    ASSERT_TRUE(listed(model));
    EXPECT_TRUE(model.notice());
    model.goHome();
    // Checked before the listing is awaited: navigating clears the notice at once, not when the
    // answer arrives.
    EXPECT_EQ(model.notice(), std::nullopt);
    ASSERT_TRUE(listed(model));
    RemoteMetadata::resetSharedForTesting();
}

// A listing that answers late never replaces the listing of where the user is now.
TEST(RemoteFolderBrowserModelTest, ASlowEarlierListingNeverReplacesANewerOne)
{
    CloudHome home;
    TestBundle bundle(std::nullopt, std::nullopt);
    // The shell's mkdir succeeds for one caller only, so the first listing of "fs:slow" blocks
    // until the file "go" exists and then answers "stale". Any later call finds the directory
    // there and answers "fresh". The script reads the location from its third argument, so it
    // relies on the order of arguments the model passes.
    CloudHome::writeProgram(bundle.resources() + u"/bin/rclone"_s,
        "[ \"$1\" = lsjson ] || exit 1\n"
        "case \"$3\" in\n"
        "fs:slow) if mkdir \"$HOME/slow-started\" 2>/dev/null; then\n"
        "    while [ ! -e \"$HOME/go\" ]; do sleep 0.02; done\n"
        "    echo '[{\"Path\":\"stale\",\"Name\":\"stale\",\"IsDir\":true}]'; touch \"$HOME/slow-done\"; exit 0\n"
        "  fi\n"
        "  echo '[{\"Path\":\"fresh\",\"Name\":\"fresh\",\"IsDir\":true}]' ;;\n"
        "*) echo '[{\"Path\":\"fresh\",\"Name\":\"fresh\",\"IsDir\":true}]' ;;\n"
        "esac");
    RemoteFolderBrowserModel model(Remote(u"fs"_s, u"local"_s));
    // The two rounds differ in what could tell the answers apart. When another folder is opened
    // the paths differ; when the same folder is listed again they are equal, so comparing paths
    // would not be enough to drop the old answer.
    for (const bool samePath : { false, true }) {
        SCOPED_TRACE(samePath ? "the same folder listed again" : "another folder opened");
        // Clears the signal files of the round before. A leftover "go" would let the slow listing
        // finish at once, and a leftover "slow-started" would keep it from blocking at all.
        QFile::remove(home.file(u"go"_s));
        QFile::remove(home.file(u"slow-done"_s));
        QDir(home.file(u"slow-started"_s)).removeRecursively();
        model.goTo(u"slow"_s);
        // Makes sure the first listing holds the blocking branch before the second is asked for.
        // Otherwise the second could get there first and block instead.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFile::exists(home.file(u"slow-started"_s)); }, kRemoteFolderBrowserModelWaitMs));
        // The stand-in answers every later listing at once.
        if (samePath)
            model.reload();
        else
            model.goHome();
        ASSERT_TRUE(listed(model));
        EXPECT_EQ(model.folders(), QStringList { u"fresh"_s });
        CloudHome::writeFile(home.file(u"go"_s), "");
        // The earlier answer arrives now and is passed over.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFile::exists(home.file(u"slow-done"_s)); }, kRemoteFolderBrowserModelWaitMs));
        // "slow-done" tells that the script has answered, not that the model has handled it. This
        // short run of the event loop gives the late output time to arrive and be ignored.
        QTest::qWait(100);
        EXPECT_FALSE(model.loading());
        EXPECT_EQ(model.folders(), QStringList { u"fresh"_s });
    }
}

TEST(RemoteFolderBrowserModelTest, AHugeListingArrivesWhole)
{
    BrowserHome fixture;
    QStringList names;
    // Padding to five digits makes alphabetical order equal to numeric order, "folder 00000" to
    // "folder 02999", so the listing can be compared with the names as they were generated.
    for (int i = 0; i < 3000; ++i)
        names << u"folder %1"_s.arg(i, 5, 10, QLatin1Char('0'));
    fixture.makeFolders(names);
    RemoteFolderBrowserModel model(Remote(u"fs"_s, u"local"_s));
    model.appear();
    ASSERT_TRUE(listed(model));
    EXPECT_EQ(model.folders(), names);
}

TEST(RemoteFolderBrowserModelTest, TheCrumbAndRefreshListAgainWhereTheUserIs)
{
    BrowserHome fixture;
    fixture.makeFolders({ u"a/one"_s });
    RemoteFolderBrowserModel model(Remote(u"fs"_s, u"local"_s));
    model.appear();
    ASSERT_TRUE(listed(model));
    model.enter(u"a"_s);
    ASSERT_TRUE(listed(model));
    EXPECT_EQ(model.folders(), QStringList { u"one"_s });
    // Made behind the model's back, so it can only show up if the folder is really listed again.
    fixture.makeFolders({ u"a/two"_s });
    // The last crumb leads to "a", where the model already is. Going there must still start a new
    // listing.
    model.goTo(model.crumbs().last().target);
    EXPECT_TRUE(model.loading());
    ASSERT_TRUE(listed(model));
    EXPECT_EQ(model.folders(), (QStringList { u"one"_s, u"two"_s }));
    fixture.makeFolders({ u"a/three"_s });
    model.reload();
    ASSERT_TRUE(listed(model));
    // Sorted by name and not by age: "three" was made last but stands between "one" and "two".
    EXPECT_EQ(model.folders(), (QStringList { u"one"_s, u"three"_s, u"two"_s }));
}
