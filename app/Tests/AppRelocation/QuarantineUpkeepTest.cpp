// The purge of one quarantined bundle and the one-time reclaim of committed moves' quarantines,
// on real folders under the test's HOME.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "AppCatalogue/EngineFiles.h"
#include "AppRelocation/AppRelocatorEngine.h"
#include "Platform/SystemLog.h"
#include "Support/TempHome.h"
#include "Support/TreeFiles.h"

using namespace Qt::StringLiterals;

namespace
{

// GoogleTest builds a new fixture for each test, so each one starts with its own m_home and
// quarantine folder.
class QuarantineUpkeepTest : public ::testing::Test
{
protected:
    // The name is pasted on as it is, so "../apps" and "../../Documents/x" reach the engine with
    // their dots intact, and an empty name gives the root itself.
    QString entry(const QString &name) const
    {
        return m_home.file(u".velmora/quarantine/apps/"_s + name);
    }
    // Builds a quarantined bundle holding one blob; its size matters only where the reclaim adds
    // up what it freed.
    bool makeEntry(const QString &name, qint64 bytes = 1000) const
    {
        const QString bundle = entry(name) + u"/Viewer.app/Contents"_s;
        return QDir().mkpath(bundle) && TreeFiles::writeFile(bundle + u"/blob"_s, QByteArray(bytes, 'q'));
    }
    // Keeps only the engine's own lines, so tests can compare the whole list exactly even when
    // other code logs in between.
    static QStringList engineLines(const SystemLog::Capture &log)
    {
        return log.lines().filter(u"AppRelocatorEngine."_s);
    }

    TempHome m_home;
};

TEST_F(QuarantineUpkeepTest, PurgeRemovesOnlyInsideTheQuarantineRoot)
{
    // Where the climb lands: ~/.velmora/Documents/x.
    const QString documents = m_home.file(u".velmora/Documents/x"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(documents).path()) && TreeFiles::writeFile(documents, "keep me"));
    // Two entries are needed: the first is purged by the first case, the second must outlast all
    // four and shows whether the root itself was removed.
    ASSERT_TRUE(makeEntry(u"com.example.viewer.2024-05-01T12-00-00Z"_s));
    ASSERT_TRUE(makeEntry(u"com.example.other.2024-05-01T12-00-00Z"_s));
    struct Case {
        const char *name;
        QString url;
        bool refused;
        QString kept; // must still be there afterwards
    };
    // The cases run in order on one folder. A missing entry inside the root is neither refused nor
    // logged, while a path that resolves to the root itself is refused just like one that leaves
    // it.
    const Case cases[] = {
        { "Quarantined", entry(u"com.example.viewer.2024-05-01T12-00-00Z"_s), false, {} },
        { "Missing", entry(u"com.example.gone.2024-05-01T12-00-00Z"_s), false, {} },
        { "ClimbsOut", entry(u"../../Documents/x"_s), true, documents },
        { "TheRootItself", entry(u"../apps"_s), true, entry(u"com.example.other.2024-05-01T12-00-00Z"_s) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SystemLog::Capture log;
        AppRelocatorEngine::purgeQuarantineDir(c.url);
        // The refusal repeats the path as it was passed in, with its "..", not the resolved one.
        const QStringList expected = c.refused
            ? QStringList { u"AppRelocatorEngine.purgeQuarantineDir: refusing path outside quarantine root: "_s
                  + c.url }
            : QStringList {};
        EXPECT_EQ(engineLines(log), expected);
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(EngineFiles::exists(c.url));
        } else
            EXPECT_TRUE(EngineFiles::exists(c.kept));
    }
}

