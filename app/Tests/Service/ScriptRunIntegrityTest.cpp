// Runs of the archive mover, rollback and transfer cancel that must never split, scatter or
// remove a user's files: read-only sub-folders, a full drive, a drive pulled during a
// rollback, rules naming the service's own folders, a job file pointing elsewhere and two
// runs at once.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "Service/ScriptFiles.h"
#include "Service/ScriptGate.h"
#include "Support/ScriptHarness.h"
#include "Support/QtPrinters.h"
#include "Support/TestUser.h"

using namespace Qt::StringLiterals;

namespace
{

// Relative paths and sizes of everything below a folder (folders too), sorted.
QStringList runIntegrityListing(const QString &root)
{
    // Each row is the path after `root`, so it keeps its leading slash. A folder ends in a slash
    // and anything else in a colon and its size: a 17-byte marker directly below the root becomes
    // "/.tandrel-managed:17".
    QStringList rows;
    // Hidden brings in dot files such as the drive's marker, and System brings in links whose
    // target is gone, which a plain listing would leave out. Links to folders are listed but not
    // entered, as the iterator is not told to follow them.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // A link to a folder gets the size form, not the slash, so a folder replaced by a link to
        // its copy shows up as a difference between two listings.
        rows << path.mid(root.size()) + (info.isDir() && !info.isSymLink() ? u"/"_s : u':' + QString::number(info.size()));
    }
    // The iterator promises no order, and the tests compare whole lists, so the rows need one
    // fixed order.
    rows.sort();
    return rows;
}

// Reads back what a run recorded. The batch is what a rollback works from and shrinks as items
// return, while the journal is checked for what was moved at all; both hold one line per moved
// item, so the tests count line feeds.
class RunIntegrityTest : public ScriptOnDriveTest
{
protected:
    QString batch() const
    {
        return m_script.readFile(m_script.statePath(u"last-batch.tsv"_s));
    }
    QString journal() const
    {
        return m_script.readFile(m_script.velmoraDir() + u"/velmora.actions.tsv"_s);
    }
};

