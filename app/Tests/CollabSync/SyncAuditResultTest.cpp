/*
 * Checks whether a folder may be synced and what an audit reports about it. A path is first judged
 * by syncBlockReason, and a refusal gives a sentence with all figures at 0. Otherwise a walk
 * counts the files, du supplies the size, and isLargeFolder judges both. Expected sizes come from
 * a real du or from a scripted one put in its place through PlatformTools, a setting the fixture
 * clears after each test. The last test makes its checks in a child process under another user,
 * because root can read every folder.
 */
#include "CollabSync/SyncAuditResult.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Foundation/PerMacFolder.h"
#include "Platform/PlatformTools.h"
#include "Support/DriveFixture.h"
#include "Support/FileChecks.h"
#include "Support/TempHome.h"
#include "Support/TestUser.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The tests compare whole sentences, so a change of wording has to be made here too, and the
// sentence tells which rule refused a path.
const QString kHomeSentence = u"Choose a specific folder, not your whole Home folder."_s;
const QString kRootSentence = u"Choose a folder a few levels deep — not a disk or system root."_s;
const QString kManagedSentence = u"This folder is managed by Velmora's relocation. Pick a regular folder instead."_s;
const QString kUnsyncableSentence = u"This folder can't be synced. Pick one inside your own documents or projects."_s;

SyncAuditResult auditNow(const QString &path, const QStringList &excludes = {})
{
    // Waits for the future to finish, so callers can treat the audit as a plain function.
    QFuture<SyncAuditResult> future = SyncAuditResult::audit(path, excludes);
    future.waitForFinished();
    return future.result();
}

// What `du -sk` says of the folder, in bytes, run here independently of the code under test.
qint64 duBytes(const QString &path)
{
    QString output;
    TreeFiles::run(u"/usr/bin/du"_s, { u"-sk"_s, u"--"_s, path }, &output);
    // du prints the total in kibibytes, a tab and the path, so 12 before the tab gives 12288.
    // Empty output or text that is no number gives 0.
    return output.section(u'\t', 0, 0).toLongLong() * 1024;
}

class SyncAuditTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // The override lives outside the fixture object, so without this reset a scripted du would
        // stay in place for the next test.
        PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
    }

    QString folder(const QString &relative)
    {
        const QString path = home.file(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // A stand-in du with this shell body.
    void fakeDu(const QByteArray &body)
    {
        const QString path = tools.filePath(u"du"_s);
        // The script receives -sk, -- and the path, which is why the bodies below print $3. Mode
        // 0755 makes it executable.
        ASSERT_TRUE(TreeFiles::writeFile(path, "#!/bin/sh\n" + body + '\n', 0755));
        PlatformTools::setToolPathForTesting(Tool::Du, path);
    }

    TempHome home;
    // Holds the scripts and their output apart from the audited folders, so they do not change a
    // count.
    QTemporaryDir tools;
};

TEST_F(SyncAuditTest, RefusesHomeRootsManagedAndProtectedFolders)
{
    const QString h = home.path();
    ASSERT_TRUE(QDir().mkpath(h + u"/.config"_s));
    // Gives the documents and public folders localized names. The table then expects Documents and
    // Dokumente to be refused alike.
    ASSERT_TRUE(TreeFiles::writeFile(h + u"/.config/user-dirs.dirs"_s,
        "# written by xdg-user-dirs-update\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_PUBLICSHARE_DIR=\"$HOME/Öffentlich\"\n"));
    folder(u"Documents/Project"_s);
    folder(u"Dokumente"_s);
    folder(u"Dokumente/Arbeit"_s);
    folder(u"Code/clients/acme"_s);
    ASSERT_TRUE(TreeFiles::writeFile(h + u"/Code/notes.txt"_s, "x"));
    // One link leads to home and the next to an ordinary project. The target decides, so the first
    // is refused and the second accepted.
    ASSERT_TRUE(TreeFiles::makeLink(h, h + u"/Code/home-link"_s));
    ASSERT_TRUE(TreeFiles::makeLink(h + u"/Code/clients/acme"_s, h + u"/Code/acme-link"_s));
    const QString perMac = perMacFolder(h + u"/drive"_s) + u"/Projects/deep"_s;
    ASSERT_TRUE(QDir().mkpath(perMac));
    const QString user = qEnvironmentVariable("USER", u"root"_s);

    struct Case {
        QString path;
        std::optional<QString> sentence;
    };
    // Rows without a sentence are accepted. The standard folders are refused themselves, but not
    // what lies in them, so Documents fails and Documents/Project passes. A trailing slash, a
    // single dot or a double dot does not get around a rule: Code/.. is home. A missing folder and
    // a plain file get the same sentence as a standard folder.
    const Case cases[] = {
        { u"/"_s, kRootSentence },
        { u"/Volumes"_s, kRootSentence },
        { u"/Volumes/Drive"_s, kRootSentence },
        { u"/Applications/Tools"_s, kRootSentence },
        { u"/Users/someone-else"_s, kRootSentence },
        { u"/media/"_s + user, kRootSentence },
        { u"/run/media/"_s + user, kRootSentence },
        { h, kHomeSentence },
        { h + u"/"_s, kHomeSentence },
        { h + u"/Code/.."_s, kHomeSentence },
        { h + u"/Code/home-link"_s, kHomeSentence },
        { h + u"/Documents"_s, kUnsyncableSentence },
        { h + u"/Documents/"_s, kUnsyncableSentence },
        { h + u"/./Documents"_s, kUnsyncableSentence },
        { h + u"/Dokumente"_s, kUnsyncableSentence },
        { h + u"/Öffentlich"_s, kUnsyncableSentence },
        { h + u"/Videos"_s, kUnsyncableSentence },
        { h + u"/Desktop"_s, kUnsyncableSentence },
        { h + u"/.config"_s, kUnsyncableSentence },
        { h + u"/.local/share"_s, kUnsyncableSentence },
        { h + u"/.cache"_s, kUnsyncableSentence },
        { h + u"/Library"_s, kUnsyncableSentence },
        { h + u"/Code/missing/folder"_s, kUnsyncableSentence },
        { h + u"/Code/notes.txt"_s, kUnsyncableSentence },
        { perMac, kManagedSentence },
        { h + u"/.velmora/state/collab-sync"_s, kManagedSentence },
        { h + u"/Documents/Project"_s, std::nullopt },
        { h + u"/Dokumente/Arbeit"_s, std::nullopt },
        { h + u"/Code/clients/acme"_s, std::nullopt },
        { h + u"/Code/acme-link"_s, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The direct call and the audit have to give the same verdict for a path.
        EXPECT_EQ(syncBlockReason(c.path), c.sentence);
        const SyncAuditResult result = auditNow(c.path);
        EXPECT_EQ(result.path, standardizedPath(c.path));
        EXPECT_EQ(result.blockReason, c.sentence);
        if (c.sentence) {
            // A refused folder is not measured: its figures stay 0 even though home, for one,
            // holds files.
            EXPECT_EQ(result.sizeBytes, 0);
            EXPECT_EQ(result.fileCount, 0);
            EXPECT_EQ(result.skippedCount, 0);
            EXPECT_FALSE(result.isLarge);
        }
    }
}

TEST_F(SyncAuditTest, RefusesTheDrivesMountPoint)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    // More than two components, so the refusal below has to come from the mount point and not from
    // a short path.
    ASSERT_GT(drive.path().split(u'/', Qt::SkipEmptyParts).size(), 2);
    EXPECT_EQ(syncBlockReason(drive.path()), kRootSentence);
    const QString inside = drive.path() + u"/Shared/Project"_s;
    ASSERT_TRUE(QDir().mkpath(inside));
    EXPECT_EQ(syncBlockReason(inside), std::nullopt);
}

TEST_F(SyncAuditTest, CountsAProjectFolderAsTheWalkAndDuSeeIt)
{
    const QString root = folder(u"Code/clients/acme/site"_s);
    const QString outside = folder(u"Elsewhere"_s);
    // Paths are built as bytes because one of the names is not UTF-8 and has no QString form.
    const QByteArray base = QFile::encodeName(root);
    struct Entry {
        QByteArray relative;
        // Counted files raise fileCount, Skipped ones raise skippedCount, and Unseen ones show up
        // in neither figure.
        enum { Counted, Skipped, Unseen } kind;
    };
    // Skipped are conflict copies and matches of the two excludes, where Caches also covers what
    // lies deeper in it. Unseen are dot names, names listed in .hidden and the contents of bundles
    // such as Tool.app; Notes.RTFD shows that the case of the extension does not matter. The table
    // gives 5 counted, 5 skipped and 7 unseen files.
    const Entry entries[] = {
        { "index.html", Entry::Counted },
        { "src/app.js", Entry::Counted },
        { "src/deep/a/b/c/d/e/f/g/h/leaf.txt", Entry::Counted },
        { "-rf \n'\"$(name).txt", Entry::Counted },
        { "not-utf8-\xff\xfe.bin", Entry::Counted },
        { "src/app.js.conflict-2024-05-01", Entry::Skipped },
        { "notes.conflict-1.txt", Entry::Skipped },
        { "build/out.tmp", Entry::Skipped },
        { "Caches/blob", Entry::Skipped },
        { "Caches/inner/more", Entry::Skipped },
        { ".env", Entry::Unseen },
        { ".git/config", Entry::Unseen },
        { ".git/objects/ab/cdef", Entry::Unseen },
        { "secret.txt", Entry::Unseen },
        { "private/inside.txt", Entry::Unseen },
        { "Tool.app/Contents/MacOS/tool", Entry::Unseen },
        { "Notes.RTFD/TXT.rtf", Entry::Unseen },
    };
    int counted = 0;
    int skipped = 0;
    for (const Entry &entry : entries) {
        const QByteArray path = base + '/' + entry.relative;
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/')))));
        ASSERT_TRUE(TreeFiles::writeFile(path, QByteArray(3000, 'x')));
        // The comparison adds 1 or 0, so the expected totals follow the table when entries are
        // added.
        counted += entry.kind == Entry::Counted;
        skipped += entry.kind == Entry::Skipped;
    }
    // Listed in .hidden: left out like a dot name.
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/.hidden"_s, "secret.txt\nprivate\r\n"));
    // Links count nowhere and are never followed; nor do FIFOs.
    ASSERT_TRUE(TreeFiles::writeFile(outside + u"/a.txt"_s, "a"));
    // With two files in there, following linked-folder would raise the count by 2.
    ASSERT_TRUE(TreeFiles::writeFile(outside + u"/b.txt"_s, "b"));
    ASSERT_TRUE(TreeFiles::makeLink(outside, root + u"/linked-folder"_s));
    ASSERT_TRUE(TreeFiles::makeLink(root + u"/index.html"_s, root + u"/linked-file.html"_s));
    ASSERT_TRUE(TreeFiles::run(u"/usr/bin/mkfifo"_s, { root + u"/pipe"_s }));

    // The trailing slash is passed in but must be gone from the reported path.
    const SyncAuditResult result = auditNow(root + u"/"_s, { u"*.tmp"_s, u"Caches"_s });
    EXPECT_EQ(result.path, root);
    EXPECT_EQ(result.blockReason, std::nullopt);
    EXPECT_EQ(result.fileCount, counted);
    EXPECT_EQ(result.skippedCount, skipped);
    EXPECT_EQ(result.sizeBytes, duBytes(root));
    // The size covers the whole tree, skipped and unseen files included: 17 files of 3000 bytes
    // alone make 51000.
    EXPECT_GT(result.sizeBytes, 17 * 3000);
    EXPECT_FALSE(result.isLarge);
    EXPECT_EQ(countSyncFiles(root, { u"*.tmp"_s, u"Caches"_s }), result);
    // A name that is not UTF-8 has no QString spelling the temporary folder could remove it by.
    EXPECT_TRUE(TreeFiles::run(u"/bin/rm"_s, { u"-rf"_s, u"--"_s, root }));
}

TEST_F(SyncAuditTest, LargeAtMoreThanFiftyThousandFilesOrTwentyFiveGibibytes)
{
    // Both limits are exclusive and passing either one is enough: 25 × 1024 × 1024 × 1024 =
    // 26843545600 bytes is not large, one byte more is.
    EXPECT_FALSE(SyncAuditResult::isLargeFolder(50000, 0));
    EXPECT_TRUE(SyncAuditResult::isLargeFolder(50001, 0));
    EXPECT_FALSE(SyncAuditResult::isLargeFolder(0, 26843545600));
    EXPECT_TRUE(SyncAuditResult::isLargeFolder(0, 26843545601));

    const QString root = folder(u"Data/sets/many"_s);
    const QByteArray base = QFile::encodeName(root);
    for (int i = 0; i < 50000; ++i) {
        // Spreads 50000 files over d0 to d49, 1000 in each. A folder is made at the first index of
        // its group, so index 1000 creates d1 before writing f1000. The files are empty, which
        // leaves the count as the figure that decides.
        const QByteArray folderName = base + "/d" + QByteArray::number(i / 1000);
        if (i % 1000 == 0) {
            ASSERT_EQ(::mkdir(folderName.constData(), 0755), 0);
        }
        ASSERT_TRUE(TreeFiles::writeFile(folderName + "/f" + QByteArray::number(i), QByteArray()));
    }
    SyncAuditResult result = auditNow(root);
    EXPECT_EQ(result.fileCount, 50000);
    EXPECT_FALSE(result.isLarge);
    ASSERT_TRUE(TreeFiles::writeFile(base + "/one-more", QByteArray()));
    result = auditNow(root);
    EXPECT_EQ(result.fileCount, 50001);
    EXPECT_TRUE(result.isLarge);

    // du counts whole kibibytes: 25 GiB exactly is not large, the next kibibyte is.
    const QString small = folder(u"Data/sets/small"_s);
    ASSERT_TRUE(TreeFiles::writeFile(small + u"/a"_s, "a"));
    // 26214400 × 1024 = 26843545600, the limit itself; the second script reports one kibibyte
    // more, which is 26843546624.
    fakeDu("printf '26214400\\t%s\\n' \"$3\"");
    result = auditNow(small);
    EXPECT_EQ(result.sizeBytes, 26843545600);
    EXPECT_FALSE(result.isLarge);
    fakeDu("printf '26214401\\t%s\\n' \"$3\"");
    result = auditNow(small);
    EXPECT_EQ(result.sizeBytes, 26843546624);
    EXPECT_TRUE(result.isLarge);
}

TEST_F(SyncAuditTest, SizeIsZeroWhenDuIsMissingOrSaysNothingThatParses)
{
    const QString root = folder(u"Code/team/app"_s);
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a"_s, QByteArray(5000, 'a')));
    struct Case {
        const char *name;
        std::optional<QByteArray> duBody; // none: no program at the path
        qint64 bytes;
    };
    // The number before the tab is used with blanks removed, so the padded 7 gives 7168. An exit
    // status of 1 does not void a printed total, so 12 still gives 12288. A negative number,
    // words, invalid UTF-8 and no output at all give 0.
    const Case cases[] = {
        { "no du", std::nullopt, 0 },
        { "words instead of a number", QByteArray("echo 'total: lots'"), 0 },
        { "a negative number", QByteArray("printf -- '-4\\t%s\\n' \"$3\""), 0 },
        { "no output", QByteArray("exit 0"), 0 },
        { "not UTF-8", QByteArray("printf '\\377\\t/x\\n'"), 0 },
        { "a total with exit status 1", QByteArray("printf '12\\t%s\\n' \"$3\"; exit 1"), 12 * 1024 },
        { "blanks around the number", QByteArray("printf '  7 \\t%s\\n' \"$3\""), 7 * 1024 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.duBody)
            fakeDu(*c.duBody);
        else
            PlatformTools::setToolPathForTesting(Tool::Du, tools.filePath(u"missing/du"_s));
        EXPECT_EQ(folderSizeBytes(root), c.bytes);
        const SyncAuditResult result = auditNow(root);
        EXPECT_EQ(result.sizeBytes, c.bytes);
        // The walk does not depend on du, so the one file is counted in every case.
        EXPECT_EQ(result.fileCount, 1);
    }
}

TEST_F(SyncAuditTest, DuGetsThePathAsOneArgumentAfterTheEndOfOptions)
{
    // The blank, the newline and the quotes would break the path apart if it were pasted into a
    // shell command.
    const QString root = folder(u"Code/-x \n'\"odd"_s);
    ASSERT_TRUE(TreeFiles::writeFile(root + u"/a"_s, QByteArray(9000, 'a')));
    EXPECT_EQ(folderSizeBytes(root), duBytes(root));
    // Rules out that the comparison above held because both sides were 0.
    EXPECT_GT(folderSizeBytes(root), 0);

    const QString argsFile = tools.filePath(u"args"_s);
    // Each argument is written with a NUL after it, since the path itself contains a newline; the
    // value of LC_ALL is appended at the end.
    fakeDu("for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(argsFile)
        + "'; echo \"$LC_ALL\" >> '" + QFile::encodeName(argsFile) + "'");
    // Called for the file the script writes; the returned size is not looked at.
    folderSizeBytes(root);
    // The NUL bytes are added as separate values because a plain literal would end at the first
    // one. The closing C shows that du is started with LC_ALL set to C.
    EXPECT_EQ(FileChecks::contentOf(argsFile),
        "-sk" + QByteArray(1, '\0') + "--" + QByteArray(1, '\0') + QFile::encodeName(root) + '\0' + "C\n");
}

// As the unprivileged user: a folder it cannot read counts nothing and is still measured, and
// an unreadable folder inside a readable one costs only its own files.
TEST(SyncAuditAsUserTest, UnreadableFoldersCountNothingAndAreStillMeasured)
{
    // The test body runs twice. The first run prepares the folders and starts the second as the
    // other user, which takes this branch and returns before the setup.
    if (TestUser::isChild()) {
        const QString locked = QDir::homePath() + u"/Work/team/locked"_s;
        const SyncAuditResult lockedResult = countSyncFiles(locked, {});
        EXPECT_EQ(lockedResult.fileCount, 0);
        EXPECT_EQ(lockedResult.skippedCount, 0);
        // du can still report the locked folder itself, so the size is above 0 although nothing
        // inside can be read.
        EXPECT_GT(lockedResult.sizeBytes, 0);
        const QString mixed = QDir::homePath() + u"/Work/team"_s;
        QFuture<SyncAuditResult> future = SyncAuditResult::audit(mixed, {});
        future.waitForFinished();
        const SyncAuditResult mixedResult = future.result();
        EXPECT_EQ(mixedResult.blockReason, std::nullopt);
        // These are a.txt and b.txt, 4096 bytes each. The files below locked are missing from the
        // count, and the folder does not block the audit.
        EXPECT_EQ(mixedResult.fileCount, 2);
        EXPECT_GE(mixedResult.sizeBytes, 2 * 4096);
        return;
    }
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    const QString team = home.file(u"Work/team"_s);
    ASSERT_TRUE(QDir().mkpath(team + u"/locked/inner"_s));
    // Only Work and team are handed to the test user; locked keeps the owner that created it,
    // which the mode set below relies on.
    for (const QString &path : { home.file(u"Work"_s), team })
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), user.uid(), user.gid()), 0);
    for (const QString &name : { u"a.txt"_s, u"b.txt"_s }) {
        ASSERT_TRUE(TreeFiles::writeFile(team + u'/' + name, QByteArray(4096, 'x')));
        ASSERT_EQ(::chown(QFile::encodeName(team + u'/' + name).constData(), user.uid(), user.gid()), 0);
    }
    ASSERT_TRUE(TreeFiles::writeFile(team + u"/locked/inner/secret.txt"_s, QByteArray(4096, 's')));
    ASSERT_TRUE(TreeFiles::writeFile(team + u"/locked/top.txt"_s, QByteArray(4096, 's')));
    // Owned by root, open to no one else.
    ASSERT_EQ(::chmod(QFile::encodeName(team + u"/locked"_s).constData(), 0700), 0);
    const TestUser::Outcome outcome = user.runCurrentTest(home);
    // Failed checks in the child show up here through its exit code, so its output is printed
    // along with the failure.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output.toStdString();
}

} // namespace
