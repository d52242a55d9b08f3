/*
 * Runs the ditto tool that PlatformTools names as a separate process and judges it by exit status,
 * error text and what lands on disk. The copy tests build trees on a mounted DriveFixture, then
 * read source and copy back through find, stat and getfattr and compare the two. The archive tests
 * work in a TempHome and compare tree digests or the list of unpacked items. Order matters when a
 * tree is built: times are stamped after the content is in place, because a new entry renews its
 * folder's time, and folders are made read-only last.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include "Platform/PlatformTools.h"
#include "Platform/Xattr.h"
#include "Relocation/TreeDigest.h"
#include "Relocation/TreeQuickCompare.h"
#include "Support/DriveFixture.h"
#include "Support/FixtureApp.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// The status is the tool's exit code, -1 when it did not start or finish in time, or -2 when it
// crashed. Both negative values differ from the 0 and 1 the tests expect, so a crash cannot pass
// as a refusal.
struct DittoRun {
    int status = -1;
    QString err;
};

DittoRun ditto(const QStringList &args)
{
    QProcess process;
    process.start(PlatformTools::path(Tool::Ditto), args);
    DittoRun run;
    // A failed start also ends here, with err left empty. When the time runs out, QProcess's
    // destructor kills the child that is still running.
    if (!process.waitForFinished(120000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A program's output, run in `folder`, its lines sorted.
QStringList sortedOutput(const QString &program, const QStringList &args, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    // A failure comes back as one bracketed line carrying the program's error text. Two equal
    // failures would compare equal, so the tests also look for a known line in the source's
    // output.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return { u"<"_s + program + u" failed: "_s + QString::fromUtf8(process.readAllStandardError()) + u'>' };
    // A file name with a newline in it splits into two entries here, in the same way for source
    // and copy.
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// Acts on a link itself, not its target. The length is passed on its own, so a value may hold zero
// bytes, and the flag 0 creates the attribute or replaces one that exists.
bool setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    return ::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(), value.size(), 0) == 0;
}

// The attributes getfattr dumps for every item below the folder, one "<path>\t<name>=<value>"
// line each, sorted (the walk's order is the folders' own).
QStringList attributeDump(const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Starting at "." inside the folder gives relative paths, so the dumps of two trees can be
    // compared directly. Hex keeps a binary value on one line, and -h reads links themselves.
    // Without a name pattern, getfattr shows the user namespace.
    process.start(u"getfattr"_s, { u"-R"_s, u"-d"_s, u"-h"_s, u"-e"_s, u"hex"_s, u"."_s });
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return { u"<getfattr failed>"_s };
    QStringList dump;
    QString current;
    for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // The marker is 8 characters long, so mid(8) leaves the path, which then goes in front of
        // the attribute lines that follow. "# file: Contents/MacOS/run" and
        // "user.velmora.kept=0x7600616c" become one entry with a tab between path and name.
        if (line.startsWith(u"# file: "_s))
            current = line.mid(8);
        else
            dump << current + u'\t' + line;
    }
    dump.sort();
    return dump;
}

// A bundle-like tree with what a copy can lose: modes (set-uid included), an owner, hard
// links, relative, absolute and dangling links, an empty file, an odd name, a FIFO, user
// attributes (quarantine among them), a folder's own attribute and old times everywhere.
void makeVariedTree(const QString &root)
{
    const QString contents = root + u"/Contents"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(contents + u"/MacOS"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(contents + u"/Resources/Deep/er"_s));
    ASSERT_TRUE(TreeFiles::makeFolder(contents + u"/Frameworks/Core.framework/Versions/A"_s));
    ASSERT_TRUE(TreeFiles::writeFile(contents + u"/MacOS/run"_s, "#!/bin/sh\n", 0755));
    ASSERT_TRUE(TreeFiles::writeFile(contents + u"/MacOS/helper"_s, "helper", 04755));
    ASSERT_TRUE(TreeFiles::writeFile(contents + u"/Resources/empty"_s, "", 0600));
    ASSERT_TRUE(TreeFiles::writeFile(contents + u"/Resources/a b \"q\" $x\nline"_s, "odd", 0640));
    ASSERT_TRUE(TreeFiles::writeFile(contents + u"/Frameworks/Core.framework/Versions/A/Core"_s, "core", 0755));
    ASSERT_TRUE(TreeFiles::makeLink(u"A"_s, contents + u"/Frameworks/Core.framework/Versions/Current"_s));
    ASSERT_TRUE(TreeFiles::makeLink(u"Versions/Current/Core"_s, contents + u"/Frameworks/Core.framework/Core"_s));
    ASSERT_TRUE(TreeFiles::makeLink(u"/etc/hostname"_s, contents + u"/Resources/absolute"_s));
    ASSERT_TRUE(TreeFiles::makeLink(u"nowhere"_s, contents + u"/Resources/dangling"_s));
    QByteArray big(300 * 1024, Qt::Uninitialized);
    // The product is 64 bits wide and its bits 13 to 20 become the byte: i = 1 gives 324027, whose
    // low byte is 187. The pattern does not repeat within the 307200 bytes, so a misplaced block
    // would change the file.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    ASSERT_TRUE(TreeFiles::writeFile(contents + u"/Resources/Deep/er/data.bin"_s, big, 0640));
    // Both names now share one inode, so mode, owner, time and attributes are common to them and
    // the link count is 2.
    ASSERT_EQ(::link(QFile::encodeName(contents + u"/Resources/Deep/er/data.bin"_s).constData(),
                  QFile::encodeName(contents + u"/Resources/hard"_s).constData()),
        0);
    // The umask applies here, unlike with chmod: 0620 becomes 0600 under a umask of 022. The test
    // compares with the mode the source really has, so either result will do.
    ASSERT_EQ(::mkfifo(QFile::encodeName(contents + u"/Resources/pipe"_s).constData(), 0620), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(contents + u"/Resources/Deep"_s).constData(), 0750), 0);
    // Giving a file to another owner needs root, which the calling test checks first. The numeric
    // ids need no matching account.
    ASSERT_EQ(::lchown(QFile::encodeName(contents + u"/Resources/empty"_s).constData(), 12345, 23456), 0);
    ASSERT_TRUE(setAttribute(contents + u"/MacOS/run"_s, "user.com.apple.quarantine", "0081;5f;Safari;"));
    // The explicit size of 4 carries the zero byte; built from the literal alone, the value would
    // end after "v".
    ASSERT_TRUE(setAttribute(contents + u"/MacOS/run"_s, "user.velmora.kept", QByteArray("v\0al", 4)));
    ASSERT_TRUE(setAttribute(root, "user.com.apple.quarantine", "0081;5f;Safari;"));
    ASSERT_TRUE(setAttribute(root, "user.velmora.folder", "f"));
    // The attribute belongs to the inode, so getfattr lists it under data.bin and under hard.
    ASSERT_TRUE(setAttribute(contents + u"/Resources/Deep/er/data.bin"_s, "user.velmora.big", QByteArray(600, 'x')));
    // Old times, nanoseconds kept, on everything, links included.
    QProcess touch;
    // Without -h, touch would follow the links: it would change the time of /etc/hostname and
    // create a file where the dangling link points. This step comes last because entries added
    // later would renew their folders' times.
    touch.start(
        u"find"_s, { root, u"-exec"_s, u"touch"_s, u"-h"_s, u"-d"_s, u"2021-02-03 04:05:06.789"_s, u"{}"_s, u"+"_s });
    ASSERT_TRUE(touch.waitForFinished(60000));
    // With the "+" form, find itself exits non-zero when a touch fails, so this one code covers
    // the whole tree.
    ASSERT_EQ(touch.exitCode(), 0) << touch.readAllStandardError().toStdString();
}

// A copy on the ext4 drive matches its source item for item: what quickCompare looks at, the
// attributes getfattr shows (less the quarantine) and mode, link count, time and owner.
TEST(DittoStandInTest, CopiesAVariedTreeWithEverythingButTheQuarantine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "owners and set-uid modes are copied only as root";
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString source = drive.path() + u"/Varied.app"_s;
    const QString copy = drive.path() + u"/Copy/Varied.app"_s;
    makeVariedTree(source);
    // An ASSERT inside a helper leaves just the helper, so the test has to stop here itself when
    // the tree is incomplete.
    if (HasFatalFailure())
        return;
    // Just the parent is made. The copy must not exist yet, so ditto creates the bundle folder,
    // and its mode and time, rather than merging.
    ASSERT_TRUE(TreeFiles::makeFolder(drive.path() + u"/Copy"_s));

    const DittoRun run = ditto({ u"--rsrc"_s, u"--noqtn"_s, source, copy });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty());

    // The optional is checked first, so a comparison without a result is not taken for one without
    // differences.
    const auto differences = TreeQuickCompare::quickCompare(source, copy);
    ASSERT_TRUE(differences.has_value());
    for (const TreeQuickCompare::Difference &d : *differences)
        ADD_FAILURE() << d.path.toStdString() << ": " << d.reason.text().toStdString();
    QStringList expected;
    int quarantined = 0;
    for (const QString &line : attributeDump(source)) {
        // The leading tab ties the match to the attribute name and keeps paths out of it. Dropping
        // lines leaves the rest sorted, so expected can be compared with the copy's dump as it is.
        if (line.contains(u"\tuser.com.apple.quarantine="_s))
            ++quarantined;
        else
            expected << line;
    }
    // The quarantine was set on the bundle folder and on MacOS/run. Counting both shows that the
    // source had something to drop; otherwise their absence from the copy would prove nothing.
    EXPECT_EQ(quarantined, 2);
    // The bytes are 76 for "v", 00, 61 for "a" and 6c for "l", so the value got past the zero byte
    // when the source was made.
    EXPECT_TRUE(expected.contains(u"Contents/MacOS/run\tuser.velmora.kept=0x7600616c"_s))
        << expected.join(u'\n').toStdString();
    EXPECT_EQ(attributeDump(copy), expected);
    const QStringList statArgs {
        u"."_s, u"-exec"_s, u"stat"_s, u"-c"_s, u"%n %a %h %Y %y %u:%g %F"_s, u"{}"_s, u"+"_s
    };
    const QStringList sourceFacts = sortedOutput(u"find"_s, statArgs, source);
    EXPECT_EQ(sortedOutput(u"find"_s, statArgs, copy), sourceFacts);
    // The second name shows data.bin's mode 640 and a count of 2. This also proves that find and
    // stat gave real output and not a failure line.
    EXPECT_TRUE(sourceFacts.join(u'\n').contains(u"./Contents/Resources/hard 640 2 "_s));
}

// Many files in many folders, copied several at a time, keep what one at a time kept: hard
// links that span folders stay links of one file, a read-only folder gets its files and then
// its mode, every folder keeps its time although files land in it after it was made, and a file
// larger than one kernel copy keeps its bytes.
TEST(DittoStandInTest, ManyFilesInFlightKeepLinksModesTimesAndAttributes)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    const QString source = drive.path() + u"/Wide.app"_s;
    const QString copy = drive.path() + u"/Copy/Wide.app"_s;
    // Makes 30 folders of 40 files. The text differs by place and length: file 3 in folder 2 holds
    // "2003" four times, 16 bytes. Files 0, 10, 20 and 30 of a folder also get an attribute.
    for (int folder = 0; folder < 30; ++folder) {
        const QString name = source + u"/Contents/Resources/"_s + QString::number(folder);
        ASSERT_TRUE(TreeFiles::makeFolder(name));
        for (int file = 0; file < 40; ++file) {
            const QString path = name + u"/item"_s + QString::number(file);
            ASSERT_TRUE(TreeFiles::writeFile(
                path, QByteArray::number(folder * 1000 + file).repeated(file + 1), file % 3 == 0 ? 0755 : 0640));
            if (file % 10 == 0)
                ASSERT_TRUE(setAttribute(path, "user.velmora.n", QByteArray::number(file)));
        }
        // Three names of one file, in three folders.
        if (folder >= 2) {
            // Folder 7 gets twin1 for item7 of folder 6 and twin2 for item7 of folder 5. At the
            // ends of the range a file has fewer names: item7 of folder 29 keeps its single one.
            for (const int back : { 1, 2 }) {
                const QString first = source + u"/Contents/Resources/"_s + QString::number(folder - back) + u"/item7"_s;
                ASSERT_EQ(::link(QFile::encodeName(first).constData(),
                              QFile::encodeName(name + u"/twin"_s + QString::number(back)).constData()),
                    0);
            }
        }
    }
    QByteArray big(24 << 20, '\0');
    // Marks the first byte of each 4096-byte page with the low byte of the page number, so
    // neighbouring pages differ. The marks repeat after 256 pages, or 1 MiB: pages 1 and 257 both
    // start with 1.
    for (qsizetype i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>(i >> 12);
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/Contents/Resources/7/big.bin"_s, big, 0644));
    QProcess touch;
    touch.start(u"find"_s,
        { source, u"-exec"_s, u"touch"_s, u"-h"_s, u"-d"_s, u"2020-05-06 07:08:09.123456789"_s, u"{}"_s, u"+"_s });
    ASSERT_TRUE(touch.waitForFinished(60000));
    ASSERT_EQ(touch.exitCode(), 0);
    // Closing comes after writing and stamping, since 0555 keeps a user other than root from
    // adding entries. chmod leaves the modification time just set alone.
    for (const QString &closed : { u"/Contents/Resources/3"_s, u"/Contents/Resources/12"_s, u"/Contents"_s })
        ASSERT_EQ(::chmod(QFile::encodeName(source + closed).constData(), 0555), 0);
    ASSERT_TRUE(TreeFiles::makeFolder(drive.path() + u"/Copy"_s));

    // Without --noqtn nothing is to be left out, so the attribute dumps below must match in full.
    const DittoRun run = ditto({ u"--rsrc"_s, source, copy });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    EXPECT_EQ(TreeFiles::listing(copy), TreeFiles::listing(source));
    EXPECT_EQ(attributeDump(copy), attributeDump(source));
    const QStringList statArgs { u"."_s, u"-exec"_s, u"stat"_s, u"-c"_s, u"%n %a %h %y %u:%g %F"_s, u"{}"_s, u"+"_s };
    const QStringList sourceFacts = sortedOutput(u"find"_s, statArgs, source);
    EXPECT_EQ(sortedOutput(u"find"_s, statArgs, copy), sourceFacts);
    // item7 of folder 5 is also twin1 in folder 6 and twin2 in folder 7, hence 3 names. Its mode
    // is 640 because 7 is not a multiple of 3.
    EXPECT_TRUE(sourceFacts.join(u'\n').contains(u"./Contents/Resources/5/item7 640 3 "_s))
        << sourceFacts.join(u'\n').toStdString();
    // A user other than root can delete entries only from a writable folder, so both trees are
    // opened again before the fixture goes away.
    for (const QString &closed : { u"/Contents/Resources/3"_s, u"/Contents/Resources/12"_s, u"/Contents"_s }) {
        ::chmod(QFile::encodeName(source + closed).constData(), 0755);
        ::chmod(QFile::encodeName(copy + closed).constData(), 0755);
    }
}

// A copy to another volume goes the plain way and keeps the same; ditto merges into a folder
// that exists, replaces a planted link instead of writing through it, and refuses what it
// cannot do with one line.
TEST(DittoStandInTest, MergesReplacesPlantedLinksAndRefusesBadRuns)
{
    DriveFixture drive;
    VELMORA_REQUIRE_DRIVE(drive);
    TempHome home;
    const QString source = drive.path() + u"/Small.app"_s;
    ASSERT_TRUE(TreeFiles::makeFolder(source + u"/Contents/Resources"_s));
    ASSERT_TRUE(TreeFiles::writeFile(source + u"/Contents/Resources/a.txt"_s, "new a", 0644));
    ASSERT_TRUE(setAttribute(source + u"/Contents/Resources/a.txt"_s, "user.velmora.tag", "t"));

    // Across volumes, into a destination that already holds a file of its own and a link
    // planted where a folder goes.
    const QString copy = home.file(u"Small.app"_s);
    // The planted link leads here. Had ditto written through it, a.txt would turn up in this
    // folder, so it must still be empty after the run.
    const QString outside = home.file(u"outside"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(outside));
    ASSERT_TRUE(TreeFiles::makeFolder(copy + u"/Contents"_s));
    ASSERT_TRUE(TreeFiles::writeFile(copy + u"/Contents/kept.txt"_s, "mine"));
    ASSERT_TRUE(TreeFiles::makeLink(outside, copy + u"/Contents/Resources"_s));
    const DittoRun run = ditto({ u"--rsrc"_s, source, copy });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // isDir follows links and would be true for the planted link as well; only together with the
    // isSymLink check does it show that a real folder took its place.
    EXPECT_TRUE(QFileInfo(copy + u"/Contents/Resources"_s).isDir());
    EXPECT_FALSE(QFileInfo(copy + u"/Contents/Resources"_s).isSymLink());
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(copy + u"/Contents/kept.txt"_s));
    QFile a(copy + u"/Contents/Resources/a.txt"_s);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), "new a");

    // Pairs arguments with a part of the message they must bring. The name with a newline is
    // expected back as a backslash and an "n", because a raw newline would break the message in
    // two.
    const struct {
        QStringList args;
        QString says;
    } bad[] = {
        { { home.file(u"missing"_s), home.file(u"x"_s) }, home.file(u"missing"_s) + u": No such file or directory"_s },
        { { home.file(u"missing\nline"_s), home.file(u"x"_s) },
            home.file(u"missing\\nline"_s) + u": No such file or directory"_s },
        { { source, source + u"/Contents/Inner"_s }, u"inside the source"_s },
        { { u"-c"_s, source, home.file(u"a.zip"_s) }, u"not available on this system"_s },
        { { source }, u"usage"_s },
        { { u"--bogus"_s, source, home.file(u"y"_s) }, u"not available on this system"_s },
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const DittoRun refused = ditto(c.args);
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.err.startsWith(u"ditto: "_s)) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(c.says)) << refused.err.toStdString();
        // One newline means one complete line, its end included.
        EXPECT_EQ(refused.err.count(u'\n'), 1);
    }
    // The refused runs must not leave a half-made result behind.
    EXPECT_FALSE(QFileInfo::exists(source + u"/Contents/Inner"_s));
    EXPECT_FALSE(QFileInfo::exists(home.file(u"a.zip"_s)));
}

// A zip made by Python's zipfile with the given entries: name, then either file text or, after
// "->", a link target.
bool craftedZip(const QString &path, const QStringList &entries)
{
    // With -c, argv[1] is the archive and the specs start at argv[2]. "evil -> /" splits into the
    // name "evil" and the target "/"; a spec without an arrow has an empty target and becomes a
    // file holding "crafted". The high 16 bits of external_attr carry the Unix type and mode,
    // 0o120777 for a link, and create_system 3 marks them as Unix. A link's target is stored as
    // its data.
    QStringList args { u"-c"_s,
        u"import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for spec in sys.argv[2:]:\n"
        "        name, _, target = spec.partition(' -> ')\n"
        "        info = zipfile.ZipInfo(name)\n"
        "        info.create_system = 3\n"
        "        info.external_attr = (0o120777 if target else 0o100644) << 16\n"
        "        z.writestr(info, target or 'crafted')\n"_s,
        path };
    args << entries;
    QProcess python;
    python.start(u"python3"_s, args);
    return python.waitForFinished(60000) && python.exitCode() == 0;
}

// An archive with --keepParent lists the bundle folder first and keeps links as links; ours
// unpacks to the same tree (attributes too), and so does unzip; Debian's zip -y -r archives
// unpack right with ours.
TEST(DittoStandInTest, ArchivesAndUnpacksZips)
{
    TempHome home;
    FixtureApp::Options options;
    options.name = u"Zipped"_s;
    options.withFramework = true;
    options.caseTwins = true;
    const FixtureApp app(home.path(), options);
    ASSERT_TRUE(app.isValid());
    ASSERT_TRUE(Xattr::set(app.executablePath(), u"com.velmora.kept"_s, QByteArray("v\0al", 4)).ok());
    const std::optional<QString> digest = treeDigest(app.path());
    // Two empty optionals compare equal, so without this check the digest comparisons below could
    // pass with nothing computed.
    ASSERT_TRUE(digest.has_value());

    const QString archive = home.file(u"Zipped.zip"_s);
    const DittoRun made = ditto({ u"-c"_s, u"-k"_s, u"--sequesterRsrc"_s, u"--keepParent"_s, app.path(), archive });
    ASSERT_EQ(made.status, 0) << made.err.toStdString();

    QString listing;
    ASSERT_TRUE(TreeFiles::run(u"unzip"_s, { u"-Z1"_s, archive }, &listing));
    // unzip -Z1 prints bare names, one per line; the trailing slash marks a folder entry.
    EXPECT_EQ(listing.section(u'\n', 0, 0), u"Zipped.app/"_s);
    QString info;
    ASSERT_TRUE(TreeFiles::run(u"zipinfo"_s, { archive }, &info));
    bool currentIsLink = false;
    for (const QString &line : info.split(u'\n')) {
        // zipinfo starts a line with the mode string, where "l" means a link. If the entry is
        // missing the flag stays false, so that fails too.
        if (line.endsWith(u"Zipped Core.framework/Versions/Current"_s))
            currentIsLink = line.startsWith(u'l');
    }
    EXPECT_TRUE(currentIsLink) << info.toStdString();
    EXPECT_TRUE(listing.contains(u"__MACOSX/Zipped.app/Contents/MacOS/._Zipped"_s)) << listing.toStdString();

    const QString ours = home.file(u"ours"_s);
    const DittoRun unpacked = ditto({ u"-x"_s, u"-k"_s, archive, ours });
    ASSERT_EQ(unpacked.status, 0) << unpacked.err.toStdString();
    EXPECT_EQ(treeDigest(ours + u"/Zipped.app"_s), digest);
    // The __MACOSX entries carry attributes. ditto is to apply them to the files, as the next
    // check confirms, and not unpack them as a folder.
    EXPECT_FALSE(QFileInfo::exists(ours + u"/__MACOSX"_s));
    EXPECT_EQ(Xattr::get(ours + u"/Zipped.app/Contents/MacOS/Zipped"_s, u"com.velmora.kept"_s).value(),
        QByteArray("v\0al", 4));

    const QString theirs = home.file(u"theirs"_s);
    ASSERT_TRUE(TreeFiles::run(u"unzip"_s, { u"-q"_s, archive, u"-d"_s, theirs }));
    // Only the bundle is digested, so a __MACOSX folder that unzip leaves beside it does not
    // count.
    EXPECT_EQ(treeDigest(theirs + u"/Zipped.app"_s), digest);

    QProcess zip;
    zip.setWorkingDirectory(home.path());
    // -y stores links as links instead of the files they lead to. Running inside the home folder
    // makes the entry names start at Zipped.app.
    zip.start(u"zip"_s, { u"-q"_s, u"-y"_s, u"-r"_s, home.file(u"debian.zip"_s), u"Zipped.app"_s });
    ASSERT_TRUE(zip.waitForFinished(60000) && zip.exitCode() == 0);
    const QString fromDebian = home.file(u"fromDebian"_s);
    const DittoRun debian = ditto({ u"-x"_s, u"-k"_s, home.file(u"debian.zip"_s), fromDebian });
    ASSERT_EQ(debian.status, 0) << debian.err.toStdString();
    EXPECT_EQ(treeDigest(fromDebian + u"/Zipped.app"_s), digest);
}

// Entries that would write outside the destination, by name or through a link the archive
// makes, are skipped: the rest is unpacked, the run fails with one line naming the skips, and
// nothing lands outside.
TEST(DittoStandInTest, SkipsEntriesThatEscape)
{
    TempHome home;
    // The home folder's name goes into the path under /tmp, so tests with different homes look for
    // different files.
    const QString unique = QFileInfo(home.path()).fileName();
    const QString outside = u"/tmp/"_s + unique + u"-outside"_s;
    // A link that points outside is itself unpacked; what gets skipped is the entry that goes
    // through it. "evil" leads to "/", so "evil/tmp/<name>" would land at the path in outside. The
    // nested climb must not even leave its folders "a" and "a/b".
    const struct {
        const char *name;
        QStringList entries;
        QStringList unpacked; // below the destination, links included
    } cases[] = {
        { "climbs", { u"ok.txt"_s, u"../"_s + unique + u"-outside"_s }, { u"ok.txt"_s } },
        { "absolute", { u"ok.txt"_s, outside }, { u"ok.txt"_s } },
        { "through a link",
            { u"ok.txt"_s, u"evil -> /"_s, u"evil/tmp/"_s + unique + u"-outside"_s },
            { u"evil"_s, u"ok.txt"_s } },
        { "through a link to a parent", { u"up -> .."_s, u"up/escaped.txt"_s }, { u"up"_s } },
        { "nested climb", { u"a/b/../../../x"_s, u"kept/file.txt"_s }, { u"kept"_s, u"kept/file.txt"_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = home.file(QString::fromLatin1(c.name) + u".zip"_s);
        ASSERT_TRUE(craftedZip(archive, c.entries));
        const QString destination = home.file(u"dest/"_s + QString::fromLatin1(c.name));
        const DittoRun run = ditto({ u"-x"_s, u"-k"_s, archive, destination });
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith(u"ditto: "_s)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"skipped"_s)) << run.err.toStdString();
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
        QStringList found;
        // Hidden and System also bring up dot files and broken links, so leftovers of those kinds
        // are seen. Links are not followed, which keeps the walk from going through "evil" into
        // the root folder.
        QDirIterator it(destination,
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(destination).relativeFilePath(it.next()));
        // The iterator promises no order; the expected lists are written sorted.
        found.sort();
        EXPECT_EQ(found, c.unpacked);
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo::exists(home.file(u"dest/escaped.txt"_s)));
        EXPECT_FALSE(QFileInfo::exists(home.file(u"x"_s)));
    }
    // A link already at the destination is not written through either.
    const QString planted = home.file(u"planted"_s);
    ASSERT_TRUE(TreeFiles::makeFolder(planted));
    ASSERT_TRUE(TreeFiles::makeFolder(home.file(u"elsewhere"_s)));
    // The link takes the place of the bundle folder, so the archive's one entry would have to pass
    // through it and the run ends with status 1.
    ASSERT_TRUE(TreeFiles::makeLink(home.file(u"elsewhere"_s), planted + u"/Zipped.app"_s));
    const QString archive = home.file(u"plain.zip"_s);
    ASSERT_TRUE(craftedZip(archive, { u"Zipped.app/Contents/file.txt"_s }));
    const DittoRun run = ditto({ u"-x"_s, u"-k"_s, archive, planted });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(QDir(home.file(u"elsewhere"_s)).isEmpty());
    const DittoRun damaged = ditto({ u"-x"_s, u"-k"_s, home.file(u"ok.txt"_s), home.file(u"d"_s) });
    EXPECT_EQ(damaged.status, 1);
}

} // namespace