// Runs as an ordinary user because root ignores the mode bits: only for such a user does a 0555
// folder refuse to give up its file, which is what makes the move fail after it could have begun.
TEST(RunIntegrityAsUserTest, AReadOnlySubFolderLeavesTheArchivedFolderWholeAtHome)
{
    TestUser user;
    VELMORA_REQUIRE_TEST_USER(user);
    TestUser::Home home(user);
    DriveFixture::Options options;
    // Mounted inside the test user's home, so the shell text below can name the drive as
    // "$HOME/drive" without being given a path.
    options.mountPath = home.file(u"drive"_s);
    DriveFixture drive(options);
    VELMORA_REQUIRE_DRIVE(drive);
    ScriptHarness::markWorkingFolder(drive.path());
    // Comes after the marking, so that the marker and its folder change owner too and the user's
    // run can write to them.
    QProcess::execute(u"chown"_s, { u"-R"_s, u"%1:%2"_s.arg(user.uid()).arg(user.gid()), drive.path() });

    // The stub in ~/bin answers "Lab", which gives the folder VELM-Lab checked below. The touch
    // follows the writes because adding entries renews a folder's time; 40 days then passes the
    // rule's 30. From `set +e` on, a failing move no longer ends the shell, so the checksums and
    // the rollback still run.
    const TestUser::Outcome out = ScriptFiles::runAsTestUser(user, home, uR"SH(set -e
mkdir -p ~/.velmora ~/bin ~/In/proj/rw ~/In/proj/ro
printf '#!/bin/bash\necho Lab\n' >~/bin/scutil && chmod +x ~/bin/scutil
printf 'NVMe="%s/drive"\nRULES=("archive_old | %s/In | Archive | 30 |")\n' "$HOME" "$HOME" >~/.velmora/velmora.conf
head -c 5000 /dev/urandom >~/In/proj/rw/a.bin
head -c 3000 /dev/urandom >~/In/proj/top.txt
head -c 2000 /dev/urandom >~/In/proj/ro/locked.bin
chmod 0555 ~/In/proj/ro
touch -h -d '40 days ago' ~/In/proj
sum_before="$(cd ~/In && find proj -type f | sort | xargs sha256sum)"
set +e
VL_SCUTIL=~/bin/scutil VL_HOUR=12 bash "$1" relocate-now
echo "status=$?"
sum_after="$(cd ~/In && find proj -type f | sort | xargs sha256sum)"
[ "$sum_before" = "$sum_after" ] && echo "source whole"
bash "$1" rollback --yes)SH"_s);
    ASSERT_TRUE(out.finished);
    const QString text = QString::fromUtf8(out.output);
    // The line feed directly after the path ties the failure to the whole folder: a line naming a
    // file inside it would not match.
    EXPECT_TRUE(text.contains(u"FAILED move: "_s + home.path() + u"/In/proj\n"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"source whole"_s)) << text.toStdString();
    // Nothing of the folder stays on the drive: no partial copy, no other names tried.
    EXPECT_EQ(runIntegrityListing(drive.path() + u"/VELM-Lab"_s), QStringList { u"/.tandrel-managed:17"_s })
        << text.toStdString();
    // The failed move must not have left a batch either, or a rollback would try to reverse
    // something that never took place.
    EXPECT_TRUE(text.contains(u"No batch to roll back."_s)) << text.toStdString();
    // Gives the owner write access again, since without it the files inside the folder cannot be
    // deleted.
    QFile::setPermissions(home.file(u"In/proj/ro"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(RunIntegrityTest, AFolderLargerThanTheDriveLeavesNothingOnIt)
{
    DriveFixture::Options options;
    // Six files of 5 MiB make 30 MiB, more than the 24 MiB drive can hold, although each file
    // alone would fit. A move that went file by file could therefore leave a part of the folder
    // behind.
    options.sizeMiB = 24;
    DriveFixture small(options);
    VELMORA_REQUIRE_DRIVE(small);
    ScriptHarness::markWorkingFolder(small.path());
    for (int i = 0; i < 6; ++i)
        ScriptFiles::write(m_home.file(u"In/proj/part%1.bin"_s.arg(i)), 5 * 1024 * 1024);
    // Set after the files are written, because creating them renews the folder's own time and the
    // rule would then find it too young.
    ScriptFiles::setAgeDays(m_home.file(u"In/proj"_s), 40);
    const QStringList source = runIntegrityListing(m_home.file(u"In/proj"_s));
    // Taken after the marking, so the marker is part of the expected state and only additions by
    // the run make a difference.
    const QStringList driveBefore = runIntegrityListing(small.path());
    m_script.writeConfig(u"NVMe=\""_s + small.path() + u"\"\nRULES=(\n  \"archive_old | $HOME/In | Archive | 30 |\"\n)\n"_s);

    const auto run = m_script.run({ u"relocate-now"_s });
    EXPECT_TRUE(run.output.contains(u"FAILED move: "_s + m_home.file(u"In/proj"_s))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(u"not enough free space"_s)) << run.output.toStdString();
    EXPECT_EQ(runIntegrityListing(m_home.file(u"In/proj"_s)), source);
    EXPECT_EQ(runIntegrityListing(small.path()), driveBefore);
    EXPECT_TRUE(journal().isEmpty()) << journal().toStdString();
}

// Three rollbacks work on one batch of four items: one refused with the drive absent, one cut
// short after the first item, and one that finishes the rest. Each must leave the batch exact for
// the next.
TEST_F(RunIntegrityTest, RollbackWithoutTheDriveKeepsTheBatchAndAPullKeepsWhatWasNotReversed)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        const QString dir = m_home.file(u"In/item%1"_s.arg(i));
        ScriptFiles::write(dir + u"/data.bin"_s, 300 * 1024);
        ScriptFiles::write(dir + u"/sub/more.bin"_s, 100 * 1024);
        ScriptFiles::setAgeDays(dir, 40);
        files << dir;
    }
    // The listing holds names and sizes but no times, so the final comparison proves that the
    // content came back in place, not that its age did.
    const QStringList before = runIntegrityListing(m_home.file(u"In"_s));
    configure(u"  \"archive_old | $HOME/In | Archive | 30 |\"\n"_s);
    ASSERT_EQ(m_script.run({ u"relocate-now"_s }).status, 0);
    const QString moved = batch();
    ASSERT_EQ(moved.count(u'\n'), 4) << moved.toStdString();

    // Absent: refused before the batch is touched.
    ASSERT_TRUE(m_drive.unplug());
    const auto absent = m_script.run({ u"rollback"_s, u"--yes"_s });
    EXPECT_NE(absent.status, 0) << absent.output.toStdString();
    EXPECT_TRUE(absent.output.contains(u"NVMe not mounted."_s)) << absent.output.toStdString();
    EXPECT_FALSE(absent.output.contains(u"Reversed:"_s)) << absent.output.toStdString();
    EXPECT_EQ(batch(), moved);
    ASSERT_TRUE(m_drive.replug());

    // Pulled while the second item comes back (the first call is the version check).
    const ScriptGate gate(m_script, u"RSYNC"_s, u"rsync"_s, 3);
    m_script.setEnv(u"RSYNC"_s, m_home.file(u"fake-tools/rsync"_s));
    QProcess run;
    m_script.start(run, { u"rollback"_s, u"--yes"_s });
    // Waiting for the held call puts the unplug at a known point of the run; with a plain delay
    // the drive could go before the first item or after the last.
    ASSERT_TRUE(gate.waitHeld()) << run.readAll().toStdString();
    ASSERT_TRUE(m_drive.unplug());
    gate.release();
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString output = QString::fromUtf8(run.readAll());
    EXPECT_NE(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(u"NVMe disappeared."_s)) << output.toStdString();
    // The gate holds the third rsync call: the first is the version check, the second brings back
    // item one, the third belongs to item two. So one is reversed and 4 - 1 = 3 are kept.
    EXPECT_TRUE(output.contains(u"Reversed: 1.  Skipped: 0."_s)) << output.toStdString();
    EXPECT_TRUE(output.contains(u"3 action(s) kept for the next rollback."_s)) << output.toStdString();
    // `section` from field 1 drops the first line and keeps the rest with its final line feed. The
    // batch must lose exactly the reversed line, with the other three unchanged and in order.
    EXPECT_EQ(batch(), moved.section(u'\n', 1)) << batch().toStdString();
    int home = 0;
    for (const QString &f : files)
        home += QFileInfo::exists(f) ? 1 : 0;
    EXPECT_EQ(home, 1);

    ASSERT_TRUE(m_drive.replug());
    // The last rollback has to run without the gate's wrapper, so the override goes before it
    // starts.
    m_script.unsetEnv(u"RSYNC"_s);
    const auto again = m_script.run({ u"rollback"_s, u"--yes"_s });
    EXPECT_EQ(again.status, 0) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains(u"Reversed: 3.  Skipped: 0."_s)) << again.output.toStdString();
    EXPECT_EQ(runIntegrityListing(m_home.file(u"In"_s)), before);
    // A missing folder gives an empty listing as well, so this holds whether the rollback removes
    // the emptied Archive or leaves it.
    EXPECT_TRUE(runIntegrityListing(base() + u"/Archive"_s).isEmpty());
}

