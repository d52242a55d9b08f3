/*
 * Checks how the two-pane model turns the output of rclone lsjson into folder entries or into an
 * error text for the user. Some tests go the whole way, from the model through a wrapper script
 * and the real rclone to a local WebDAV server; others call runLsjson directly and let the wrapper
 * give a prepared answer. The wrapper looks at files in the test's home on each run, so a test
 * changes its behaviour by writing those files before the next call. Filling the pane in chunks is
 * driven by the fixture's timers, which move only when a test advances them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Cloud/RemoteManager.h"
#include "Platform/PlatformTexts.h"
#include "Platform/PlatformTools.h"
#include "Support/TreeFiles.h"
#include "TwoPaneFixture.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using ListResult = TwoPaneWindowModel::RcloneListResult;

// Real rclone behind a wrapper that logs each command line, one "[arg]" per argument; with
// canned.status in the home it answers canned.out and canned.err instead; with notice in the
// home it first writes a NOTICE line to standard error.
class TwoPaneCloudListingTest : public TwoPaneTest
{
protected:
    // The wrapper becomes the sole rclone candidate before a test body runs, so every model made
    // there already finds it.
    TwoPaneCloudListingTest()
    {
        m_wrapper = m_cloud.file(u"bin/rclone"_s);
        // The log line is written first, so prepared answers are logged as well. The real rclone
        // is named by its full path, so the script cannot find itself, and exec passes on its exit
        // status unchanged.
        CloudHome::writeProgram(m_wrapper,
            "home=" + QFile::encodeName(m_cloud.home.path())
                + "\n"
                  "line=''; for a in \"$@\"; do line+=\"[$a]\"; done; printf '%s\\n' \"$line\" >> \"$home/argv.log\"\n"
                  "if [ -f \"$home/canned.status\" ]; then cat \"$home/canned.out\"; cat \"$home/canned.err\" >&2;"
                  " exit \"$(cat \"$home/canned.status\")\"; fi\n"
                  "if [ -f \"$home/notice\" ]; then echo 'NOTICE: Config file not found - using defaults' >&2; fi\n"
                  "exec /usr/bin/rclone \"$@\"");
        PlatformTools::setRcloneCandidatesForTesting(QStringList { m_wrapper });
        m_served = folder(u"served"_s);
    }
    // The candidate list is static and outlives the fixture; left in place, it would point later
    // tests at a wrapper in a home that is gone.
    ~TwoPaneCloudListingTest() override
    {
        PlatformTools::setRcloneCandidatesForTesting(std::nullopt);
    }

    // Serves the folder and registers it as the account dav, the name the tests use in their
    // paths. A failed ASSERT leaves only this helper, not the test that called it.
    void serveDav()
    {
        m_server = std::make_unique<WebDavServer>(m_served);
        ASSERT_TRUE(m_server->isRunning());
        int status = -1;
        m_cloud.rclone(
            { u"config"_s, u"create"_s, u"dav"_s, u"webdav"_s, u"url="_s + m_server->url(), u"vendor=other"_s },
            &status);
        ASSERT_EQ(status, 0);
    }
    // Sets the wrapper's answer for all following runs, until the next call overwrites the three
    // files. The status file is the switch, so it is written last, once the output it releases is
    // in place.
    void can(int status, const QByteArray &out, const QByteArray &err) const
    {
        ASSERT_TRUE(TreeFiles::writeFile(m_cloud.file(u"canned.out"_s), out));
        ASSERT_TRUE(TreeFiles::writeFile(m_cloud.file(u"canned.err"_s), err));
        ASSERT_TRUE(TreeFiles::writeFile(m_cloud.file(u"canned.status"_s), QByteArray::number(status)));
    }
    QStringList argv() const
    {
        return m_cloud.lines(u"argv.log"_s);
    }
    // The error text, or a null string when the result is a listing.
    static QString failure(const ListResult &result)
    {
        const QString *text = std::get_if<QString>(&result);
        return text ? *text : QString();
    }
    // An error here is recorded as a test failure with its text, and an empty list is returned, so
    // the caller can go on comparing without a null pointer.
    static QList<FolderEntry> listed(const ListResult &result)
    {
        const auto *entries = std::get_if<QList<FolderEntry>>(&result);
        EXPECT_NE(entries, nullptr) << failure(result).toStdString();
        return entries ? *entries : QList<FolderEntry>();
    }

    QString m_wrapper;
    QString m_served;
    // Held by the fixture, so the server keeps answering after serveDav returns and until the test
    // is over.
    std::unique_ptr<WebDavServer> m_server;
};

TEST_F(TwoPaneCloudListingTest, ListsARootWithExactlyLsjsonFoldersFirstAndPlaceholdersHidden)
{
    // The keep file and the name made of a single space must not show up. The folder b has to come
    // before B.txt, which holds only if folders are sorted ahead of files.
    plant(m_served, { u"b/"_s, u"A/"_s, u"c.txt"_s, u"B.txt"_s, u".velmora-keep"_s, u" "_s });
    serveDav();
    auto model = makeModel();
    const QList<FolderEntry> entries = listed(awaitFuture(model->listRcloneEntries(u"dav:"_s)));
    EXPECT_EQ(names(entries), (QStringList { u"A"_s, u"b"_s, u"B.txt"_s, u"c.txt"_s }));
    // One run with exactly two arguments: no extra options and no second listing. Creating the
    // account is not in the log, so that call does not pass through the wrapper.
    EXPECT_EQ(argv(), QStringList { u"[lsjson][dav:]"_s });
    for (const FolderEntry &entry : entries) {
        SCOPED_TRACE(entry.name.toStdString());
        // rclone can report -1 as a size, as in the prepared listing further down; an entry must
        // never carry a negative one.
        EXPECT_GE(entry.size, 0);
        EXPECT_FALSE(entry.isSymlink);
        EXPECT_FALSE(entry.isAppBundle);
        EXPECT_TRUE(entry.remoteID.has_value());
    }
    EXPECT_TRUE(entries[0].isDir);
    EXPECT_FALSE(entries[2].isDir);
}

TEST_F(TwoPaneCloudListingTest, AMissingFolderFailsWithRclonesWordsCut)
{
    serveDav();
    auto model = makeModel();
    const QString text = failure(awaitFuture(model->listRcloneEntries(u"dav:missing/deeper"_s)));
    const QString lead = u"Couldn't list this folder. Details: "_s;
    ASSERT_TRUE(text.startsWith(lead)) << text.toStdString();
    // The limit of 300 characters applies to rclone's own words; the lead before them is not
    // counted.
    EXPECT_LE(text.size() - lead.size(), 300);
    EXPECT_TRUE(text.contains(u"not found"_s, Qt::CaseInsensitive)) << text.toStdString();
}

TEST_F(TwoPaneCloudListingTest, ANoticeOnStandardErrorBesideAGoodListingStillLists)
{
    plant(m_served, { u"one.txt"_s });
    serveDav();
    // The wrapper only tests whether this file exists, so it can be empty.
    ASSERT_TRUE(TreeFiles::writeFile(m_cloud.file(u"notice"_s), QByteArray()));
    auto model = makeModel();
    // With exit status 0 the listing is read from standard output, and text on standard error does
    // not make it a failure.
    EXPECT_EQ(names(listed(awaitFuture(model->listRcloneEntries(u"dav:"_s)))), QStringList { u"one.txt"_s });
}

TEST_F(TwoPaneCloudListingTest, CannedExitsGiveTheirTexts)
{
    const QString cut(1000, u'x');
    struct Case {
        const char *name;
        int status;
        QByteArray out;
        QByteArray err;
        bool hasRest;
        QString type;
        QString expected; // empty: an empty listing
    };
    // A status other than 0 is explained by the trimmed standard error, or by the number when no
    // usable text is left. The exception is s3 with hasRest set: there a missing folder, matched
    // in any letter case, is an empty listing. With status 0 the output must be an array whose
    // items all have a Name, a Size and an IsDir of the right type; one bad item rejects the whole
    // listing.
    const Case cases[] = {
        { "silent failure", 7, "", "  \n", true, u"webdav"_s, u"rclone exited with status 7."_s },
        { "error text trimmed",
            1,
            "",
            "\n  boom  \n",
            true,
            u"webdav"_s,
            u"Couldn't list this folder. Details: boom"_s },
        { "error text cut to 300",
            1,
            "",
            cut.toUtf8(),
            true,
            u"webdav"_s,
            u"Couldn't list this folder. Details: "_s + cut.left(300) },
        { "error text not UTF-8 counts as none",
            2,
            "",
            "\xff\xfe",
            true,
            u"webdav"_s,
            u"rclone exited with status 2."_s },
        { "s3 missing folder below the root", 3, "", "ERROR : Directory NOT FOUND", true, u"s3"_s, QString() },
        { "s3 missing root",
            3,
            "",
            "directory not found",
            false,
            u"s3"_s,
            u"Couldn't list this folder. Details: directory not found"_s },
        { "missing folder of another type",
            3,
            "",
            "directory not found",
            true,
            u"webdav"_s,
            u"Couldn't list this folder. Details: directory not found"_s },
        { "not JSON", 0, "hello", "", true, u"webdav"_s, u"Couldn't read the folder listing rclone returned."_s },
        { "an object, not an array",
            0,
            "{}",
            "",
            true,
            u"webdav"_s,
            u"Couldn't read the folder listing rclone returned."_s },
        { "Size missing",
            0,
            R"([{"Name":"a","IsDir":false}])",
            "",
            true,
            u"webdav"_s,
            u"Couldn't read the folder listing rclone returned."_s },
        { "IsDir missing",
            0,
            R"([{"Name":"a","Size":1}])",
            "",
            true,
            u"webdav"_s,
            u"Couldn't read the folder listing rclone returned."_s },
        { "Size of the wrong type",
            0,
            R"([{"Name":"a","Size":"1","IsDir":false}])",
            "",
            true,
            u"webdav"_s,
            u"Couldn't read the folder listing rclone returned."_s },
        { "one bad item fails all",
            0,
            R"([{"Name":"a","Size":1,"IsDir":false},{"Size":1,"IsDir":false}])",
            "",
            true,
            u"webdav"_s,
            u"Couldn't read the folder listing rclone returned."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        can(c.status, c.out, c.err);
        // The remote r needs no account, because the wrapper answers before the real rclone is
        // reached. The path is the same in every case, so the root is told from a folder below it
        // by hasRest alone.
        const ListResult result = TwoPaneWindowModel::runLsjson(m_wrapper, u"r:x"_s, c.hasRest, c.type);
        // listed() reports a failure if the result is an error, so an error text cannot pass for
        // an empty folder.
        if (c.expected.isEmpty())
            EXPECT_TRUE(listed(result).isEmpty());
        else
            EXPECT_EQ(failure(result), c.expected);
    }
}

TEST_F(TwoPaneCloudListingTest, ItemsAreFilteredSizedAndIdentified)
{
    // Of the eight items four are dropped: the two dot names, the blank one and the keep file,
    // which is recognised even with spaces around it. An unknown field such as Extra does no harm.
    can(0,
        R"([{"Name":".","Size":0,"IsDir":true},{"Name":"..","Size":0,"IsDir":true},{"Name":"  ","Size":0,"IsDir":false},
            {"Name":" .velmora-keep ","Size":3,"IsDir":false},{"Name":" spaced ","Size":-1,"IsDir":true,"Path":"p/spaced"},
            {"Name":"twin","Size":5,"IsDir":false,"ID":"id-1","Path":"p/twin"},{"Name":"twin","Size":6,"IsDir":false,"ID":"id-2"},
            {"Name":"<i>plain</i>\nline","Size":1,"IsDir":false,"Extra":[1,2]}])",
        "");
    const QList<FolderEntry> entries = listed(TwoPaneWindowModel::runLsjson(m_wrapper, u"r:"_s, false, QString()));
    // Names that stay are kept as they are, with their spaces, markup and line break. This has to
    // stop the test on failure, since the checks below index into the list.
    ASSERT_EQ(names(entries), (QStringList { u" spaced "_s, u"<i>plain</i>\nline"_s, u"twin"_s, u"twin"_s }));
    // The size of -1 in the listing becomes 0.
    EXPECT_EQ(entries[0].size, 0);
    // The identity is the ID if there is one, else the Path, else the Name. The first twin has
    // both an ID and a Path and gets id-1, this folder has only a Path, and the marked-up name has
    // neither.
    EXPECT_EQ(entries[0].remoteID, u"p/spaced"_s);
    EXPECT_EQ(entries[1].remoteID, u"<i>plain</i>\nline"_s);
    EXPECT_EQ(entries[2].remoteID, u"id-1"_s);
    EXPECT_EQ(entries[3].remoteID, u"id-2"_s);
    // Two items with the same name in one folder must stay distinct entries.
    EXPECT_NE(entries[2], entries[3]);
}

TEST_F(TwoPaneCloudListingTest, NoRcloneAndNoProgramGiveTheirTexts)
{
    auto model = makeModel();
    EXPECT_EQ(failure(awaitFuture(model->listRcloneEntries(u"no-colon"_s))), u"Invalid cloud path."_s);
    const QString notProgram = m_cloud.file(u"not-a-program"_s);
    // Without the execute bit the program cannot be started at all, which gives a different text
    // from one that runs and exits with an error.
    ASSERT_TRUE(TreeFiles::writeFile(notProgram, "plain", 0644));
    EXPECT_TRUE(failure(TwoPaneWindowModel::runLsjson(notProgram, u"r:"_s, false, QString()))
                    .startsWith(u"Couldn't run rclone: "_s));
    // Both lookups have to fail: the only candidate does not exist, and the command path is an
    // empty folder. With PATH left alone, an rclone installed on the machine could still be found.
    PlatformTools::setRcloneCandidatesForTesting(QStringList { notProgram + u".missing"_s });
    m_env.set("PATH", folder(u"empty-path"_s));
    EXPECT_EQ(failure(awaitFuture(model->listRcloneEntries(u"dav:"_s))),
        u"rclone isn't installed. Install with: "_s + PlatformTexts::installCommand(u"rclone"_s));
}

TEST_F(TwoPaneCloudListingTest, ALongListingArrivesInChunksAndAStaleFillLeavesTheNewFolderAlone)
{
    QStringList files;
    // f00 to f30, one file more than the first chunk of 30 holds.
    for (int i = 0; i < 31; ++i)
        files.append(u"f%1"_s.arg(i, 2, 10, QChar(u'0')));
    plant(m_served, files);
    serveDav();
    auto model = makeModel();
    model->showInRightPane(u"dav:"_s);
    // The loading state and its titles are checked before any waiting, so they have to be set
    // within showInRightPane.
    EXPECT_TRUE(model->rightLoading());
    EXPECT_EQ(model->fetchingTitle(), u"Fetching from Cloud · dav"_s);
    EXPECT_EQ(model->fetchingSubtitle(), u"Root of dav"_s);
    ASSERT_TRUE(waitForRightPane(*model));
    EXPECT_EQ(model->rightEntries().size(), 30);
    // The next chunk is due 25 ms after the first: at 24 ms there are still 30 entries, and one
    // more millisecond brings the last.
    m_timers.advance(std::chrono::milliseconds(24));
    EXPECT_EQ(model->rightEntries().size(), 30);
    m_timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(model->rightEntries().size(), 31);
    EXPECT_FALSE(model->rightError().has_value());

    // Again, and the user leaves for a local folder after the first chunk.
    const QString local = folder(u"local"_s);
    plant(local, { u"mine"_s });
    model->reloadRightPane();
    ASSERT_TRUE(waitForRightPane(*model));
    // Shows that the reload started over and that one entry is still to come; without a pending
    // chunk the jump below would prove nothing.
    ASSERT_EQ(model->rightEntries().size(), 30);
    model->jump(Side::Right, local);
    // Well past the 25 ms at which the old chunk was due. Had it survived the jump, f30 would now
    // stand beside the local file.
    m_timers.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(names(model->rightEntries()), QStringList { u"mine"_s });
}

} // namespace