// The discard of a committed move's set-aside bundle, removed on many threads, takes that
// bundle whole and nothing of another move's set-aside original, which that move's rollback
// still needs: not the files it shares by hard link, not what a link inside leads to.
TEST_F(QuarantineUpkeepTest, PurgeTakesTheWholeBundleAndNothingAnotherMoveStillNeeds)
{
    // Both entries belong to one bundle identifier and differ only in the day, so a purge that
    // matched by identifier would take the pending one too.
    const QString done = entry(u"com.example.viewer.2024-05-01T12-00-00Z"_s);
    const QString pending = entry(u"com.example.viewer.2024-05-02T12-00-00Z"_s);
    ASSERT_TRUE(makeEntry(u"com.example.viewer.2024-05-02T12-00-00Z"_s));
    const QString kept = pending + u"/Viewer.app/Contents/blob"_s;
    // 20 folders of 80 files make 1600 files, enough to spread the removal over several threads
    // and leave folders that can only go once they are empty.
    for (int folder = 0; folder < 20; ++folder) {
        const QString name = done + u"/Viewer.app/Contents/Resources/"_s + QString::number(folder);
        ASSERT_TRUE(QDir().mkpath(name));
        for (int file = 0; file < 80; ++file)
            ASSERT_TRUE(TreeFiles::writeFile(name + u"/f"_s + QString::number(file), "x"));
    }
    // A newline, a leading dash, quotes or "$(x)" would trip a removal that passed names through a
    // shell, an option parser or a list split by lines.
    for (const QString &odd : { u"line\nfeed"_s, u"tab\there"_s, u"-dash"_s, u"\"q\" $(x)"_s })
        ASSERT_TRUE(TreeFiles::writeFile(done + u"/Viewer.app/Contents/"_s + odd, "odd"));
    // These two bytes are not valid UTF-8, so the path is put together as bytes. A purge that
    // turned names into QString and back could miss this file and leave its folder behind.
    ASSERT_TRUE(TreeFiles::writeFile(QByteArray(QFile::encodeName(done) + "/Viewer.app/Contents/\xff\xfe"), "raw"));
    // The blob now has two names for the same data, one in each bundle. The purge may drop its own
    // name but must not write to or truncate the file.
    ASSERT_EQ(::link(QFile::encodeName(kept).constData(),
                  QFile::encodeName(done + u"/Viewer.app/Contents/shared-blob"_s).constData()),
        0);
    // The target comes first, the link second. A removal that followed this link would empty the
    // pending bundle instead of dropping the link.
    ASSERT_TRUE(TreeFiles::makeLink(pending + u"/Viewer.app"_s, done + u"/Viewer.app/Contents/other-app"_s));
    ASSERT_TRUE(TreeFiles::makeLink(kept, done + u"/Viewer.app/Contents/other-blob"_s));

    SystemLog::Capture log;
    AppRelocatorEngine::purgeQuarantineDir(done);
    EXPECT_EQ(engineLines(log), QStringList {});
    EXPECT_FALSE(QFileInfo::exists(done));
    // exists() follows links and is false for a dangling one, so this second check rules out a
    // link left at the path.
    EXPECT_FALSE(QFileInfo(done).isSymLink());
    // Reading the bytes back catches a file that kept its name but lost its contents.
    QFile blob(kept);
    ASSERT_TRUE(blob.open(QIODevice::ReadOnly));
    EXPECT_EQ(blob.readAll(), QByteArray(1000, 'q'));
    struct stat facts {
    };
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &facts), 0);
    // The count was 2 after the hard link was made; 1 means that only the purged bundle's name
    // went.
    EXPECT_EQ(facts.st_nlink, 1u);
    EXPECT_TRUE(QFileInfo(pending + u"/Viewer.app/Contents"_s).isDir());
}