TEST_F(RunIntegrityTest, RulesNeverWalkOrFillTheServicesOwnFolders)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    const QString relocated = ScriptFiles::write(base() + u"/Relocated/Photos/a.jpg"_s, 1000, 40);
    // In the cases below, the rules look at folders as well as files, so these are aged past the
    // 30 days too. Otherwise a case could pass only because its content was too young to be
    // chosen.
    ScriptFiles::setAgeDays(base() + u"/Relocated/Photos"_s, 40);
    ScriptFiles::setAgeDays(base() + u"/Relocated"_s, 40);
    ScriptFiles::setAgeDays(base() + u"/.tandrel-managed"_s, 40);
    ScriptFiles::write(m_home.file(u"In/old.txt"_s), 100, 40);
    // `refused` is the text expected between the quotes of the message: the rule's source folder,
    // or in the last case its destination as written in the rule.
    struct Case {
        const char *name;
        QString rule;
        QString refused;
    };
    const Case cases[] = {
        { "working folder", u"archive_old | "_s + base() + u" | Archive | 30 |"_s, base() },
        { "relocated folders", u"archive_old | "_s + base() + u"/Relocated | Archive | 30 |"_s, base() + u"/Relocated"_s },
        { "drive root", u"archive_big | "_s + m_drive.path() + u" | Archive | 30 | 0"_s, m_drive.path() },
        { "service folder", u"archive_old | "_s + m_script.velmoraDir() + u" | Archive | 30 |"_s, m_script.velmoraDir() },
        { "deleting in the working folder", u"delete_old | "_s + base() + u"/Relocated | - | 30 |"_s,
            base() + u"/Relocated"_s },
        { "into the relocated folders", u"archive_old | $HOME/In | Relocated | 30 |"_s, u"Relocated"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        configure(u"  \""_s + c.rule + u"\"\n"_s);
        // `configure` has just rewritten this file and made it new. Ageing it in each round keeps
        // it a candidate for the rule on the service's folder, so its survival shows the refusal
        // at work and not its age.
        ScriptFiles::setAgeDays(m_script.velmoraDir() + u"/velmora.conf"_s, 40);
        const auto run = m_script.run({ u"relocate-now"_s });
        EXPECT_TRUE(run.output.contains(u"       → REFUSED: '"_s + c.refused + u"' is a protected/system path; "_s))
            << run.output.toStdString();
        EXPECT_TRUE(QFile::exists(relocated));
        EXPECT_TRUE(QFile::exists(base() + u"/.tandrel-managed"_s));
        EXPECT_TRUE(QFile::exists(m_script.velmoraDir() + u"/velmora.conf"_s));
        EXPECT_TRUE(QFile::exists(m_home.file(u"In/old.txt"_s)));
        // The journal is shared by all the cases, so one move in an early round would also fail
        // the later ones.
        EXPECT_TRUE(journal().isEmpty()) << journal().toStdString();
    }
}

TEST_F(RunIntegrityTest, CancelNeverRemovesAFolderTheJobFileLeadsOutOfTheDrive)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    DriveFixture dest;
    VELMORA_REQUIRE_DRIVE(dest);
    configure({});
    QDir().mkpath(m_script.statePath({}));
    const QString documents = ScriptFiles::write(m_home.file(u"Documents/thesis.tex"_s), 4000);
    const QString linked = ScriptFiles::write(m_home.file(u"Linked/notes.txt"_s), 4000);
    // The folder has to exist: the system resolves "VELM-x/.." by entering VELM-x first, so
    // without it the dot-dot paths would lead nowhere and the test would prove nothing.
    QDir().mkpath(dest.path() + u"/VELM-x"_s);
    ASSERT_TRUE(QFile::link(m_home.file(u"Linked"_s), dest.path() + u"/VELM-y"_s));
    const QString up = QDir(dest.path() + u"/VELM-x"_s).relativeFilePath(m_home.file(u"Documents"_s));
    struct Case {
        const char *name;
        QString velmName;
        QString destWorking;
        QString kept;
    };
    // In the first case the name is plain and only the path climbs out. In the second, name and
    // path agree, so comparing the two is not enough. In the third there are no dots at all, and
    // only resolving the link shows that the folder lies elsewhere.
    const Case cases[] = {
        { "dot-dot", u"VELM-x"_s, dest.path() + u"/VELM-x/"_s + up, documents },
        { "name with dot-dot", u"VELM-x/"_s + up, dest.path() + u"/VELM-x/"_s + up, documents },
        { "linked folder", u"VELM-y"_s, dest.path() + u"/VELM-y"_s, linked },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile kv(m_script.statePath(u"transfer-job.kv"_s));
        ASSERT_TRUE(kv.open(QIODevice::WriteOnly | QIODevice::Truncate));
        kv.write((u"version=1\nkind=transfer\nphase=copying\nsourceRoot="_s + m_drive.path() + u"\ndestRoot="_s
            + dest.path() + u"\nvelmName="_s + c.velmName + u"\nsourceWorking="_s + base() + u"\ndestWorking="_s
            + c.destWorking + u"\nlastError=\n"_s)
                     .toUtf8());
        // Closing writes out the buffered text; the script is another process and could otherwise
        // read an empty or partial job file.
        kv.close();
        const auto run = m_script.run({ u"transfer-cancel"_s });
        // Leaving the folder alone must not block the cancel itself: the job still ends with the
        // usual closing line.
        EXPECT_TRUE(run.output.endsWith(u"Transfer cancelled.\n"_s)) << run.output.toStdString();
        EXPECT_TRUE(QFile::exists(c.kept)) << run.output.toStdString();
    }
    // The job's real destination folder still goes.
    const QString copy = ScriptFiles::write(dest.path() + u"/VELM-Lab/Caches/a.bin"_s, 100);
    // The counterpart to the cases above: a cancel that removed nothing at all would pass those,
    // so here a matching name and path must lead to a real removal.
    QFile kv(m_script.statePath(u"transfer-job.kv"_s));
    ASSERT_TRUE(kv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    kv.write((u"version=1\nkind=transfer\nphase=copying\nsourceRoot="_s + m_drive.path() + u"\ndestRoot="_s + dest.path()
        + u"\nvelmName=VELM-Lab\nsourceWorking="_s + base() + u"\ndestWorking="_s + dest.path() + u"/VELM-Lab\n"_s)
                 .toUtf8());
    kv.close();
    EXPECT_TRUE(m_script.run({ u"transfer-cancel"_s }).output.endsWith(u"Transfer cancelled.\n"_s));
    EXPECT_FALSE(QFile::exists(copy));
}