TEST_F(QuarantineUpkeepTest, ReclaimRemovesCommittedQuarantinesOnce)
{
    ASSERT_TRUE(makeEntry(u"com.example.viewer.2024-05-01T12-00-00Z"_s, 1'500'000));
    ASSERT_TRUE(makeEntry(u"com.example.viewer"_s, 700'000));
    // Near misses that must stay: a longer identifier with the same beginning, a suffix that is no
    // timestamp, and two names that carry no committed identifier.
    ASSERT_TRUE(makeEntry(u"com.example.viewerpro.2024-05-01T12-00-00Z"_s));
    ASSERT_TRUE(makeEntry(u"com.example.viewer.old"_s));
    ASSERT_TRUE(makeEntry(u"unknown.2024-05-01T12-00-00Z"_s));
    ASSERT_TRUE(makeEntry(u"overwritten-by-restore-5F0B1C1E-0000-4000-8000-000000000001"_s));
    SystemLog::Capture log;
    // The second identifier has no quarantine here, so it adds nothing to the count of 2.
    AppRelocatorEngine::reclaimCommittedQuarantines({ u"com.example.viewer"_s, u"com.example.other"_s });
    for (const auto &[name, removed] : { std::pair { u"com.example.viewer.2024-05-01T12-00-00Z"_s, true },
             std::pair { u"com.example.viewer"_s, true },
             std::pair { u"com.example.viewerpro.2024-05-01T12-00-00Z"_s, false },
             std::pair { u"com.example.viewer.old"_s, false },
             std::pair { u"unknown.2024-05-01T12-00-00Z"_s, false },
             std::pair { u"overwritten-by-restore-5F0B1C1E-0000-4000-8000-000000000001"_s, false } }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(!EngineFiles::exists(entry(name)), removed);
    }
    const QStringList lines = engineLines(log);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    // About 2.2 MB allocated, whatever the file system adds for folders.
    EXPECT_TRUE(lines[0].startsWith(
        u"AppRelocatorEngine.reclaimCommittedQuarantines: reclaimed 2 quarantine(s) (~2 MB), skipped 0 root-owned."_s))
        << lines[0].toStdString();
    // The marker is an empty file: its presence alone records that the reclaim has run.
    EXPECT_TRUE(QFileInfo(AppRelocatorEngine::reclaimMarkerPath()).isFile());
    EXPECT_EQ(QFileInfo(AppRelocatorEngine::reclaimMarkerPath()).size(), 0);

    // The marker stops every later run before it looks at anything.
    ASSERT_TRUE(makeEntry(u"com.example.viewer.2024-06-01T12-00-00Z"_s));
    SystemLog::Capture again;
    AppRelocatorEngine::reclaimCommittedQuarantines({ u"com.example.viewer"_s });
    EXPECT_TRUE(EngineFiles::exists(entry(u"com.example.viewer.2024-06-01T12-00-00Z"_s)));
    EXPECT_TRUE(engineLines(again).isEmpty());
}

TEST_F(QuarantineUpkeepTest, ReclaimOfNothingStillLeavesItsMarker)
{
    struct Case {
        const char *name;
        bool folderHasEntry;
        std::set<QString> committed;
        QStringList lines;
    };
    // EmptyFolder has to come first, because the later cases leave their entry behind. An empty
    // folder logs nothing, whereas a folder with entries gets a summary even when none is
    // reclaimed.
    const Case cases[] = {
        { "EmptyFolder", false, { u"com.example.viewer"_s }, {} },
        { "NoCommittedMoves",
            true,
            {},
            { u"AppRelocatorEngine.reclaimCommittedQuarantines: reclaimed 0 quarantine(s) (~0 MB), skipped 0 root-owned."_s } },
        // An identifier with nothing safe in it must not claim the id-less moves' quarantines.
        { "UnsafeIdentifier",
            true,
            { u".."_s },
            { u"AppRelocatorEngine.reclaimCommittedQuarantines: reclaimed 0 quarantine(s) (~0 MB), skipped 0 root-owned."_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one home, so the marker of the case before would stop this run at once.
        QFile::remove(AppRelocatorEngine::reclaimMarkerPath());
        ASSERT_TRUE(QDir().mkpath(entry(QString())));
        if (c.folderHasEntry) {
            ASSERT_TRUE(makeEntry(u"unknown.2024-05-01T12-00-00Z"_s));
        }
        SystemLog::Capture log;
        AppRelocatorEngine::reclaimCommittedQuarantines(c.committed);
        EXPECT_EQ(engineLines(log), c.lines);
        EXPECT_TRUE(QFileInfo::exists(AppRelocatorEngine::reclaimMarkerPath()));
        if (c.folderHasEntry) {
            EXPECT_TRUE(EngineFiles::exists(entry(u"unknown.2024-05-01T12-00-00Z"_s)));
        }
    }
}

} // namespace