TEST_F(RunIntegrityTest, ASecondRunWhileOneRunsExitsAtOnceAndMovesNothingTwice)
{
    VELMORA_REQUIRE_DRIVE(m_drive);
    QStringList files;
    for (int i = 0; i < 8; ++i)
        files << ScriptFiles::write(m_home.file(u"In/f%1.bin"_s.arg(i)), 20000, 40);
    configure(u"  \"archive_old | $HOME/In | Archive | 30 |\"\n"_s);
    // The first run waits in its second measurement, with one item moved.
    const ScriptGate gate(m_script, u"DU"_s, u"du"_s, 2);
    QProcess first;
    m_script.start(first, { u"relocate-now"_s });
    ASSERT_TRUE(gate.waitHeld()) << first.readAll().toStdString();
    for (const char *command : { "relocate-now", "rollback", "clean-app-caches", "free-space" }) {
        SCOPED_TRACE(command);
        QProcess second;
        m_script.start(second, { QString::fromLatin1(command), u"--yes"_s });
        // The first run stays held for the whole loop, so a command that queued behind it could
        // not finish and would run into the 20 seconds.
        ASSERT_TRUE(second.waitForFinished(20000)) << "the second run waited for the first";
        const QString output = QString::fromUtf8(second.readAll());
        EXPECT_EQ(second.exitCode(), 1) << output.toStdString();
        EXPECT_TRUE(output.contains(u"Another run is in progress"_s)) << output.toStdString();
    }
    gate.release();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAll().toStdString();
    // One line for each of the eight files: a ninth would mean that a file was moved twice or that
    // a refused command recorded something.
    EXPECT_EQ(journal().count(u'\n'), 8) << journal().toStdString();
    EXPECT_EQ(batch().count(u'\n'), 8);
    EXPECT_EQ(runIntegrityListing(base() + u"/Archive"_s).size(), 8);
    // `isSymLink` looks at the link itself. An existence check follows it and would miss a lock
    // left behind as a link whose target does not exist.
    EXPECT_FALSE(QFileInfo(m_script.statePath(u"run.lock"_s)).isSymLink());
}

} // namespace
